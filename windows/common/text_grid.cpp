#include "windows/common/text_grid.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include "core/mysql.h"
#include "windows/common/shell_window.h"

namespace px {

// ---- TextTableModel ----

TextTableModel::TextTableModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns), rows_(columns)
{
}

int TextTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_.rowCount();
}

int TextTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QString TextTableModel::cell(int row, int col) const
{
    return rows_.cell(row, col);
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return cell(index.row(), index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section < header_.size() ? header_.at(section) : QString();
}

void TextTableModel::reset(int columns)
{
    beginResetModel();
    columns_ = columns;
    header_.clear();
    rows_ = TextRows(columns);
    rows_.appendTexts(QStringList());
    endResetModel();
}

void TextTableModel::setHeader(const QStringList& header)
{
    if (header == header_)
        return;   // nothing to repaint
    header_ = header;
    if (header_.size() > columns_) {
        beginResetModel();
        columns_ = int(header_.size());
        TextRows wider(columns_);
        for (int r = 0; r < rows_.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < rows_.columns(); ++c)
                row << rows_.cell(r, c);
            wider.appendTexts(row);
        }
        rows_ = std::move(wider);
        endResetModel();
    } else {
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }
}

void TextTableModel::setRows(TextRows rows)
{
    if (rows == rows_)
        return;   // nothing to repaint
    beginResetModel();
    if (rows.columns() == columns_) {
        rows_ = std::move(rows);
    } else {
        TextRows fitted(columns_);
        for (int r = 0; r < rows.rowCount(); ++r) {
            std::vector<const char*> cells(size_t(rows.columns()));
            std::vector<unsigned long> lengths(size_t(rows.columns()));
            for (int c = 0; c < rows.columns(); ++c) {
                const QByteArrayView b = rows.raw(r, c);
                cells[size_t(c)] = b.data();
                lengths[size_t(c)] = static_cast<unsigned long>(b.size());
            }
            fitted.appendRow(cells.data(), lengths.data(), unsigned(rows.columns()));
        }
        rows_ = std::move(fitted);
    }
    endResetModel();
}

void TextTableModel::setRows(const std::vector<QStringList>& rows)
{
    TextRows t(columns_);
    for (const QStringList& r : rows)
        t.appendTexts(r);
    setRows(std::move(t));
}

void TextTableModel::replaceRowsFrom(int from, const TextRows& tail)
{
    from = std::clamp(from, 0, rows_.rowCount());
    if (from < rows_.rowCount()) {
        beginRemoveRows(QModelIndex(), from, rows_.rowCount() - 1);
        rows_.truncate(from);
        endRemoveRows();
    }
    if (tail.rowCount() > 0) {
        beginInsertRows(QModelIndex(), from, from + tail.rowCount() - 1);
        rows_.append(tail);
        endInsertRows();
    }
}

// ---- TextGrid ----

TextGrid::TextGrid(QWidget* parent) : QTableView(parent), model_(nullptr)
{
    setColumns({100});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Columns wider than the view scroll rather than hide what is past the edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves on to the next control; the arrow keys move the row.
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Silver sections through the palette: a style sheet would also fix the fonts of the
    // header's parts to the application's, so a grown grid would draw its header small.
    QPalette silver = horizontalHeader()->palette();
    silver.setColor(QPalette::Button, QColor(192, 192, 192));
    horizontalHeader()->setPalette(silver);
    // A click chooses its row (the selected one too); the keyboard is handled in keyPressEvent.
    // The current row also moves when the grid takes the focus or is reloaded, which is no
    // choice of the user's.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { emit rowChosen(i.row()); });
    fitToFont();
}

void TextGrid::changeEvent(QEvent* e)
{
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fitToFont();
}

void TextGrid::fitToFont()
{
    horizontalHeader()->setFont(font());
    const QFontMetrics fm(font());
    const int line = std::max(20, fm.height() + 6);
    verticalHeader()->setDefaultSectionSize(line);
    horizontalHeader()->setFixedHeight(line);
    if (!model_)
        return;
    const double scale = form_text_scale();
    const QStringList& header = model_->header();
    // The header's own margins, as the style draws a section.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 4;
    for (int c = 0; c < int(widths_.size()); ++c) {
        int width = qRound(widths_[size_t(c)] * scale);
        if (c < header.size())
            width = std::max(width, fm.horizontalAdvance(header[c]) + margin);
        setColumnWidth(c, width);
    }
}

void TextGrid::keyPressEvent(QKeyEvent* e)
{
    // Left and Right scroll the columns, so that the keyboard reaches what the mouse reaches
    // with the scroll bar; the row stays.
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && e->modifiers() == Qt::NoModifier) {
        horizontalScrollBar()->triggerAction(e->key() == Qt::Key_Left ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
        e->accept();
        return;
    }
    const int before = selectedRow();
    QTableView::keyPressEvent(e);
    const int after = selectedRow();
    if (after >= 0 && after != before)
        emit rowChosen(after);
}

void TextGrid::clearChoice()
{
    const QSignalBlocker block(selectionModel());
    selectionModel()->clear();
    setCurrentIndex(QModelIndex());
}

void TextGrid::setColumns(const std::vector<int>& widths)
{
    // The grid's own model starts over: a new model would set up the view and its header
    // again, which costs far more.
    if (model_ && model() == model_) {
        model_->reset(int(widths.size()));
        for (size_t c = 0; c < widths.size(); ++c)
            setColumnHidden(int(c), false);
        widths_ = widths;
        fitToFont();
        return;
    }
    auto* m = new TextTableModel(int(widths.size()), this);
    m->setRows(std::vector<QStringList>{QStringList()});
    QAbstractItemModel* old = model();
    QItemSelectionModel* oldSel = selectionModel();
    setModel(m);
    model_ = m;
    if (oldSel && oldSel->parent() == this)
        delete oldSel;
    if (qobject_cast<TextTableModel*>(old) && old->parent() == this)
        delete old;
    widths_ = widths;
    fitToFont();
}

void TextGrid::setHeaderTexts(const QStringList& header)
{
    model_->setHeader(header);
    fitToFont();
}

void TextGrid::setHeaderShown(bool shown) { horizontalHeader()->setVisible(shown); }

void TextGrid::replaceRows(const std::function<void()>& fill)
{
    // Keep the selected row where it still exists (a smaller count may force it up).
    const int sel = selectedRow();
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    const QSignalBlocker block(selectionModel());
    fill();
    if (sel >= 0 && model_->rowCount() > 0) {
        const int row = std::min(sel, model_->rowCount() - 1);
        const QModelIndex idx = model_->index(row, col);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void TextGrid::setRows(TextRows rows)
{
    replaceRows([&] { model_->setRows(std::move(rows)); });
}

void TextGrid::setRows(const std::vector<QStringList>& rows)
{
    replaceRows([&] { model_->setRows(rows); });
}

void TextGrid::setRows(Result& r)
{
    setRows(TextRows::fromResult(r, model_->columnCount()));
}

int TextGrid::dataRowCount() const { return model_->rowCount(); }
QString TextGrid::cell(int row, int col) const { return model_->cell(row, col); }
QStringList TextGrid::headerTexts() const { return model_->header(); }

int TextGrid::selectedRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TextGrid::selectRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    selectionModel()->setCurrentIndex(model_->index(row, col), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TextGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Only the rows scroll: moving to another row leaves the columns where the user scrolled
    // them.
    const int h = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(h);
}

QModelIndex TextGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex cur = currentIndex();
    switch (action) {
    case MoveLeft:
    case MoveRight:
    case MoveNext:
    case MovePrevious:
        // The whole row is the selection: sideways keys have nothing to move (they scroll).
        return cur;
    case MoveHome:
        return model_->rowCount() > 0 ? model_->index(0, cur.isValid() ? cur.column() : 0) : cur;
    case MoveEnd:
        return model_->rowCount() > 0 ? model_->index(model_->rowCount() - 1, cur.isValid() ? cur.column() : 0) : cur;
    default:
        return QTableView::moveCursor(action, modifiers);
    }
}

QString TextGrid::clippedTextAt(const QPoint& viewportPos) const
{
    const QModelIndex idx = indexAt(viewportPos);
    if (!idx.isValid())
        return QString();
    const QString text = model_->cell(idx.row(), idx.column());
    if (text.isEmpty())
        return QString();
    // The item delegate leaves a margin on either side of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = visualRect(idx).width() - 2 * margin;
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

bool TextGrid::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const QString text = clippedTextAt(he->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(he->globalPos(), text, viewport(), visualRect(indexAt(he->pos())));
        }
        return true;
    }
    return QTableView::viewportEvent(e);
}

}   // namespace px
