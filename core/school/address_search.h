#pragma once
// The classifier's search, away from the window's thread: typing never waits for a list.
// Each search asks for one screenful first and more as the user scrolls, on a connection of
// its own to the school's server (opened on first use with the session's parameters, kept
// while it answers). A new search drops what an earlier one has not delivered yet, without
// reading the rest of its rows.
//
// Pages are asked for with a LIMIT clause after the classifier's statement. Its order is by
// street only, so rows of one street may come in another order in another page's query; the
// rows of every street before the last one listed are the same set in any order, though. So
// the next page starts at the first row of the last street listed and replaces the rows from
// there: every match is listed exactly once.
#include <QObject>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/school/school.h"
#include "core/text_rows.h"

namespace px::school {

struct AddressPage {
    quint64 search = 0;   // the search it belongs to
    int from = 0;   // the first row it holds: the rows from here on are replaced by these
    TextRows rows{4};
    bool complete = false;   // the search has no rows beyond these
    bool failed = false;   // the statement did not run: the rows shown stay
};

class AddressSearch : public QObject {
    Q_OBJECT
public:
    explicit AddressSearch(QObject* parent = nullptr);
    ~AddressSearch() override;

    // Starts a search for the filter and asks for its first `count` rows; gives its number.
    // The statement is built here, on the caller's thread (its literals are escaped for the
    // school connection). An earlier search's pages not yet delivered never will be.
    quint64 start(const AddressFilter& filter, int count);
    // Asks the current search for `count` rows from row `from` on.
    void fetch(int from, int count);
    quint64 current() const { return search_; }

    // Closes the connection (the next search opens it again).
    void disconnectServer();

signals:
    void pageReady(const px::school::AddressPage& page);

private:
    struct Request {
        quint64 search;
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

    quint64 search_ = 0;
    QString statement_;
    Server server_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;   // only the newest request waits
    Server pendingServer_;
    bool disconnect_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}   // namespace px::school
