// Windows-1251 decoding and encoding: every byte string decodes and encodes back to
// itself; any UTF-16 text either encodes to one byte per unit that decodes back to it,
// or is refused with EncodingError.
#include <QString>
#include <cstdint>
#include <cstring>

#include "core/mysql.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const QString decoded = px::from_cp1251(bytes, size);
    FUZZ_CHECK(size_t(decoded.size()) == size);
    const QByteArray back = px::to_cp1251(decoded);
    FUZZ_CHECK(size_t(back.size()) == size && std::memcmp(back.constData(), bytes, size) == 0);

    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const QString text = QString::fromStdU16String(units);
    try {
        const QByteArray enc = px::to_cp1251(text);
        FUZZ_CHECK(enc.size() == text.size());
        FUZZ_CHECK(px::from_cp1251(enc) == text);
    } catch (const px::EncodingError& e) {
        FUZZ_CHECK(std::strlen(e.what()) > 0);
    }
    return 0;
}
