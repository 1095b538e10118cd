#pragma once
// A listing that can be long, read a page at a time away from the window's thread, so neither
// typing nor scrolling waits for it: the classifier's searches and the rest of the receipts
// ledger. Pages run on a connection of its own to the school's server (opened on first use
// with the session's parameters, kept while it answers). A new query drops what an earlier
// one has not delivered yet, without reading the rest of its rows.
//
// Pages are asked for with a LIMIT clause after the statement. A statement ordered by one
// column (the street, the date) may give rows with the same value in another order in another
// page's query; the rows of every value before the last one listed are the same set in any
// order, though. So the next page starts at the first row of the last value listed and
// replaces the rows from there: every row is listed exactly once (windows/common/paged_list).
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text_rows.h"

namespace px::school {

struct RowsPage {
    quint64 query = 0;   // the query it belongs to
    int from = 0;   // the first row it holds: the rows from here on are replaced by these
    TextRows rows;
    bool complete = false;   // the query has no rows beyond these
    bool failed = false;   // the statement did not run: the rows shown stay
};

class PagedQuery : public QObject {
    Q_OBJECT
public:
    explicit PagedQuery(int columns, QObject* parent = nullptr);
    ~PagedQuery() override;

    // Starts a query of the statement (its literals already escaped for the school connection)
    // and asks for its first `count` rows; gives its number. An earlier query's pages not yet
    // delivered never will be.
    quint64 start(const QString& statement, int count);
    // Starts a query whose first rows the caller already has: nothing is asked until fetch().
    quint64 adopt(const QString& statement);
    // Asks the current query for `count` rows from row `from` on.
    void fetch(int from, int count);
    // Drops the current query: nothing more of it is delivered.
    void drop();
    quint64 current() const { return query_; }
    int columns() const { return columns_; }

signals:
    void pageReady(const px::school::RowsPage& page);

private:
    struct Request {
        quint64 query;
        QString statement;
        int from, count;
    };
    struct Server {
        QString host, user, password, database;
        unsigned connectTimeout, readTimeout;
        bool operator==(const Server&) const = default;
    };
    void run();
    void post(Request r);

    const int columns_;
    quint64 query_ = 0;
    QString statement_;
    Server server_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;   // only the newest request waits
    Server pendingServer_;
    bool stop_ = false;
    std::thread thread_;
};

}   // namespace px::school
