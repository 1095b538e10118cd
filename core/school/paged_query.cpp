#include "core/school/paged_query.h"

#include <QMetaObject>

#include "core/mysql.h"
#include "core/network_wait.h"
#include "core/session.h"
#include "core/settings.h"

namespace px::school {

PagedQuery::PagedQuery(int columns, QObject* parent) : QObject(parent), columns_(columns) { }

PagedQuery::~PagedQuery()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

quint64 PagedQuery::adopt(const QString& statement)
{
    const SchoolServer& s = Session::current().school();
    server_ = Server{s.host, s.user, s.password, s.database, settings().connect_timeout, settings().read_timeout};
    statement_ = statement;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
    return ++query_;
}

quint64 PagedQuery::start(const QString& statement, int count)
{
    adopt(statement);
    post(Request{query_, statement_, 0, count});
    return query_;
}

void PagedQuery::fetch(int from, int count)
{
    if (query_ != 0 && !statement_.isEmpty())
        post(Request{query_, statement_, from, count});
}

void PagedQuery::drop()
{
    statement_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
    ++query_;
}

void PagedQuery::post(Request r)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(r);
        pendingServer_ = server_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void PagedQuery::run()
{
    Connection db;
    Server open;
    for (;;) {
        Request r;
        Server wanted;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            if (stop_)
                return;
            r = std::move(*pending_);
            pending_.reset();
            wanted = pendingServer_;
        }
        RowsPage page;
        page.query = r.query;
        page.from = r.from;
        page.rows = TextRows(columns_);
        page.failed = true;
        const QString statement = r.statement + QStringLiteral(" LIMIT %1,%2").arg(r.from).arg(r.count);
        for (int attempt = 0; attempt < 2 && page.failed; ++attempt) {
            // Another server in the directory, or a link that went: a new connection. A kept
            // connection the server has dropped meanwhile is opened again once.
            if (attempt > 0 && !db.broken())
                break;
            if (db.isOpen() && (!(open == wanted) || db.broken()))
                db.close();
            if (!db.isOpen()) {
                if (db.connect(wanted.host, wanted.user, wanted.password, wanted.database, wanted.connectTimeout, wanted.readTimeout)
                    && db.lastErrno() == 0)
                    open = wanted;
                else
                    db.close();
            }
            if (db.isOpen() && db.exec(statement)) {
                Result res = db.storeResult();
                if (res.valid()) {
                    page.rows = TextRows::fromResult(res, columns_);
                    page.complete = page.rows.rowCount() < r.count;
                    page.failed = false;
                }
            }
        }
        // Not into a window that is in the middle of an action waiting on its own statement.
        run_after_wait(this, [this, page = std::move(page)] {
            if (page.query == query_)
                emit pageReady(page);
        });
    }
}

}   // namespace px::school
