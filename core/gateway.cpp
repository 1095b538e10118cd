#include "core/gateway.h"

#include "core/session.h"

namespace px {

namespace {

// The outcome of a call that failed on `c`.
QueryOutcome failure(const Connection& c)
{
    QueryOutcome o;
    o.error = c.lastErrno();
    o.reason = c.lastError();
    if (!c.isOpen() && o.error == 0) {
        // Closed after a good connect: the library keeps no error to tell why.
        o.error = Connection::kNoLinkError;
        o.reason = Connection::noLinkText();
    }
    o.status = !c.isOpen() || Connection::isLinkError(o.error) ? QueryOutcome::Lost : QueryOutcome::Refused;
    return o;
}

QueryOutcome held_back(const Connection& journal)
{
    QueryOutcome o = failure(journal);
    o.status = QueryOutcome::HeldBack;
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

QueryOutcome send(Connection& c, const QString& sql)
{
    if (!usable(c))
        return failure(c);
    if (!c.exec(sql))
        return failure(c);
    QueryOutcome o;
    o.rows = c.affectedRows();
    return o;
}

// The journal row of one statement, sent directly on its connection so that it is never
// journaled itself. Sent inside the journal connection's open transaction.
bool write_journal_row(const QString& sql, QueryOutcome& failed)
{
    Session& s = Session::current();
    Connection &central = s.centralConnection(), &school = s.schoolConnection();
    const QString text = journal_text(sql);
    Connection& journal = s.hosted() ? central : school;
    const QString row = s.hosted() ? QStringLiteral("INSERT INTO db_changes SET db_id=") + central.quote(s.school().id)
            + QStringLiteral(",db_sql=") + central.quote(text) + QStringLiteral(",db_status=\"Ожидает\"")
                                   : QStringLiteral("INSERT INTO ex SET sql_text=") + school.quote(text)
            + QStringLiteral(",status=\"Ожидает\"");
    if (!journal.exec(row)) {
        failed = held_back(journal);
        return false;
    }
    return true;
}

// Rolls back an open transaction. True when something it wrote may have stayed: the
// rollback was refused, or the server warns that a table without transactions kept its
// rows. A link that went rolls the transaction back on the server by itself.
bool roll_back_leaves_rows(Connection& c)
{
    if (!c.isOpen() || c.broken())
        return false;
    if (!c.exec(QStringLiteral("ROLLBACK")))
        return c.isOpen() && !Connection::isLinkError(c.lastErrno());
    return c.warningCount() > 0;
}

// The journal row and the write are one unit: both stored or neither. With the journal in
// the school's `ex` they share the school's transaction. With the central `db_changes` each
// server has its own: the central one commits first and the school's after it, so that a
// write is never without its row; only a link that goes between the two commits can leave a
// row without its write, and the outcome says so. Nothing is deleted afterwards: the central
// user may only add journal rows.
QueryOutcome journaled_write(const QString& sql, RowRule rule)
{
    Session& session = Session::current();
    Connection &central = session.centralConnection(), &school = session.schoolConnection();
    const bool hosted = session.hosted();
    if (!usable(school))
        return failure(school);
    if (hosted && (!usable(central) || !central.exec(QStringLiteral("START TRANSACTION"))))
        return held_back(central);
    QueryOutcome o;
    if (!school.exec(QStringLiteral("START TRANSACTION"))) {
        o = failure(school);
        if (hosted)
            o.journalLeft = roll_back_leaves_rows(central);
        return o;
    }
    bool centralUnsure = false;
    if (!write_journal_row(sql, o)) {
        roll_back_leaves_rows(school);
        if (hosted)
            o.journalLeft = roll_back_leaves_rows(central);
        return o;
    }
    if (!school.exec(sql)) {
        o = failure(school);
    } else {
        o.rows = school.affectedRows();
        if (rule == RowRule::MustMatch && o.rows == 0)
            o.status = QueryOutcome::NoMatch;
        else if (hosted && !central.exec(QStringLiteral("COMMIT"))) {
            // Not journaled: the school's write goes back too. A commit whose answer the
            // link lost may have been stored all the same.
            centralUnsure = failure(central).status == QueryOutcome::Lost;
            o = held_back(central);
        } else if (!school.exec(QStringLiteral("COMMIT"))) {
            o = failure(school);
            if (hosted) {
                // The central row is stored for good, its write perhaps not.
                roll_back_leaves_rows(school);
                o.journalLeft = true;
                return o;
            }
        }
    }
    if (o.ok())
        return o;
    if (o.status != QueryOutcome::Lost) {
        const bool schoolKept = roll_back_leaves_rows(school);
        if (!hosted)
            o.journalLeft = schoolKept;
    }
    if (hosted)
        o.journalLeft = roll_back_leaves_rows(central) || centralUnsure;
    return o;
}

}   // namespace

QString journal_text(const QString& sql)
{
    QString t = sql;
    t.replace(QLatin1Char('"'), QLatin1Char('`'));
    return t;
}

bool is_journaled(const QString& sql)
{
    if (sql.size() < 6)
        return false;
    QString head = sql.left(6);
    for (QChar& c : head)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return head == QLatin1String("UPDATE") || head == QLatin1String("INSERT");
}

QString write_failure_cause(const QueryOutcome& o)
{
    switch (o.status) {
    case QueryOutcome::Done: return QString();
    case QueryOutcome::HeldBack: return QStringLiteral("нет связи с сервером журнала изменений!");
    case QueryOutcome::Lost: return QStringLiteral("пропала связь с сервером школы!");
    case QueryOutcome::NoMatch: return QStringLiteral("запись не найдена в базе школы (возможно, она удалена).");
    case QueryOutcome::Refused: return QStringLiteral("сервер базы данных отказал в записи (%1).").arg(o.reason);
    }
    return QString();
}

QString journal_left_note(const QueryOutcome& o)
{
    if (!o.journalLeft)
        return QString();
    return QStringLiteral("\nИзменение могло остаться в журнале изменений школы: сообщите об этом администратору системы!");
}

bool journal_ready()
{
    Session& s = Session::current();
    Connection& c = s.hosted() ? s.centralConnection() : s.schoolConnection();
    return usable(c) && c.ping();
}

QueryOutcome run_query(const QString& sql, RowRule rule)
{
    if (is_journaled(sql))
        return journaled_write(sql, rule);
    return send(Session::current().schoolConnection(), sql);
}

Result select(const QString& sql, QString* reason)
{
    const QueryOutcome sent = run_query(sql);
    if (!sent.ok()) {
        if (reason)
            *reason = sent.reason;
        return Result();
    }
    Connection& c = Session::current().schoolConnection();
    Result r = c.storeResult();
    if (!r.valid() && reason)
        *reason = c.lastError();
    return r;
}

QString lit(const QString& value)
{
    return Session::current().schoolConnection().quote(value);
}

}   // namespace px
