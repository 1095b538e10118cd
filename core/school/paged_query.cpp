#include "core/school/paged_query.h"

#include "core/mysql.h"
#include "core/session.h"
#include "core/settings.h"

namespace px::school {

PageWorker::PageWorker(int columns, std::shared_ptr<std::atomic<quint64>> newest)
    : columns_(columns), newest_(std::move(newest)), db_(std::make_unique<Connection>())
{
}

// On the worker thread, once it has finished: the connection is closed there too.
PageWorker::~PageWorker() = default;

void PageWorker::read(const PageRequest& r)
{
    if (r.serial != newest_->load())
        return;   // a newer request is queued behind this one
    RowsPage page;
    page.query = r.query;
    page.from = r.from;
    page.rows = TextRows(columns_);
    page.failed = true;
    Connection& db = *db_;
    const QString sql = r.sql + QStringLiteral(" LIMIT %1,%2").arg(r.from).arg(r.count);
    for (int attempt = 0; attempt < 2 && page.failed; ++attempt) {
        // Another server in the directory, or a link that went: a new connection. A kept
        // connection the server has dropped meanwhile is opened again once.
        if (attempt > 0 && !db.broken())
            break;
        if (db.isOpen() && (!(open_ == r.server) || db.broken()))
            db.close();
        if (!db.isOpen()) {
            const PageServer& s = r.server;
            if (db.connect(s.host, s.user, s.password, s.database, s.connectTimeout, s.readTimeout) && db.lastErrno() == 0)
                open_ = s;
            else
                db.close();
        }
        if (db.isOpen() && db.exec(sql)) {
            Result res = db.storeResult();
            if (res.valid()) {
                page.rows = TextRows::fromResult(res, columns_);
                page.complete = page.rows.rowCount() < r.count;
                page.failed = false;
            }
        }
    }
    emit pageRead(page);
}

PagedQuery::PagedQuery(int columns, QObject* parent)
    : QObject(parent), columns_(columns), newest_(std::make_shared<std::atomic<quint64>>(0)),
      worker_(new PageWorker(columns, newest_))
{
    qRegisterMetaType<PageRequest>();
    qRegisterMetaType<RowsPage>();
    thread_.setObjectName(QStringLiteral("pages"));
    worker_->moveToThread(&thread_);
    connect(this, &PagedQuery::requested, worker_, &PageWorker::read);
    connect(worker_, &PageWorker::pageRead, this, &PagedQuery::receive);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
}

PagedQuery::~PagedQuery()
{
    ++*newest_;   // what is still queued is not read
    if (thread_.isRunning()) {
        // The page being read ends within the read time-out of a stalled server.
        thread_.quit();
        thread_.wait();
    } else {
        delete worker_;
    }
}

quint64 PagedQuery::adopt(const QString& sql)
{
    const SchoolServer& s = Session::current().school();
    server_ = PageServer{s.host, s.user, s.password, s.database, settings().connect_timeout, settings().read_timeout};
    sql_ = sql;
    ++*newest_;
    return ++query_;
}

quint64 PagedQuery::start(const QString& sql, int count)
{
    adopt(sql);
    post(0, count);
    return query_;
}

void PagedQuery::fetch(int from, int count)
{
    if (query_ != 0 && !sql_.isEmpty())
        post(from, count);
}

void PagedQuery::drop()
{
    sql_.clear();
    ++*newest_;
    ++query_;
}

void PagedQuery::post(int from, int count)
{
    if (!thread_.isRunning())
        thread_.start();
    emit requested(PageRequest{query_, ++*newest_, sql_, from, count, server_});
}

void PagedQuery::receive(const RowsPage& page)
{
    if (page.query != query_)
        return;   // a query dropped or overtaken since
    emit pageReady(page);
}

}   // namespace px::school
