#pragma once
// A grid that lists a long query a page at a time: its first two screenfuls as soon as the
// server answers, further rows when the user scrolls to within a screenful of the last one
// listed (by the bar, the wheel or the keys), each page as large as the rows listed before
// it. Pages come from a query of its own (school::PagedQuery), so the window never waits for
// them.
#include <QObject>

#include "core/school/paged_query.h"

namespace px {

class TextGrid;

class PagedList : public QObject {
    Q_OBJECT
public:
    // `orderColumn`: the column the statement orders by (see core/school/paged_query.h).
    PagedList(TextGrid* grid, int columns, int orderColumn);

    // Lists the statement from its first screenful; the rows shown stay until it comes.
    void start(const QString& sql);
    // Lists the statement whose first `asked` rows (firstPageRows()) the caller fetched: shows them, and asks for
    // more as the user scrolls.
    void showFirst(const QString& sql, TextRows first, int asked);
    // Forgets the listing: no row of it comes any more (the grid keeps what it shows).
    void drop();

    // The rows of a screenful of the grid, and two more.
    int screenful() const;
    // The rows a listing asks for first: two screenfuls, so that no page follows until the
    // user scrolls.
    int firstPageRows() const { return 2 * screenful(); }
    // True while a page of the current listing is on its way.
    bool fetching() const { return fetching_; }
    // True while the listing has rows still to come from the server.
    bool hasMoreRows() const { return !complete_; }

signals:
    // A page was listed; `first`: the listing's first page.
    void pageShown(bool first);

private:
    void showPage(const school::RowsPage& page);
    void fetchIfNeeded();

    TextGrid* grid_;
    const int orderColumn_;
    school::PagedQuery query_;
    bool firstPage_ = false;   // the current listing has delivered nothing yet
    bool fetching_ = false;
    bool complete_ = true;
};

}   // namespace px
