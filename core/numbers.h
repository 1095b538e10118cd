#pragma once
// Amounts between text and number, whatever the regional settings: "." is the separator.
#include <QString>
#include <optional>
#include <stdexcept>

namespace px {

// Text to number with "." as the decimal separator; throws on anything else.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
double to_number(const QString& text);
// The same reading without the throw: none for anything to_number refuses.
std::optional<double> number_or_none(const QString& text);
// What to_number's refusal of the text says.
QString not_a_number(const QString& text);
// General format, at most 15 significant digits, "." separator.
QString number_text(double v);

}   // namespace px
