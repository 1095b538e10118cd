#include "core/statement_export.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

#include "core/calendar.h"

namespace px {

QString cannot_write_file(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason);
}

QString first_save_folder()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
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
        return cannot_write_file(path, file.errorString());
    file.write(statement_csv(rows));
    if (!file.commit())
        return cannot_write_file(path, file.errorString());
    return QString();
}

}   // namespace px
