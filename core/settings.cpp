#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <stdexcept>
#include <string>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "core/mysql.h"

namespace px {

Settings& settings()
{
    static Settings s;
    return s;
}

QString Settings::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("poldix_user.ini"));
}

const QStringList& Settings::keys()
{
    static const QStringList k{QStringLiteral("bound_account"), QStringLiteral("central_host"), QStringLiteral("central_user"),
                               QStringLiteral("central_password"), QStringLiteral("connect_timeout"), QStringLiteral("read_timeout"),
                               QStringLiteral("update_site"), QStringLiteral("update_password"), QStringLiteral("update_public_key"),
                               QStringLiteral("update_timeout"), QStringLiteral("db_tls"), QStringLiteral("db_tls_ca")};
    return k;
}

namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw SettingsError(text.toStdString());
}

bool is_password_key(const QString& key)
{
    return key == QLatin1String("central_password") || key == QLatin1String("update_password");
}

// Plain key=value lines: the first "=" splits, "#" or ";" at the start of a line makes it a
// comment, "[section]" lines are ignored. Values are taken as written (",", ";" and "="
// included); blanks around a value are dropped except in passwords, and a value wholly
// enclosed in double quotes loses that one pair (files written for the earlier reader). A key
// given twice or a NUL in a line is refused: which of two values was meant cannot be told,
// and a NUL would cut a value short on its way to a C library.
QHash<QString, QString> read_pairs(const QByteArray& bytes, const QString& file)
{
    if (bytes.size() > Settings::kMaxFileSize)
        refuse(QStringLiteral("Файл настроек %1 больше 1 МБ: это не файл настроек программы.").arg(file));
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString all = utf8.decode(text);
    QHash<QString, QString> pairs;
    int number = 0;
    for (QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
        ++number;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView head = line.trimmed();
        if (head.isEmpty() || head.startsWith(QLatin1Char('#')) || head.startsWith(QLatin1Char(';'))
            || (head.startsWith(QLatin1Char('[')) && head.endsWith(QLatin1Char(']'))))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const qsizetype nul = line.indexOf(QChar(0));
        if (nul >= 0 && (eq < 0 || nul < eq))
            refuse(QStringLiteral("В файле настроек %1 строка %2 содержит нулевой символ.").arg(file).arg(number));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        if (nul >= 0)
            refuse(QStringLiteral("В файле настроек %1 ключ %2 содержит нулевой символ.").arg(file, key));
        if (pairs.contains(key))
            refuse(QStringLiteral("В файле настроек %1 ключ %2 задан несколько раз.").arg(file, key));
        QStringView value = line.mid(eq + 1);
        if (!is_password_key(key))
            value = value.trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        pairs.insert(key, value.toString());
    }
    return pairs;
}

bool all_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}   // namespace

QList<AccountEntry> Settings::split_accounts(const QString& value)
{
    QList<AccountEntry> entries;
    QSet<QString> seen;   // a list may be as long as the file
    for (QStringView part : QStringView(value).split(QLatin1Char(','))) {
        AccountEntry e;
        e.number = part.trimmed().toString();
        if (e.number.isEmpty())
            e.verdict = AccountEntry::Blank;
        else if (seen.contains(e.number))
            e.verdict = AccountEntry::Duplicate;
        else
            e.verdict = all_digits(e.number) ? AccountEntry::Good : AccountEntry::Bad;
        if (e.kept())
            seen << e.number;
        entries << e;
    }
    return entries;
}

QList<AccountEntry> Settings::account_choices() const
{
    if (!accounts.isEmpty())
        return accounts;
    if (bound_account.isEmpty())
        return {};
    return {AccountEntry{bound_account, all_digits(bound_account) ? AccountEntry::Good : AccountEntry::Bad}};
}

Settings Settings::parse(const QByteArray& bytes, const QString& file)
{
    Settings s;
    s.file = file;
    const QHash<QString, QString> ini = read_pairs(bytes, file);
    auto text = [&](const char* key, const QString& def = QString()) {
        // A key read here and not listed in keys() would be missing from the settings template.
        if (!keys().contains(QLatin1String(key)))
            throw std::logic_error(std::string("settings key not listed in Settings::keys(): ") + key);
        return ini.value(QLatin1String(key), def);
    };

    const QString accounts = text("bound_account");
    for (const AccountEntry& e : split_accounts(accounts))
        if (e.kept())
            s.accounts << e;
    if (s.accounts.isEmpty())
        refuse(QStringLiteral("В файле настроек %1 не задан номер лицевого счета (ключ bound_account).").arg(s.file));
    // One number is read as it always was: it must be digits.
    if (s.accounts.size() == 1 && !s.accounts.first().good())
        refuse(QStringLiteral("В файле настроек %1 ключ bound_account должен содержать только цифры номера лицевого счета, а содержит \"%2\".")
                   .arg(s.file, accounts));
    for (const AccountEntry& e : std::as_const(s.accounts))
        if (e.good()) {
            s.bound_account = e.number;
            break;
        }
    if (s.bound_account.isEmpty())
        refuse(QStringLiteral("В файле настроек %1 ключ bound_account должен содержать номера лицевых счетов из одних цифр через запятую, а ни один номер в \"%2\" не состоит только из цифр.")
                   .arg(s.file, accounts));
    s.central_host = text("central_host", QString::fromLatin1(kBuiltinCentralHost));
    s.central_user = text("central_user");
    s.central_password = text("central_password");
    s.update_site = text("update_site");
    s.update_password = text("update_password");
    s.update_public_key = text("update_public_key");

    // What goes to the server in its code page must be writable in it; the value itself
    // is not repeated (it may be a password).
    const char* wire[] = {"central_host", "central_user", "central_password"};
    for (const char* key : wire) {
        try {
            to_cp1251(text(key));
        } catch (const EncodingError&) {
            refuse(QStringLiteral("В файле настроек %1 ключ %2 содержит символ, который нельзя передать серверу в кодировке Windows-1251.")
                       .arg(s.file, QLatin1String(key)));
        }
    }

    auto seconds = [&](const char* key, unsigned& out) {
        const QString v = text(key);
        if (v.isEmpty())
            return;   // the default stands
        bool ok = false;
        const qulonglong n = v.toULongLong(&ok);
        if (!ok || n < 1 || n > kMaxTimeout)
            refuse(QStringLiteral("В файле настроек %1 ключ %2 должен быть целым числом секунд от 1 до %3, а содержит \"%4\".")
                       .arg(s.file, QLatin1String(key))
                       .arg(kMaxTimeout)
                       .arg(v));
        out = unsigned(n);
    };
    seconds("connect_timeout", s.connect_timeout);
    seconds("read_timeout", s.read_timeout);
    seconds("update_timeout", s.update_timeout);

    const QString tls = text("db_tls");
    if (!tls.isEmpty() && !DbTls::parseMode(tls, s.db_tls.mode))
        refuse(QStringLiteral("В файле настроек %1 ключ db_tls должен быть preferred, required или verify, а содержит \"%2\".").arg(s.file, tls));
    s.db_tls.caFile = text("db_tls_ca");
    return s;
}

Settings Settings::load(const QString& path)
{
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    QFile f(path);
    if (!f.exists())
        refuse(QStringLiteral("Не найден файл настроек %1.\nУкажите в нём номер лицевого счета (ключ bound_account).").arg(file));
    if (!f.open(QIODevice::ReadOnly))
        refuse(QStringLiteral("Файл настроек %1 не читается.").arg(file));
    // One byte over the limit is enough to refuse; a file that is no regular file may report
    // no size at all.
    Settings s = parse(f.read(kMaxFileSize + 1), file);
    if (f.error() != QFile::NoError)
        refuse(QStringLiteral("Файл настроек %1 не читается.").arg(file));
    f.close();
    // The authorities' file is read at every connect: one that is not there is told now.
    if (!s.db_tls.caFile.isEmpty()) {
        // A relative path is taken beside the settings file, not in whatever folder the
        // program was started from.
        if (QFileInfo(s.db_tls.caFile).isRelative())
            s.db_tls.caFile = QFileInfo(path).absoluteDir().filePath(s.db_tls.caFile);
        const QFileInfo ca(s.db_tls.caFile);
        if (!ca.isFile() || !ca.isReadable())
            refuse(QStringLiteral("В файле настроек %1 ключ db_tls_ca называет файл %2, которого нет или который не читается.")
                       .arg(file, QDir::toNativeSeparators(s.db_tls.caFile)));
    }
#ifndef Q_OS_WIN
    const QFileInfo info(path);
    const QFile::Permissions othersRead = QFile::ReadGroup | QFile::ReadOther;
    if ((!s.central_password.isEmpty() || !s.update_password.isEmpty()) && (info.permissions() & othersRead)) {
        const QFile::Permissions ownerOnly = info.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (info.ownerId() != uint(::geteuid()) || !QFile::setPermissions(path, ownerOnly))
            s.status_note = QStringLiteral("Файл настроек %1 с паролями могут читать другие пользователи: оставьте доступ к нему только владельцу.").arg(file);
    }
#endif
    return s;
}

}   // namespace px
