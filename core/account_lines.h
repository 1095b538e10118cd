#pragma once
// The texts that show an account in the main window.
#include <QString>
#include <optional>

namespace px {

struct Account;

// The balance and the personal data lines.
struct AccountLines {
    QString balance, pupil, account, card, defaultMeal, benefit, settlement, street, house, phone;
    std::optional<QString> sms;   // none for an unknown level: the line stays as it was
};
AccountLines account_lines(const Account& a);

// A stored card number as "123,45678" (8, 7 or 6 digits), empty for any other length.
QString format_card(const QString& cardNumber);
// The benefit line for the stored mark ("1": the pupil has the benefit).
QString privilege_caption(const QString& privileged);
// The SMS line for the stored level; none for an unknown level (the line stays as it is).
std::optional<QString> sms_caption(const QString& smsLevel);

}   // namespace px
