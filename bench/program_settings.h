#pragma once
// The settings file of the program as the benchmarks start it: the account of the standard
// fixture, the bench server's directory and the quiet update site that runs in the
// benchmark's own process.
#include <QFile>
#include <QString>

#include "tests/harness/testdb.h"
#include "tests/harness/update_site.h"

namespace bench {

inline bool write_program_settings(const QString& path)
{
    QFile ini(path);
    // Readable by its owner only, as the program wants its password file.
    if (!ini.open(QIODevice::WriteOnly) || !ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    ini.write(QStringLiteral("bound_account=7001\ncentral_host=%1\ncentral_user=%2\ncentral_password=%3\n"
                             "update_site=%4\nconnect_timeout=5\nupdate_timeout=5\n")
                  .arg(pxtest::server_host(), QString::fromLatin1(pxtest::kCentralUser), QString::fromLatin1(pxtest::kCentralPassword),
                       pxtest::quiet_update_site().url())
                  .toUtf8());
    return ini.error() == QFileDevice::NoError;
}

}   // namespace bench
