/*
 * Builds the Russian text lines that show an Account in the main window. account_lines puts a
 * fixed caption before each stored field and leaves the benefit and SMS lines to the two caption
 * functions. It does not call format_card: the card line shows cardText as it stands.
 */
#include "core/account_lines.h"

#include "core/session.h"

namespace px {

QString format_card(const QString& cardNumber)
{
    // Only the length is checked, not that the characters are digits. Shorter numbers are padded
    // to three places before the comma: "1234567" gives "012,34567" and "123456" gives
    // "001,23456".
    switch (cardNumber.size()) {
    case 8: return cardNumber.left(3) + QLatin1Char(',') + cardNumber.mid(3, 5);
    case 7: return QLatin1Char('0') + cardNumber.left(2) + QLatin1Char(',') + cardNumber.mid(2, 5);
    case 6: return QStringLiteral("00") + cardNumber.left(1) + QLatin1Char(',') + cardNumber.mid(1, 5);
    default: return QString();
    }
}

QString privilege_caption(const QString& privileged)
{
    // Anything but exactly "1", an empty text included, reads as no benefit.
    return privileged == QLatin1String("1") ? QStringLiteral("Льготник: ДА") : QStringLiteral("Льготник: НЕТ");
}

std::optional<QString> sms_caption(const QString& smsLevel)
{
    if (smsLevel == QLatin1String("0"))
        return QStringLiteral("Оповещение по SMS: Отсутствует");
    if (smsLevel == QLatin1String("1"))
        return QStringLiteral("Оповещение по SMS: Базовое(бесплатно)");
    if (smsLevel == QLatin1String("2"))
        return QStringLiteral("Оповещение по SMS: Расширенное(платное)");
    // An empty level also ends here.
    return std::nullopt;
}

AccountLines account_lines(const Account& a)
{
    AccountLines l;
    l.balance = a.balance + QStringLiteral(" р.");
    l.pupil = QStringLiteral("Ученик: ") + a.name;
    l.account = QStringLiteral("Лицевой счет № ") + a.number;
    l.card = QStringLiteral("Бесконтактная карта № ") + a.cardText;
    l.defaultMeal = QStringLiteral("Комплекс по умолчанию: ") + a.defaultMeal;
    l.benefit = privilege_caption(a.privileged);
    l.settlement = QStringLiteral("Адрес.Насел.пункт: ") + a.settlement;
    l.street = QStringLiteral("Улица: ") + a.street;
    l.house = QStringLiteral("Дом: ") + a.house + QStringLiteral("    кв.:") + a.flat;
    l.phone = QStringLiteral("Мобильный: ") + a.phone;
    l.sms = sms_caption(a.smsLevel);
    return l;
}

}   // namespace px
