#pragma once
// The read-only grid of every window: a table model of text rows behind a QTableView.
// Row 0 of the classic string grid is the view's header; data rows are model rows.
// Rows are kept as the Windows-1251 bytes the server sent (one buffer, one end offset per
// cell) and a cell is decoded only when it is painted or asked for: a classifier of a few
// hundred thousand rows costs little more than its text.
#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <vector>

namespace px {

class Result;

class TextRows {
public:
    explicit TextRows(int columns = 1);

    int columns() const { return columns_; }
    int rowCount() const { return columns_ > 0 ? int(ends_.size() / size_t(columns_)) : 0; }

    // One row from fetched column bytes (null pointers read as empty); columns beyond
    // `count` are empty, those beyond columns() are dropped.
    void appendRow(const char* const* cells, const unsigned long* lengths, unsigned count);
    // One row of texts, stored in Windows-1251 (throws EncodingError).
    void appendTexts(const QStringList& row);
    // Every row of a stored result, from its first one.
    static TextRows fromResult(Result& r, int columns);

    QByteArrayView raw(int row, int col) const;
    QString cell(int row, int col) const;
    // Heap bytes held by the rows (buffer and offsets).
    size_t memoryBytes() const;

    bool operator==(const TextRows&) const = default;

private:
    int columns_;
    QByteArray bytes_;   // every cell's bytes, back to back
    std::vector<quint32> ends_;   // end of each cell in bytes_, row by row
};

class TextTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(int columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    void setHeader(const QStringList& header);
    const QStringList& header() const { return header_; }
    // Replaces all data rows at once.
    void setRows(TextRows rows);
    void setRows(const std::vector<QStringList>& rows);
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

private:
    void replaceRows(const std::function<void()>& fill);
    TextTableModel* model_;
};

}   // namespace px
