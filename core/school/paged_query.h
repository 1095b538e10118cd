#pragma once
// A listing that can be long, read a page at a time away from the window's thread, so neither
// typing nor scrolling waits for it: the classifier's searches and the rest of the receipts
// ledger. Pages run on a worker thread (a QThread) with a connection of its own to the school's
// server (opened there on first use with the session's parameters, kept while it answers); the
// window's thread only posts a request and is answered by a signal, so it never waits for a
// connect, a statement or a row. A new query drops what an earlier one has not delivered yet,
// without reading the rest of its rows.
//
// Pages are asked for with a LIMIT clause after the statement. A statement ordered by one
// column (the street, the date) may give rows with the same value in another order in another
// page's query; the rows of every value before the last one listed are the same set in any
// order, though. So the next page starts at the first row of the last value listed and
// replaces the rows from there: every row is listed exactly once (windows/common/paged_list).
#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>

#include "core/text_rows.h"

namespace px {
class Connection;
}

namespace px::school {

struct RowsPage {
    quint64 query = 0;   // the query it belongs to
    int from = 0;   // the first row it holds: the rows from here on are replaced by these
    TextRows rows;
    bool complete = false;   // the query has no rows beyond these
    bool failed = false;   // the statement did not run: the rows shown stay
};

// Where the pages are read from: the session's school server as it was when the query started.
struct PageServer {
    QString host, user, password, database;
    unsigned connectTimeout = 0, readTimeout = 0;
    bool operator==(const PageServer&) const = default;
};

struct PageRequest {
    quint64 query = 0;
    quint64 serial = 0;   // the request's number: one overtaken by a newer one is not run
    QString sql;
    int from = 0, count = 0;
    PageServer server;
};

// The worker thread's side: reads the pages asked for, one at a time, on its connection.
class PageWorker : public QObject {
    Q_OBJECT
public:
    PageWorker(int columns, std::shared_ptr<std::atomic<quint64>> newest);
    ~PageWorker() override;
    void read(const px::school::PageRequest& request);

signals:
    void pageRead(const px::school::RowsPage& page);

private:
    const int columns_;
    std::shared_ptr<std::atomic<quint64>> newest_;
    std::unique_ptr<Connection> db_;
    PageServer open_;   // what db_ was opened with
};

class PagedQuery : public QObject {
    Q_OBJECT
public:
    explicit PagedQuery(int columns, QObject* parent = nullptr);
    ~PagedQuery() override;

    // Starts a query of the statement (its literals already escaped for the school connection)
    // and asks for its first `count` rows; gives its number. An earlier query's pages not yet
    // delivered never will be.
    quint64 start(const QString& sql, int count);
    // Starts a query whose first rows the caller already has: nothing is asked until fetch().
    quint64 adopt(const QString& sql);
    // Asks the current query for `count` rows from row `from` on.
    void fetch(int from, int count);
    // Drops the current query: nothing more of it is delivered.
    void drop();
    quint64 current() const { return query_; }
    int columns() const { return columns_; }

signals:
    void pageReady(const px::school::RowsPage& page);
    // To the worker (queued): read this page.
    void requested(const px::school::PageRequest& request);

private:
    void post(int from, int count);
    void receive(const RowsPage& page);

    const int columns_;
    quint64 query_ = 0;
    QString sql_;
    PageServer server_;
    // Only the newest request waits: the worker skips any request older than this.
    std::shared_ptr<std::atomic<quint64>> newest_;
    QThread thread_;
    PageWorker* worker_;   // lives on thread_
};

}   // namespace px::school
