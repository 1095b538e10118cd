#include "core/gateway.h"

#include "core/client_state.h"

namespace px {

namespace {

// The outcome of a call that failed on `c`.
StatementOutcome failure(const Connection& c)
{
    StatementOutcome o;
    o.error = c.lastErrno();
    o.reason = c.lastError();
    o.status = !c.isOpen() || Connection::isLinkError(o.error) ? StatementOutcome::Lost : StatementOutcome::Refused;
    return o;
}

StatementOutcome held_back(const Connection& journal)
{
    StatementOutcome o = failure(journal);
    o.status = StatementOutcome::HeldBack;
    return o;
}

// A connection whose link went in an earlier call is opened again, so that the user's next
// attempt can succeed once the server answers (after a silent server, not before the next
// user action: see Connection::reopen).
bool usable(Connection& c)
{
    if (c.broken())
        c.reopen();
    return c.isOpen() && !c.broken();
}

StatementOutcome send(Connection& c, const QString& statement)
{
    if (!usable(c))
        return failure(c);
    if (!c.exec(statement))
        return failure(c);
    StatementOutcome o;
    o.rows = c.affectedRows();
    return o;
}

// The journal row of one statement. Sent directly on its connection, so that the journal
// statement is never journaled itself. Gives the row's key in the central journal.
bool write_journal_row(const QString& statement, quint64& centralId, StatementOutcome& failed)
{
    ClientState& s = state();
    const QString text = journal_text(statement);
    if (s.hosted) {
        if (!usable(s.central)
            || !s.central.exec(QStringLiteral("INSERT INTO db_changes SET db_id=") + s.central.quote(s.db_id)
                               + QStringLiteral(",db_sql=") + s.central.quote(text)
                               + QStringLiteral(",db_status=\"Ожидает\""))) {
            failed = held_back(s.central);
            return false;
        }
        centralId = s.central.insertId();
        return true;
    }
    if (!s.school.exec(QStringLiteral("INSERT INTO ex SET sql_text=") + s.school.quote(text)
                       + QStringLiteral(",status=\"Ожидает\""))) {
        failed = held_back(s.school);
        return false;
    }
    return true;
}

// Takes back the central journal row of a write that was not done. True when it is gone.
bool withdraw_central_row(quint64 id)
{
    ClientState& s = state();
    if (id == 0 || !usable(s.central))
        return false;
    return s.central.exec(QStringLiteral("DELETE FROM db_changes WHERE id_change=")
                          + s.central.quote(QString::number(id)))
        && s.central.affectedRows() == 1;
}

StatementOutcome journaled_write(const QString& statement, RowRule rule)
{
    ClientState& s = state();
    if (!usable(s.school))
        return failure(s.school);
    // The school's side runs in a transaction in both journal kinds: a write that fails, or
    // whose link goes before the end, leaves nothing behind on the school server.
    if (!s.school.exec(QStringLiteral("START TRANSACTION")))
        return failure(s.school);
    quint64 centralId = 0;
    StatementOutcome o;
    if (!write_journal_row(statement, centralId, o)) {
        s.school.exec(QStringLiteral("ROLLBACK"));
        return o;
    }
    if (!s.school.exec(statement)) {
        o = failure(s.school);
    } else {
        o.rows = s.school.affectedRows();
        if (rule == RowRule::MustMatch && o.rows == 0)
            o.status = StatementOutcome::NoMatch;
        else if (!s.school.exec(QStringLiteral("COMMIT")))
            o = failure(s.school);
    }
    if (o.ok())
        return o;
    // A lost link rolls the transaction back on the server by itself.
    if (o.status != StatementOutcome::Lost) {
        // A journal table without transactions keeps its row through the ROLLBACK, and the
        // server says so with a warning.
        if (!s.school.exec(QStringLiteral("ROLLBACK")) || (!s.hosted && s.school.warningCount() > 0))
            o.journalLeft = !s.hosted;
    }
    if (s.hosted && !withdraw_central_row(centralId))
        o.journalLeft = true;
    return o;
}

}   // namespace

QString journal_text(const QString& statement)
{
    QString t = statement;
    t.replace(QLatin1Char('"'), QLatin1Char('`'));
    return t;
}

bool is_journaled(const QString& statement)
{
    if (statement.size() < 6)
        return false;
    QString head = statement.left(6);
    for (QChar& c : head)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return head == QLatin1String("UPDATE") || head == QLatin1String("INSERT");
}

QString write_failure_cause(const StatementOutcome& o)
{
    switch (o.status) {
    case StatementOutcome::Done: return QString();
    case StatementOutcome::HeldBack: return QStringLiteral("нет связи с сервером журнала изменений!");
    case StatementOutcome::Lost: return QStringLiteral("пропала связь с сервером школы!");
    case StatementOutcome::NoMatch: return QStringLiteral("запись не найдена в базе школы (возможно, она удалена).");
    case StatementOutcome::Refused: return QStringLiteral("сервер базы данных отказал в записи (%1).").arg(o.reason);
    }
    return QString();
}

QString journal_left_note(const StatementOutcome& o)
{
    if (!o.journalLeft)
        return QString();
    return QStringLiteral("\nИзменение могло остаться в журнале изменений школы: сообщите об этом администратору системы!");
}

bool journal_ready()
{
    ClientState& s = state();
    Connection& c = s.hosted ? s.central : s.school;
    return usable(c) && c.ping();
}

StatementOutcome run_query(const QString& statement, RowRule rule)
{
    if (is_journaled(statement))
        return journaled_write(statement, rule);
    return send(state().school, statement);
}

Result select(const QString& statement)
{
    if (!run_query(statement).ok())
        return Result();
    return state().school.storeResult();
}

QString lit(const QString& value)
{
    return state().school.quote(value);
}

}   // namespace px
