// The settings reader: any file content is read or refused with SettingsError naming the
// file; what is read holds a digits-only account, time-outs in range, connection values that
// Windows-1251 can carry and no NUL, from a file of at most 1 MiB.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <cstdint>

#include "core/mysql.h"
#include "core/settings.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = QStringLiteral("/opt/poldix/poldix_user.ini");
    try {
        const px::Settings s = px::Settings::parse(text, file);
        FUZZ_CHECK(text.size() <= px::Settings::kMaxFileSize);
        FUZZ_CHECK(!s.bound_account.isEmpty());
        for (const QString& v : {s.central_host, s.central_user, s.central_password, s.update_site, s.update_password, s.update_public_key})
            FUZZ_CHECK(!v.contains(QChar(0)));
        for (QChar c : s.bound_account)
            FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        // The account list: entries as written between commas, each once, the first good
        // one being bound_account.
        FUZZ_CHECK(!s.accounts.isEmpty());
        QSet<QString> seen;
        QString firstGood;
        for (const px::AccountEntry& e : s.accounts) {
            FUZZ_CHECK(e.kept() && !e.number.isEmpty() && !e.number.contains(QLatin1Char(',')) && !seen.contains(e.number));
            seen << e.number;
            if (e.good() && firstGood.isEmpty())
                firstGood = e.number;
        }
        FUZZ_CHECK(firstGood == s.bound_account);
        for (unsigned t : {s.connect_timeout, s.read_timeout, s.update_timeout})
            FUZZ_CHECK(t >= 1 && t <= px::Settings::kMaxTimeout);
        for (const QString& v : {s.central_host, s.central_user, s.central_password}) {
            try {
                px::to_cp1251(v);
            } catch (const px::EncodingError&) {
                FUZZ_CHECK(!"a value read for the server must be writable in its code page");
            }
        }
    } catch (const px::SettingsError& e) {
        FUZZ_CHECK(QString::fromUtf8(e.what()).contains(file));
    }
    return 0;
}
