#include "windows/common/text_grid.h"

#include <QHeaderView>
#include <QKeyEvent>

namespace px {

TextTableModel::TextTableModel(int columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(columns)
{
}

int TextTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int TextTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns_;
}

QString TextTableModel::cell(int row, int col) const
{
    if (row < 0 || size_t(row) >= rows_.size())
        return QString();
    const QStringList& r = rows_[size_t(row)];
    return col >= 0 && col < r.size() ? r.at(col) : QString();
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

void TextTableModel::setHeader(const QStringList& header)
{
    header_ = header;
    if (header_.size() > columns_) {
        beginResetModel();
        columns_ = int(header_.size());
        endResetModel();
    } else {
        emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
    }
}

void TextTableModel::setRows(std::vector<QStringList> rows)
{
    if (rows == rows_)
        return;   // nothing to repaint
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

TextGrid::TextGrid(QWidget* parent) : QTableView(parent), model_(nullptr)
{
    setColumns({100});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: silver; }"));
    // A click chooses its row (the selected one too); the keyboard is handled in keyPressEvent.
    // The current row also moves when the grid takes the focus or is reloaded, which is no
    // choice of the user's.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { emit rowChosen(i.row()); });
}

void TextGrid::keyPressEvent(QKeyEvent* e)
{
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
    auto* m = new TextTableModel(int(widths.size()), this);
    m->setRows({QStringList()});
    QAbstractItemModel* old = model();
    QItemSelectionModel* oldSel = selectionModel();
    setModel(m);
    model_ = m;
    if (oldSel && oldSel->parent() == this)
        delete oldSel;
    if (qobject_cast<TextTableModel*>(old) && old->parent() == this)
        delete old;
    for (size_t c = 0; c < widths.size(); ++c)
        setColumnWidth(int(c), widths[c]);
}

void TextGrid::setHeaderTexts(const QStringList& header) { model_->setHeader(header); }

void TextGrid::setHeaderShown(bool shown) { horizontalHeader()->setVisible(shown); }

void TextGrid::setRows(std::vector<QStringList> rows)
{
    // Keep the selected row where it still exists (a smaller count may force it up).
    const int sel = selectedRow();
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    const QSignalBlocker block(selectionModel());
    model_->setRows(std::move(rows));
    if (sel >= 0 && model_->rowCount() > 0) {
        const int row = std::min(sel, model_->rowCount() - 1);
        const QModelIndex idx = model_->index(row, col);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

int TextGrid::dataRowCount() const { return model_->rowCount(); }
QString TextGrid::cell(int row, int col) const { return model_->cell(row, col); }
QStringList TextGrid::headerTexts() const { return model_->header(); }

int TextGrid::selectedRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

} // namespace px
