#pragma once
// Rows of text as the server sent them: the Windows-1251 bytes of every cell in one buffer,
// one end offset per cell, decoded only when a cell is asked for. A classifier of a few
// hundred thousand rows costs little more than its text.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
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
    // Keeps the first `rows` rows.
    void truncate(int rows);
    // The rows of `other` (of the same column count) after these.
    void append(const TextRows& other);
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

// Rows of texts made of records, one row a record, its cells given by `cells(record)` (a
// QStringList); what a grid shows of a list of records.
template <class Records, class Cells>
TextRows text_rows(const Records& records, int columns, Cells cells)
{
    TextRows rows(columns);
    for (const auto& record : records)
        rows.appendTexts(cells(record));
    return rows;
}

}   // namespace px
