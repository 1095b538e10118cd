#pragma once
// Every statement on the school database passes here. Statements that write (first six
// characters UPDATE or INSERT, any case) are journaled for the school's own system, and a
// journal row never outlives a write the server did not take.
#include <QString>

#include "core/mysql.h"

namespace px {

// The journal form of a statement: every double quote becomes a backquote.
QString journal_text(const QString& sql);

// True when the statement is journaled: its first six characters, ASCII letters
// upper-cased, read UPDATE or INSERT.
bool is_journaled(const QString& sql);

// True when the journal's connection is open and answers, so that a write sent now can be
// journaled (it may still refuse a row; run_query then holds that write back).
bool journal_ready();

// What happened to one statement.
struct QueryOutcome {
    enum Status {
        Done,   // the server took it (a write: its journal row too)
        HeldBack,   // a write not sent: its journal row could not be stored
        Refused,   // the server refused it (reason says why); a write left no journal row
        NoMatch,   // a write that had to match a live row matched none; nothing kept
        Lost,   // the link to a server went before the statement's outcome was known
    };
    Status status = Done;
    unsigned error = 0;   // the server's or the client library's error number
    QString reason;   // its message
    quint64 rows = 0;   // rows matched by an UPDATE, written by an INSERT
    // A write that was not done may have left its journal row behind (a journal table
    // without transactions, or a link that went between the two commits). The school's
    // system may replay a change that never happened here.
    bool journalLeft = false;

    bool ok() const { return status == Done; }
};

// Why a write was not done, as the end of a sentence for the user ("…, потому что " + this).
QString write_failure_cause(const QueryOutcome& o);
// The warning that a journal row was left behind (on a line of its own), or empty.
QString journal_left_note(const QueryOutcome& o);

// A write whose WHERE must find the row it changes (an UPDATE of one record): matching none
// is a failure, not a save. Matching without changing anything is a good save.
enum class RowRule { Any,
                     MustMatch };

// Sends a statement on the school connection. A write is journaled in the same step: the
// journal row and the write are stored together or not at all (one transaction with the
// school's `ex`; with the central `db_changes`, a transaction on each server, the central one
// committed first). A connection that went in an earlier call is opened again first.
QueryOutcome run_query(const QString& sql, RowRule rule = RowRule::Any);

// run_query followed by the whole result of the school connection. An invalid result means
// the statement failed (`reason`, when given, then says why): a look-up that failed is not a
// look-up that found nothing.
Result select(const QString& sql, QString* reason = nullptr);

// A value as a double-quoted, escaped literal for a statement on the school connection.
QString lit(const QString& value);

}   // namespace px
