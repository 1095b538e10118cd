#pragma once
// The school's data as the windows use it: each operation runs its statements on the school
// connection (through the journaling gateway) and returns typed results and outcomes. Every
// statement text of the windows lives here, once. No widget is touched.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/gateway.h"
#include "core/report_format.h"
#include "core/school/read.h"
#include "core/school/records.h"
#include "core/session.h"
#include "core/text_rows.h"

namespace px::school {

// A look-up of one value: the first column of the first row, or none when no row matched.
using Lookup = Read<std::optional<QString>>;

// ---- ledgers (records newest first) ----

// The receipts ledger, ordered by date only (its columns: Receipt's fields in their order).
QString receipts_sql(const QString& account);
// Its first `count` receipts (the rest come a page at a time, school::PagedQuery).
Read<QList<Receipt>> receipts(const QString& account, int count);
// The latest 100 orders whose menu item is live.
Read<QList<WriteOff>> write_offs(const QString& account);

// ---- canteen menu ----

// The live items of one date, in the order the menu was made.
Read<QList<MenuItem>> menu_of(const QDate& date);
// The live dishes of the given numbers, in their order; a dish that is missing is left out.
// A failed look-up fails the read, which still holds the dishes found.
Read<QList<Dish>> dishes(const QStringList& numbers);

// ---- address classifier ----

struct AddressFilter {
    QString settlement, street, kind, index;   // each a part the column must contain
};
// The classifier's live rows matching every part, ordered by street; its columns are
// Address's fields in their order.
QString address_search_sql(const AddressFilter& f);
Read<QList<Address>> search_addresses(const AddressFilter& f);
// The address in a row of that statement's rows (a page listed as it came).
Address address_from_row(const TextRows& rows, int row);

// ---- the pupil's record ----

Read<QStringList> class_names();   // live classes, by name
Lookup class_number(const QString& className);
// Another live account with the same name, or with the same card number.
Lookup other_account_named(const QString& name, const QString& account);
Lookup other_account_with_card(const QString& card, const QString& account);
// The classifier's row of a settlement and street.
Lookup address_known(const QString& settlement, const QString& street);
// The most characters a text column of the accounts' table holds.
Lookup account_column_length(const QString& column);

// Writes the account's stored fields (all but the balance and the class name) into its live
// row: not finding it is a failure (NoMatch), writing the same values again is a good save.
QueryOutcome save_pupil(const Account& a);

// ---- planning ----

struct DayOrderOutcome {
    enum Status {
        Stored,   // the day's live orders were withdrawn and the new one stored
        NoMenuItem,   // the set meal is not on that date's menu
        CheckFailed,   // a look-up failed: nothing was sent
        HeldBack,   // the journal cannot take rows now: nothing was sent
        NotSaved,   // a write was not done (write says why); the day's orders are as they were
        WithdrawnOnly,   // the day's orders were withdrawn but the new one was not stored
    };
    Status status = Stored;
    QueryOutcome write;   // the write that was not done
};
// One live order a day: the day's unserved live orders, as stored at this moment, are
// withdrawn, then the new order of the set meal with the status is written.
DayOrderOutcome replace_day_order(const QString& account, const QDate& date, const QString& meal, const QString& status);

// ---- statement of movements ----

struct StatementHeader {
    QString account, name, balance;
};
struct StatementText {
    QStringList lines;
    Period listed;   // the first and the last date of the movements listed (null when none)
};
// The statement's lines: receipts, served write-offs, totals and the discrepancy warning.
// A period other than the whole history lists the movements dated in it (the totals are
// theirs), names the period in the head box and has no discrepancy warning: only the whole
// history can be checked against the balance.
// A movement statement that fails, or an amount that is no number, fails the read; its
// lines are those made up to it, and its reason is a sentence for the user.
Read<StatementText> build_statement(const StatementHeader& h, const Period& period = {});

// One row of either ledger for a statement kept as a table.
struct LedgerRow {
    enum Kind { Receipt,
                WriteOff };
    Kind kind = Receipt;
    // As the database gives them; status is empty for a receipt.
    QString date, name, amount, status, comment;
};
// The account's live receipts and live orders (every status) dated in the period, each
// ledger newest first, receipts before orders; the orders are those whose menu item is
// live, as in the statement. A failed statement fails the read with no rows: a partial
// table must not pass for the whole.
Read<QList<LedgerRow>> ledger_rows(const QString& account, const Period& period = {});

// The first and the last date of the account's live receipts and orders; none when it has none.
Read<std::optional<Period>> movement_dates(const QString& account);

}   // namespace px::school
