// Number conversion and formatting: text is a finite number or refused with
// ConversionError; a formatted number reads back and formats to the same text.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numbers.h"
#include "fuzz/fuzz_check.h"

namespace {

void round_trip(double v)
{
    // Near the end of the range the 15-digit text rounds past it and is refused on reading
    // (a case of the normal tests); amounts never come close.
    if (std::fabs(v) > 1e300)
        return;
    const QString t = px::number_text(v);
    FUZZ_CHECK(!t.contains(QLatin1Char(',')));
    double w = 0;
    try {
        w = px::to_number(t);
    } catch (const px::ConversionError&) {
        FUZZ_CHECK(!"a formatted number must read back");
    }
    FUZZ_CHECK(px::number_text(w) == t);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const double v = px::to_number(text);
        FUZZ_CHECK(std::isfinite(v));
        round_trip(v);
    } catch (const px::ConversionError&) {
    }
    if (size >= sizeof(double)) {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        if (std::isfinite(d))
            round_trip(d);
    }
    return 0;
}
