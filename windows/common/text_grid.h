#pragma once
// The read-only grid of every window: a table model of text rows behind a QTableView.
// Row 0 of the classic string grid is the view's header; data rows are model rows.
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <vector>

namespace px {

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
    // Replaces all data rows at once (short rows read as empty cells).
    void setRows(std::vector<QStringList> rows);
    const std::vector<QStringList>& rows() const { return rows_; }
    QString cell(int row, int col) const;

private:
    int columns_;
    QStringList header_;
    std::vector<QStringList> rows_;
};

class TextGrid : public QTableView {
    Q_OBJECT
public:
    explicit TextGrid(QWidget* parent = nullptr);

    // Sets the column count and widths; starts with one empty data row.
    void setColumns(const std::vector<int>& widths);
    void setHeaderTexts(const QStringList& header);
    void setHeaderShown(bool shown);
    void setRows(std::vector<QStringList> rows);
    int dataRowCount() const;
    QString cell(int row, int col) const;
    QStringList headerTexts() const;
    // The selected data row, -1 when none.
    int selectedRow() const;
    TextTableModel* textModel() const { return model_; }
    // No row selected and no current row, without a rowChosen.
    void clearChoice();

signals:
    // The user chose a row: clicked it (the selected one included) or moved to another row
    // with the keyboard. Focus changes and reloads choose nothing.
    void rowChosen(int row);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    TextTableModel* model_;
};

} // namespace px
