#include "core/gateway.h"

#include "core/client_state.h"

namespace px {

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

bool journal_write(const QString& statement)
{
    ClientState& s = state();
    const QString text = journal_text(statement);
    // Sent directly on its connection, so the journal statement is never journaled itself.
    if (s.hosted) {
        if (!s.central.isOpen())
            return false;
        return s.central.exec(QStringLiteral("INSERT INTO db_changes SET db_id=") + s.central.quote(s.db_id)
                              + QStringLiteral(",db_sql=") + s.central.quote(text)
                              + QStringLiteral(",db_status=\"Ожидает\""));
    }
    if (!s.school.isOpen())
        return false;
    return s.school.exec(QStringLiteral("INSERT INTO ex SET sql_text=") + s.school.quote(text)
                         + QStringLiteral(",status=\"Ожидает\""));
}

bool journal_ready()
{
    ClientState& s = state();
    return (s.hosted ? s.central : s.school).ping();
}

bool run_query(const QString& statement)
{
    ClientState& s = state();
    if (is_journaled(statement)) {
        // Journal first: a write the school's system would never receive is not sent.
        if (!journal_write(statement))
            return false;
    }
    s.school.exec(statement);
    return true;
}

Result select(const QString& statement)
{
    run_query(statement);
    return state().school.storeResult();
}

QString lit(const QString& value)
{
    return state().school.quote(value);
}

}   // namespace px
