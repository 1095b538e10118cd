/*
 * Packs table cells into one buffer and finds them again by running end offsets. Rows arrive from
 * fetched columns, texts or a stored result, and each way pushes exactly columns_ offsets per row,
 * empty cells included. raw() relies on that to turn a row and column into an index, and cell()
 * decodes what raw() returns.
 */
#include "core/text_rows.h"

#include <cstring>

#include "core/mysql.h"

namespace px {

TextRows::TextRows(int columns) : columns_(columns > 0 ? columns : 1) { }

void TextRows::appendRow(const char* const* cells, const unsigned long* lengths, unsigned count)
{
    for (int c = 0; c < columns_; ++c) {
        if (unsigned(c) < count && cells && cells[c] && lengths) {
            bytes_.append(cells[c], qsizetype(lengths[c]));
        }
        ends_.push_back(quint32(bytes_.size()));
    }
}

void TextRows::appendTexts(const QStringList& row)
{
    // Every cell is encoded before any is stored: if to_cp1251 throws midway, no partial row is
    // left to shift the later ones.
    std::vector<QByteArray> enc;
    enc.reserve(size_t(columns_));
    for (int c = 0; c < columns_; ++c)
        enc.push_back(c < row.size() ? to_cp1251(row.at(c)) : QByteArray());
    for (const QByteArray& b : enc) {
        bytes_.append(b);
        ends_.push_back(quint32(bytes_.size()));
    }
}

TextRows TextRows::fromResult(Result& r, int columns)
{
    TextRows out(columns);
    const unsigned n = r.columnCount();
    const unsigned take = std::min(n, unsigned(out.columns_));
    // First pass: the exact size, so the buffer is allocated once and holds no slack.
    size_t total = 0;
    r.rewind();
    while (r.next()) {
        const unsigned long* len = r.rawLengths();
        for (unsigned c = 0; c < take; ++c)
            total += len[c];
    }
    // Uninitialised: every byte is written below, and zeroing would touch the pages twice.
    out.bytes_ = QByteArray(qsizetype(total), Qt::Uninitialized);
    out.ends_.reserve(size_t(r.rowCount()) * size_t(out.columns_));
    // The sizing pass ran to the end of the result, so the copying pass has to start over.
    r.rewind();
    char* dst = out.bytes_.data();
    size_t pos = 0;
    while (r.next()) {
        const char* const* cells = r.rawRow();
        const unsigned long* len = r.rawLengths();
        for (int c = 0; c < out.columns_; ++c) {
            if (unsigned(c) < take && cells[c]) {
                std::memcpy(dst + pos, cells[c], len[c]);
                pos += len[c];
            }
            out.ends_.push_back(quint32(pos));
        }
    }
    return out;
}

void TextRows::truncate(int rows)
{
    if (rows < 0 || rows >= rowCount())
        return;
    // With 3 columns, keeping 2 rows leaves 6 offsets, and ends_[5] is the number of bytes kept.
    const size_t cells = size_t(rows) * size_t(columns_);
    bytes_.truncate(cells == 0 ? 0 : qsizetype(ends_[cells - 1]));
    ends_.resize(cells);
}

void TextRows::append(const TextRows& other)
{
    Q_ASSERT(other.columns_ == columns_);
    // Taken before the bytes are joined: with 10 bytes here, an end of 4 in `other` becomes 14.
    const quint32 base = quint32(bytes_.size());
    bytes_.append(other.bytes_);
    ends_.reserve(ends_.size() + other.ends_.size());
    for (const quint32 e : other.ends_)
        ends_.push_back(base + e);
}

QByteArrayView TextRows::raw(int row, int col) const
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columns_)
        return {};
    const size_t k = size_t(row) * size_t(columns_) + size_t(col);
    // Ends of 3, 3, 7 make cell 0 bytes 0 to 2, cell 1 empty and cell 2 bytes 3 to 6.
    const quint32 begin = k == 0 ? 0 : ends_[k - 1];
    return QByteArrayView(bytes_.constData() + begin, qsizetype(ends_[k] - begin));
}

QString TextRows::cell(int row, int col) const
{
    const QByteArrayView b = raw(row, col);
    return b.isEmpty() ? QString() : from_cp1251(b.data(), size_t(b.size()));
}

size_t TextRows::memoryBytes() const
{
    return size_t(bytes_.capacity()) + ends_.capacity() * sizeof(quint32);
}

}   // namespace px
