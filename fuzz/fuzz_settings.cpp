// The settings reader: any file content is read or refused with SettingsError; what is
// read holds a digits-only account and a positive connect time-out.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "core/settings.h"
#include "fuzz/fuzz_check.h"

namespace {
std::unique_ptr<QCoreApplication> app;
std::unique_ptr<QTemporaryDir> dir;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    app = std::make_unique<QCoreApplication>(*argc, *argv);
    dir = std::make_unique<QTemporaryDir>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = dir->filePath(QStringLiteral("poldix_user.ini"));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    try {
        const px::Settings s = px::Settings::load(path);
        FUZZ_CHECK(!s.bound_account.isEmpty());
        for (QChar c : s.bound_account)
            FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        FUZZ_CHECK(s.connect_timeout > 0);
    } catch (const px::SettingsError& e) {
        FUZZ_CHECK(QString::fromUtf8(e.what()).contains(QStringLiteral("poldix_user.ini")));
    }
    return 0;
}
