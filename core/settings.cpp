#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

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

Settings Settings::load(const QString& path)
{
    Settings s;
    s.file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!QFileInfo::exists(path))
        throw SettingsError(QStringLiteral("Не найден файл настроек %1.\nУкажите в нём номер лицевого счета (ключ bound_account).")
                                .arg(s.file).toStdString());
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw SettingsError(QStringLiteral("Файл настроек %1 не читается.").arg(s.file).toStdString());

    auto text = [&](const char* key, const QString& def = QString()) {
        return ini.value(QLatin1String(key), def).toString().trimmed();
    };
    s.bound_account = text("bound_account");
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (s.bound_account.isEmpty())
        throw SettingsError(QStringLiteral("В файле настроек %1 не задан номер лицевого счета (ключ bound_account).")
                                .arg(s.file).toStdString());
    if (!digits.match(s.bound_account).hasMatch())
        throw SettingsError(QStringLiteral("В файле настроек %1 ключ bound_account должен содержать только цифры номера лицевого счета, а содержит \"%2\".")
                                .arg(s.file, s.bound_account).toStdString());
    s.central_host = text("central_host", QString::fromLatin1(kBuiltinCentralHost));
    s.central_user = text("central_user");
    s.central_password = ini.value(QStringLiteral("central_password")).toString();
    s.update_site = text("update_site");
    s.update_password = ini.value(QStringLiteral("update_password")).toString();
    s.update_public_key = text("update_public_key");
    bool ok = false;
    const unsigned t = ini.value(QStringLiteral("connect_timeout"), 10).toUInt(&ok);
    if (ok && t > 0)
        s.connect_timeout = t;
    const unsigned u = ini.value(QStringLiteral("update_timeout"), 30).toUInt(&ok);
    if (ok && u > 0)
        s.update_timeout = u;
    return s;
}

} // namespace px
