/*
 * Builds the text lines of an account report for a fixed-width font: a head box 53 characters wide
 * and a table of movements 70 wide. The padding widths are chosen so that each line's borders fall
 * under those of its frame, so a changed label or width must be matched in the other lines of the
 * same box.
 */
#include "core/report_format.h"

#include <QStringList>

#include <cmath>

#include "core/calendar.h"

namespace px {

QString pad_right(const QString& text, int width)
{
    // The false turns truncation off: a text longer than the width is kept whole and pushes the
    // right border outwards.
    return text.leftJustified(width, QLatin1Char(' '), false);
}

QString pad_left(const QString& text, int width)
{
    return text.rightJustified(width, QLatin1Char(' '), false);
}

QString general_number(double v)
{
    // A zero that came out negative reads as plain 0.
    if (v == 0)
        v = 0;
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3"; from 1e15 on the
    // exponent form appears.
    return QString::number(v, 'g', 15);
}

namespace report {

QString head_frame()
{
    return QLatin1Char('+') + QString(51, QLatin1Char('-')) + QLatin1Char('+');
}

QString account_line(const QString& account)
{
    return QStringLiteral("| Лицевой счет  №") + pad_right(account, 35) + QLatin1Char('|');
}

QString name_line(const QString& name)
{
    return QStringLiteral("| ") + pad_right(name, 50) + QLatin1Char('|');
}

QString balance_line(const QString& balance)
{
    return QStringLiteral("| Остаток средств на счете :") + pad_right(balance, 24) + QLatin1Char('|');
}

QString period_words(const Period& p)
{
    if (p.whole())
        return QStringLiteral("вся история счета");
    QStringList parts;
    if (!p.from.isNull())
        parts << QStringLiteral("с ") + p.from.toString(QLatin1String(kShortDateFormat));
    if (!p.to.isNull())
        parts << QStringLiteral("по ") + p.to.toString(QLatin1String(kShortDateFormat));
    return parts.join(QLatin1Char(' '));
}

QString period_line(const Period& p)
{
    return QStringLiteral("| ") + pad_right(QStringLiteral("Период: ") + period_words(p), 50) + QLatin1Char('|');
}

QString table_frame()
{
    return QLatin1Char('+') + QString(12, QLatin1Char('-')) + QLatin1Char('+') + QString(42, QLatin1Char('-'))
        + QLatin1Char('+') + QString(12, QLatin1Char('-')) + QLatin1Char('+');
}

QString movement_line(const QString& date, const QString& name, const QString& amount)
{
    // The date is not padded, so it must be 10 characters long to fill its 12-dash column.
    return QStringLiteral("| ") + date + QStringLiteral(" | ") + pad_right(name, 40) + QStringLiteral(" | ")
        + pad_left(amount, 10) + QStringLiteral(" |");
}

QString receipts_total(double r)
{
    return QString(55, QLatin1Char(' ')) + pad_left(general_number(r), 10);
}

QString write_offs_total(double w)
{
    // 58 blanks and 10 places end at column 68, right under the amounts of movement_line; the
    // receipts total ends three columns further left.
    return QString(58, QLatin1Char(' ')) + pad_left(general_number(w), 10);
}

bool discrepancy(double r, double w, double b)
{
    // A NaN difference is not "greater than 1" either; the callers only pass finite numbers.
    return std::fabs((r - w) - b) > 1;
}

QString discrepancy_line(double r, double w, double b)
{
    // The sign is kept: r 100, w 30 and b 75 print -5.
    return QStringLiteral(" ! Обнаружено расхождение на сумму: ") + general_number((r - w) - b)
        + QStringLiteral(" Свяжитесь с администратором системы!");
}

}   // namespace report
}   // namespace px
