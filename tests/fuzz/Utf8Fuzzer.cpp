// UTF-8 and UTF-16 conversion. Valid text made from the input (code points other than 0 and
// the surrogates) converts both ways to exactly its standard encodings; any bytes decode or
// are refused with InvalidSequence, and what decodes (without lone surrogates) encodes to
// bytes that decode to the same units; any units encode or are refused, within the area given.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "TextHelpers.h"
#include "config/Utf8.h"
#include "foundation/Exceptions.h"

namespace {

using qv::fuzz::Require;
using qv::test::AppendUtf8;
using tq::pql::wchar;
using tq::pql::exception::BufferOverflow;
using tq::pql::exception::InvalidSequence;

// The standard UTF-16 encoding of one code point.
void AppendUtf16(std::uint32_t c, std::vector<wchar>& out) {
    if (c < 0x10000) {
        out.push_back(static_cast<wchar>(c));
    } else {
        out.push_back(static_cast<wchar>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<wchar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

// Units of a decoded array up to its terminator.
std::vector<wchar> UnitsOf(const wchar* units) {
    std::vector<wchar> out;
    for (const wchar* p = units; *p != 0; ++p) out.push_back(*p);
    return out;
}

// WideToUtf8 of the whole range into an area of exactly the size Utf8Size gives.
std::string Encoded(const std::vector<wchar>& units) {
    const wchar* first = units.data();
    const wchar* last = first + units.size();
    const std::uint32_t size = tq::pql::Utf8Size(first, last);
    std::string out(size, '\0');
    const wchar* source = first;
    const std::uint32_t written = tq::pql::WideToUtf8(source, last, out.data(), out.data() + size);
    Require(written == size, "WideToUtf8 writes the bytes Utf8Size counts");
    Require(source == last, "WideToUtf8 consumes every unit");
    return out;
}

bool HasLoneSurrogate(const std::vector<wchar>& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const wchar u = units[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            return true;
        }
    }
    return false;
}

// Three input bytes make one code point of the valid range (never 0, never a surrogate).
void CheckValidText(const std::uint8_t* data, std::size_t size) {
    std::string utf8;
    std::vector<wchar> utf16;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        std::uint32_t c = (static_cast<std::uint32_t>(data[i]) << 16 | data[i + 1] << 8 | data[i + 2]) % 0x110000;
        // Small code points are the common ones: the top bits pick a narrower range.
        if ((data[i] & 0xC0) == 0) c &= 0x7F;
        if (c == 0 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        AppendUtf8(c, utf8);
        AppendUtf16(c, utf16);
    }
    Require(Encoded(utf16) == utf8, "valid UTF-16 encodes to its standard UTF-8");
    const std::unique_ptr<wchar[]> decoded = tq::pql::Utf8ToWide(utf8.data(), static_cast<std::uint32_t>(utf8.size()));
    Require(UnitsOf(decoded.get()) == utf16, "valid UTF-8 decodes to its standard UTF-16");

    // An area one byte short keeps the bytes that fitted and reports the overflow.
    if (!utf8.empty()) {
        std::string area(utf8.size() - 1, '\0');
        const wchar* source = utf16.data();
        try {
            tq::pql::WideToUtf8(source, utf16.data() + utf16.size(), area.data(), area.data() + area.size());
            Require(false, "a short area overflows");
        } catch (const BufferOverflow&) {
            const std::size_t kept = static_cast<std::size_t>(source - utf16.data());
            const std::string prefix =
                Encoded(std::vector<wchar>(utf16.cbegin(), utf16.cbegin() + (source - utf16.data())));
            Require(kept < utf16.size() && area.compare(0, prefix.size(), prefix) == 0,
                    "the units before the overflow stay written");
        }
    }
}

// Any bytes up to the first zero byte (the decoded array ends at its first zero unit).
void CheckAnyBytes(const std::uint8_t* data, std::size_t size) {
    std::size_t length = 0;
    while (length < size && data[length] != 0) ++length;
    std::vector<wchar> units;
    try {
        const std::unique_ptr<wchar[]> decoded =
            tq::pql::Utf8ToWide(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(length));
        units = UnitsOf(decoded.get());
    } catch (const InvalidSequence&) {
        return;
    }
    if (HasLoneSurrogate(units)) return;
    const std::string again = Encoded(units);
    const std::unique_ptr<wchar[]> redecoded =
        tq::pql::Utf8ToWide(again.data(), static_cast<std::uint32_t>(again.size()));
    Require(UnitsOf(redecoded.get()) == units, "decoded text encodes to bytes that decode to it");
    // Without three-byte surrogate sequences (read as single units) the decoder takes only
    // standard forms, so the bytes come back exactly.
    bool surrogateForms = false;
    for (std::size_t i = 0; i + 1 < length; ++i)
        surrogateForms = surrogateForms || (data[i] == 0xED && data[i + 1] >= 0xA0);
    Require(surrogateForms || again == std::string(reinterpret_cast<const char*>(data), length),
            "standard UTF-8 encodes back to the same bytes");
}

// Any units: encoded, or refused for a lone surrogate.
void CheckAnyUnits(const std::uint8_t* data, std::size_t size) {
    std::vector<wchar> units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar>(data[i] | data[i + 1] << 8));
    std::string encoded;
    try {
        encoded = Encoded(units);
    } catch (const InvalidSequence&) {
        Require(HasLoneSurrogate(units), "only a lone surrogate is refused");
        return;
    }
    Require(!HasLoneSurrogate(units), "a lone surrogate is refused");
    std::vector<wchar> withoutZeros;
    for (wchar u : units) {
        if (u == 0) break;
        withoutZeros.push_back(u);
    }
    const std::string head = Encoded(withoutZeros);
    const std::unique_ptr<wchar[]> decoded = tq::pql::Utf8ToWide(head.data(), static_cast<std::uint32_t>(head.size()));
    Require(UnitsOf(decoded.get()) == withoutZeros, "encoded units decode to themselves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qv::fuzz::TaskMemoryBalance balance;
    CheckValidText(data, size);
    CheckAnyBytes(data, size);
    CheckAnyUnits(data, size);
    return 0;
}
