#include "core/statement_export.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

#include "core/calendar.h"

namespace px {

namespace {

QString shown_path(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString cannot_write(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(shown_path(path), reason);
}

// Length of the longest start of `line` that fits into `width`; at least one character, so
// that a page narrower than one character still makes progress. A surrogate pair is one
// character.
qsizetype fitting_prefix(const QString& line, const QFontMetricsF& fm, qreal width)
{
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

QStringList pdf_head_lines(const StatementHead& head)
{
    return {QStringLiteral("%1, лицевой счет № %2").arg(head.name, head.account),
            QStringLiteral("Отчет о движении средств, период: %1").arg(report::period_words(head.period))};
}

QString pdf_page_number(int page, int pages)
{
    return QStringLiteral("Страница %1 из %2").arg(page).arg(pages);
}

QString write_statement_pdf(const QString& path, const QStringList& lines, const StatementHead& head)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannot_write(path, file.errorString());
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setTitle(QStringLiteral("Отчет о движении средств по лицевому счету № %1").arg(head.account));
        pdf.setCreator(QStringLiteral("Полдикс"));

        QPainter painter;
        if (!painter.begin(&pdf)) {
            file.cancelWriting();
            return cannot_write(path, QStringLiteral("не удалось начать документ PDF"));
        }
        painter.setFont(statement_font());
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
        const qsizetype perPage = std::max<qsizetype>(1, qsizetype((bodyBottom - bodyTop) / step));
        const int pages = int(std::max<qsizetype>(1, (body.size() + perPage - 1) / perPage));

        for (int page = 1; page <= pages; ++page) {
            if (page > 1 && !pdf.newPage()) {
                painter.end();
                file.cancelWriting();
                return cannot_write(path, QStringLiteral("не удалось начать новую страницу"));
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
            const qsizetype first = qsizetype(page - 1) * perPage;
            for (qsizetype i = first; i < std::min(first + perPage, body.size()); ++i) {
                if (!body.at(i).isEmpty())
                    painter.drawText(QPointF(0, y + fm.ascent()), body.at(i));
                y += step;
            }
            const QString number = pdf_page_number(page, pages);
            painter.drawText(QPointF((width - fm.horizontalAdvance(number)) / 2, height - step + fm.ascent()), number);
        }
        if (!painter.end()) {
            file.cancelWriting();
            return cannot_write(path, QStringLiteral("документ PDF не завершен"));
        }
    }
    if (!file.commit())
        return cannot_write(path, file.errorString());
    return QString();
}

namespace {

// A field as RFC 4180 wants it, with ";" as the separator.
QString csv_field(QString v)
{
    if (v.contains(QLatin1Char(';')) || v.contains(QLatin1Char('"')) || v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')))
        return QLatin1Char('"') + v.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return v;
}

// A text from the database that a spreadsheet would take for a formula (and run) is kept as
// text by a leading apostrophe.
QString as_text(const QString& v)
{
    static const QString starters = QStringLiteral("=+-@\t\r");
    if (!v.isEmpty() && starters.contains(v.at(0)))
        return QLatin1Char('\'') + v;
    return v;
}

// A decimal amount with the comma a Russian spreadsheet reads; anything else as it is.
QString csv_amount(const QString& v)
{
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    const QString t = v.trimmed();
    if (decimal.match(t).hasMatch())
        return QString(t).replace(QLatin1Char('.'), QLatin1Char(','));
    return as_text(v);
}

// A year-month-day date in the Russian form; anything else as it is.
QString csv_date(const QString& v)
{
    const QDate d = QDate::fromString(v, Qt::ISODate);
    if (v.size() == 10 && d.isValid())
        return d.toString(QLatin1String(kShortDateFormat));
    return as_text(v);
}

}   // namespace

QByteArray statement_csv(const QList<school::LedgerRow>& rows)
{
    QString text = QStringLiteral("Дата;Вид;Наименование;Сумма;Статус;Комментарий\r\n");
    for (const school::LedgerRow& r : rows) {
        const QStringList fields{csv_date(r.date),
                                 r.kind == school::LedgerRow::Receipt ? QStringLiteral("Поступление") : QStringLiteral("Списание"),
                                 as_text(r.name), csv_amount(r.amount), as_text(r.status), as_text(r.comment)};
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csv_field(f);
        text += quoted.join(QLatin1Char(';')) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString write_statement_csv(const QString& path, const QList<school::LedgerRow>& rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannot_write(path, file.errorString());
    file.write(statement_csv(rows));
    if (!file.commit())
        return cannot_write(path, file.errorString());
    return QString();
}

}   // namespace px
