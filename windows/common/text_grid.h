#pragma once
// The read-only grid of every window: a table model of text rows behind a QTableView.
// Row 0 of the classic string grid is the view's header; data rows are model rows.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <vector>

#include "core/text_rows.h"

namespace px {

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // Starts over with `columns` columns, no header texts and one empty row.
    void reset(int columns);
    void setHeader(const QStringList& header);
    const QStringList& header() const { return header_; }
    // Replaces all data rows at once.
    void setRows(TextRows rows);
    void setRows(const std::vector<QStringList>& rows);
    // Replaces the rows from `from` on with `tail` (of the model's column count); the rows
    // before stay, and so do the view's selection and scroll position among them.
    void replaceRowsFrom(int from, const TextRows& tail);
    const TextRows& rows() const { return rows_; }
    QString cell(int row, int col) const;

private:
    int columns_;
    QStringList header_;
    TextRows rows_;
};

class TextGrid : public QTableView {
    Q_OBJECT
public:
    explicit TextGrid(QWidget* parent = nullptr);

    // Sets the column count and widths; starts with one empty data row.
    void setColumns(const std::vector<int>& widths);
    void setHeaderTexts(const QStringList& header);
    void setHeaderShown(bool shown);
    void setRows(TextRows rows);
    void setRows(const std::vector<QStringList>& rows);
    void replaceRowsFrom(int from, const TextRows& tail) { model_->replaceRowsFrom(from, tail); }
    // Every row of a stored result, kept as fetched.
    void setRows(Result& r);
    int dataRowCount() const;
    QString cell(int row, int col) const;
    QStringList headerTexts() const;
    // The selected data row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);
    TextTableModel* textModel() const { return model_; }
    // No row selected and no current row, without a rowChosen.
    void clearChoice();
    // The whole text of the cell at a viewport point when the column cuts it off, else empty.
    QString clippedTextAt(const QPoint& viewportPos) const;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // The user chose a row: clicked it (the selected one included) or moved to another row
    // with the keyboard. Focus changes and reloads choose nothing.
    void rowChosen(int row);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void replaceRows(const std::function<void()>& fill);
    // Rows and header as high as the font needs; each column as wide as the form draws it,
    // grown with the text, and never narrower than its header text.
    void fitToFont();
    TextTableModel* model_;
    std::vector<int> widths_;
};

}   // namespace px
