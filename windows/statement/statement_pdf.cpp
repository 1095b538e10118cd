/*
 * Turns report lines into a paginated A4 PDF and supplies the font and line breaking it needs. The
 * writer breaks the head and the body with the same metrics, derives the page count from the
 * pieces, then draws page by page. Output goes through a QSaveFile, so the target path changes
 * only at the final commit, after the painter and the PDF writer have finished.
 */
#include "windows/statement/statement_pdf.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSaveFile>
#include <algorithm>

namespace px {

namespace {

// Length of the longest start of `line` that fits into `width`; at least one character, so
// that a page narrower than one character still makes progress. A surrogate pair is one
// character.
qsizetype fitting_prefix(const QString& line, const QFontMetricsF& fm, qreal width)
{
    // Adds up single-character advances: at width 100 with characters 30 wide the sum runs 30, 60,
    // 90, 120, so n stops at 3. The line must not be empty, since the fallback below reads its
    // first character.
    qreal used = 0;
    qsizetype n = 0;
    while (n < line.size()) {
        const qsizetype step = line.at(n).isHighSurrogate() && n + 1 < line.size() ? 2 : 1;
        used += fm.horizontalAdvance(line.mid(n, step));
        if (used > width)
            break;
        n += step;
    }
    if (n == 0)
        n = line.at(0).isHighSurrogate() && line.size() > 1 ? 2 : 1;
    return n;
}

}   // namespace

QStringList lines_on_paper(const QStringList& lines, const QFontMetricsF& fm, qreal width)
{
    QStringList out;
    for (const QString& line : lines) {
        QString rest = line;
        // The body runs once even for an empty line, which keeps blank lines as one empty piece.
        // It ends because each pass over a non-empty rest removes at least one character.
        do {
            const qsizetype n = rest.isEmpty() ? 0 : fitting_prefix(rest, fm, width);
            out << rest.left(n);
            rest = rest.mid(n);
        } while (!rest.isEmpty());
    }
    return out;
}

QFont fixed_pitch(const QFont& designed)
{
    // QFontInfo describes the font actually matched, which may be a substitute, so the family's
    // presence is checked separately.
    if (QFontDatabase::families().contains(designed.family(), Qt::CaseInsensitive) && QFontInfo(designed).fixedPitch())
        return designed;
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(designed.pointSizeF());
    f.setBold(designed.bold());
    f.setItalic(designed.italic());
    return f;
}

QFont statement_font()
{
    QFont f(QStringLiteral("Lucida Console"));
    f.setPointSizeF(8);
    return fixed_pitch(f);
}

QString write_statement_pdf(const QString& path, const QStringList& lines, const StatementHead& head)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannot_write_file(path, file.errorString());
    {
        // This block destroys the painter first and then the writer, both before the commit below,
        // so nothing still writes to the file.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Отчет о движении средств по лицевому счету № %1").arg(head.account));
        pdf.setCreator(QStringLiteral("Полдикс"));

        QPainter painter;
        if (!painter.begin(&pdf)) {
            file.cancelWriting();
            return cannot_write_file(path, QStringLiteral("не удалось начать документ PDF"));
        }
        painter.setFont(statement_font());
        // Measured against the writer, so the metrics share the units of its width and height.
        const QFontMetricsF fm(painter.font(), &pdf);
        const qreal step = fm.lineSpacing();
        const qreal width = pdf.width();
        const qreal height = pdf.height();

        const QStringList headPieces = lines_on_paper(pdf_head_lines(head), fm, width);
        const QStringList body = lines_on_paper(lines, fm, width);
        // The head, a rule half a line below it and half a line of space; the page number
        // on the last line of the page, a line of space above it.
        const qreal bodyTop = (headPieces.size() + 1) * step;
        const qreal bodyBottom = height - 2 * step;
        // At least one line per page keeps the division below from dividing by zero.
        const qsizetype perPage = std::max<qsizetype>(1, qsizetype((bodyBottom - bodyTop) / step));
        // Rounds up: 100 pieces at 40 per page give (100 + 39) / 40 = 3 pages. An empty body still
        // gets one page with head and number.
        const int pages = int(std::max<qsizetype>(1, (body.size() + perPage - 1) / perPage));

        for (int page = 1; page <= pages; ++page) {
            // Starting the painter already opened page 1, so only later pages are requested.
            if (page > 1 && !pdf.newPage()) {
                painter.end();
                file.cancelWriting();
                return cannot_write_file(path, QStringLiteral("не удалось начать новую страницу"));
            }
            qreal y = 0;
            for (const QString& piece : headPieces) {
                painter.drawText(QPointF(0, y + fm.ascent()), piece);
                y += step;
            }
            const qreal rule = y + step / 2;
            painter.setPen(QPen(Qt::black, pdf.resolution() / 144.0));   // half a point
            painter.drawLine(QPointF(0, rule), QPointF(width, rule));
            y = bodyTop;
            // With 40 per page, page 2 covers indexes 40 to 79; the last page stops at the end of
            // the body.
            const qsizetype first = qsizetype(page - 1) * perPage;
            for (qsizetype i = first; i < std::min(first + perPage, body.size()); ++i) {
                // A blank piece draws nothing but still takes up its line's height.
                if (!body.at(i).isEmpty())
                    painter.drawText(QPointF(0, y + fm.ascent()), body.at(i));
                y += step;
            }
            const QString number = pdf_page_number(page, pages);
            painter.drawText(QPointF((width - fm.horizontalAdvance(number)) / 2, height - step + fm.ascent()), number);
        }
        // Ended explicitly because the destructor could not report a failure.
        if (!painter.end()) {
            file.cancelWriting();
            return cannot_write_file(path, QStringLiteral("документ PDF не завершен"));
        }
    }
    if (!file.commit())
        return cannot_write_file(path, file.errorString());
    return QString();
}

}   // namespace px
