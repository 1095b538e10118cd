#pragma once
// Every statement on the school database passes here. Statements that write (first six
// characters UPDATE or INSERT, any case) are journaled for the school's own system.
#include <QString>

#include "core/mysql.h"

namespace px {

// The journal form of a statement: every double quote becomes a backquote.
QString journal_text(const QString& statement);

// True when the statement is journaled: its first six characters, ASCII letters
// upper-cased, read UPDATE or INSERT.
bool is_journaled(const QString& statement);

// Writes the journal row of one statement (db_changes on the central connection when
// hosted, otherwise ex on the school connection). True when the row was stored.
bool journal_write(const QString& statement);

// True when the journal's connection is open and answers, so that a write sent now can be
// journaled (it may still refuse a row; run_query then holds that write back).
bool journal_ready();

// Sends a statement on the school connection. A write is journaled first and sent only
// when its journal row was stored: the answer is false when a write was held back for that
// reason, true otherwise (the statement's own outcome is not examined).
bool run_query(const QString& statement);

// run_query followed by the whole result of the school connection.
Result select(const QString& statement);

// A value as a double-quoted, escaped literal for a statement on the school connection.
QString lit(const QString& value);

}   // namespace px
