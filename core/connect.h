#pragma once
// Connecting to the central directory and the school database, and loading the account.
#include <QString>
#include <optional>

namespace px {

struct Account;

// The texts that show an account: the balance and the personal data lines.
struct AccountLines {
    QString balance, pupil, account, card, defaultMeal, benefit, settlement, street, house, phone;
    std::optional<QString> sms;   // none for an unknown level: the line stays as it was
};
AccountLines account_lines(const Account& a);

// Where connect_and_load shows its progress and the account.
class AccountView {
public:
    virtual ~AccountView() = default;
    // The status line: the step under way, the connection reached, or what went wrong.
    virtual void showStatus(const QString& text) = 0;
    virtual QString status() const = 0;
    // The line that says when the school's system last sent its data.
    virtual void showSyncLine(const QString& text) = 0;
    // The account just read (only when its row was found).
    virtual void showAccount(const Account& account) = 0;
    // Called right before a step that may block for a while (connecting, selecting a
    // database), so the status shown so far can be painted first.
    virtual void showProgress() { }
};

// nomer_em as "123,45678" (8, 7 or 6 digits), empty for any other length.
QString format_card(const QString& nomer_em);
// The privilege line for lgotnik.
QString lgotnik_caption(const QString& lgotnik);
// The SMS line for sms_info; none for an unknown level (the line stays as it is).
std::optional<QString> sms_caption(const QString& sms_info);

// Connects both databases and loads the account. The outcome is state().connect_stage:
// 2 when both databases were selected.
void connect_and_load(AccountView& view);

}   // namespace px
