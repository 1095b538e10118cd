// The report's text routines: padding never cuts and reaches its width; amounts in general
// format read back and format to the same text; a line of any texts is built without fault.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numbers.h"
#include "core/report_format.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + sizeof(double))
        return 0;
    const int width = int(data[0]);
    double v = 0;
    std::memcpy(&v, data + 1, sizeof v);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1 + sizeof v, qsizetype(size - 1 - sizeof v));

    const QString r = px::pad_right(text, width), l = px::pad_left(text, width);
    FUZZ_CHECK(r.size() == std::max<qsizetype>(text.size(), width) && r.startsWith(text));
    FUZZ_CHECK(l.size() == std::max<qsizetype>(text.size(), width) && l.endsWith(text));

    // Near the end of the range the 15-digit text rounds past it (a case of the normal tests).
    if (std::isfinite(v) && std::fabs(v) <= 1e300) {
        const QString g = px::general_number(v);
        FUZZ_CHECK(!g.contains(QLatin1Char(',')) && !g.contains(QLatin1Char(' ')));
        FUZZ_CHECK(px::general_number(px::to_number(g)) == g);
        (void)px::report::receipts_total(v);
        (void)px::report::write_offs_total(v);
        (void)px::report::discrepancy_line(v, v / 3, -v);
    }
    const qsizetype third = text.size() / 3;
    (void)px::report::movement_line(text.left(third), text.mid(third, third), text.mid(2 * third));
    (void)px::report::name_line(text);
    (void)px::report::balance_line(text);
    (void)px::report::account_line(text);
    return 0;
}
