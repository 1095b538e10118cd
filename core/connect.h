#pragma once
// Connecting to the central directory and the school database, and loading the account.
#include <QString>
#include <optional>

namespace px {

// Where connect_and_load shows its progress and the account: the main window's status
// lines L1/L2, the balance ost and the personal data labels U1..U10 (by object name).
class AccountView {
public:
    virtual ~AccountView() = default;
    virtual void setLabel(const QString& objectName, const QString& text) = 0;
    virtual QString label(const QString& objectName) const = 0;
    // Called right before a step that may block for a while (connecting, selecting a
    // database), so the status shown so far can be painted first.
    virtual void showProgress() { }
};

// nomer_em as "123,45678" (8, 7 or 6 digits), empty for any other length.
QString format_card(const QString& nomer_em);
// Caption of U5 for lgotnik.
QString lgotnik_caption(const QString& lgotnik);
// Caption of U10 for sms_info; none for an unknown level (the label stays as it is).
std::optional<QString> sms_caption(const QString& sms_info);

// Connects both databases and loads the account. The outcome is state().connect_stage:
// 2 when both databases were selected.
void connect_and_load(AccountView& view);

}   // namespace px
