/*
 * Converts amounts between text and double without regard to regional settings; the throwing
 * reader is built on the non-throwing one, so both refuse the same input.
 */
#include "core/numbers.h"

#include <QLocale>
#include <cmath>

#include "core/report_format.h"

namespace px {

std::optional<double> number_or_none(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    // Only plain decimal notation with "." (what the server returns for amounts).
    double v = 0;
    // The C locale takes a comma as a group separator, so "1,234" would read as 1234.
    if (!t.isEmpty() && !t.contains(QLatin1Char(',')))
        v = QLocale::c().toDouble(t, &ok);
    // "inf" and "nan" parse successfully, hence the finite check.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

QString not_a_number(const QString& text)
{
    return QStringLiteral("'%1' не является числом.").arg(text);
}

double to_number(const QString& text)
{
    const std::optional<double> v = number_or_none(text);
    if (!v)
        throw ConversionError(not_a_number(text).toStdString());
    return *v;
}

QString number_text(double v)
{
    return general_number(v);
}

}   // namespace px
