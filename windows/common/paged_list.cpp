#include "windows/common/paged_list.h"

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "windows/common/text_grid.h"
#include "windows/common/ui_support.h"

namespace px {

PagedList::PagedList(TextGrid* grid, int columns, int orderColumn)
    : QObject(grid), grid_(grid), orderColumn_(orderColumn), query_(columns)
{
    connect(&query_, &school::PagedQuery::pageReady, this, [this](const school::RowsPage& page) { guard([&] { showPage(page); }); });
    QScrollBar* bar = grid->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { fetchIfNeeded(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { fetchIfNeeded(); });
}

int PagedList::screenful() const
{
    const int rowHeight = std::max(1, grid_->verticalHeader()->defaultSectionSize());
    // The view's height without its scroll bars: the same before and after a sideways scroll
    // bar comes up, so a listing asks the same page however far the window has got.
    return grid_->maximumViewportSize().height() / rowHeight + 2;
}

void PagedList::start(const QString& sql)
{
    query_.start(sql, firstPageRows());
    firstPage_ = true;
    fetching_ = true;
}

void PagedList::showFirst(const QString& sql, TextRows first, int asked)
{
    query_.adopt(sql);
    firstPage_ = false;
    fetching_ = false;
    complete_ = first.rowCount() < asked;
    grid_->setRows(std::move(first));
    fetchIfNeeded();
}

void PagedList::drop()
{
    query_.drop();
    firstPage_ = false;
    fetching_ = false;
    complete_ = true;
}

void PagedList::showPage(const school::RowsPage& page)
{
    fetching_ = false;
    if (page.failed)
        return;   // a failed statement keeps the rows shown before
    complete_ = page.complete;
    const bool first = firstPage_;
    firstPage_ = false;
    if (first)
        grid_->setRows(page.rows);
    else
        grid_->replaceRowsFrom(page.from, page.rows);
    emit pageShown(first);
    fetchIfNeeded();
}

void PagedList::fetchIfNeeded()
{
    if (complete_ || fetching_ || firstPage_)
        return;
    const int rows = grid_->dataRowCount();
    if (rows == 0)
        return;
    const int lastVisible = grid_->rowAt(grid_->viewport()->height() - 1);
    if (lastVisible >= 0 && lastVisible < rows - screenful())
        return;   // more than a screenful still below
    // From the first row of the last value listed: its rows may come in another order.
    const TextRows& listed = grid_->textModel()->rows();
    const QByteArrayView last = listed.raw(rows - 1, orderColumn_);
    int groupStart = rows - 1;
    while (groupStart > 0 && listed.raw(groupStart - 1, orderColumn_) == last)
        --groupStart;
    // Each page as large as what is listed already (200 rows at least): scrolling through
    // years of a ledger takes a few round trips, not one per screenful.
    query_.fetch(groupStart, rows - groupStart + std::max({screenful() * 4, 200, rows}));
    fetching_ = true;
}

}   // namespace px
