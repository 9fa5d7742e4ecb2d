// Integer conversion. Any text in every variant converts or throws UnableToConvert; a strict
// decimal reading gives what the rules give (sign, digits, range of the type, a minus sign
// negating modulo the width of unsigned types); a strict reading that succeeds reads the same
// leniently, also after leading blanks; and every value written in any radix reads back.
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "FuzzCheck.h"
#include "foundation/Exceptions.h"
#include "foundation/IntegerConversion.h"

namespace {

using qv::fuzz::Require;
using tq::pql::StringBase;
using tq::pql::wchar;
using tq::pql::exception::UnableToConvert;
using tq::pql::osdep::IntegerToString;
using tq::pql::osdep::StringToInteger;

// Tests reading and writing of integers against each other and against a separate model of the
// decimal rules. The input supplies a radix, a 32-bit value and a text: CheckText reads the text
// as four integer types, and CheckRoundTrips writes the value and reads it back. Every read goes
// through TryRead, which turns UnableToConvert into false so that refusals can be compared like
// results; another exception would escape and end the run.
template <class R>
bool TryRead(const std::string& text, std::uint32_t radix, bool strict, R& value) {
    try {
        value = StringToInteger<R>(text.data(), static_cast<std::uint32_t>(text.size()), radix, strict);
        return true;
    } catch (const UnableToConvert&) {
        return false;
    }
}

// The strict decimal rules: false when the text is no number of R.
template <class R>
bool ExpectedDecimal(const std::string& text, R& value) {
    std::size_t i = 0;
    bool minus = false;
    // Takes one sign at most and steps past it, so in "+-5" the minus is met as a non-digit and
    // refused.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
    // Refuses the empty text and a sign with no digits after it.
    if (i == text.size()) return false;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Tested after each digit, which keeps magnitude small enough that the next multiplication
        // by 10 cannot overflow 64 bits, however long the text is.
        if (magnitude > 0x100000000ull) return false;
    }
    if constexpr (std::is_signed_v<R>) {
        // The negative side reaches one further: -2147483648 is taken, 2147483648 is not. The
        // negation is done in 64 bits because that magnitude does not fit 32 signed bits.
        if (magnitude > (minus ? 0x80000000ull : 0x7FFFFFFFull)) return false;
        value = static_cast<R>(minus ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
    } else {
        // The limit applies to the magnitude before the sign. For 8 bits "-1" gives 255 and "-255"
        // gives 1, while "-256" is refused.
        if (magnitude > std::numeric_limits<R>::max()) return false;
        value = static_cast<R>(minus ? 0 - magnitude : magnitude);
    }
    return true;
}

template <class R>
void CheckText(const std::string& text, std::uint32_t radix) {
    R strict = 0;
    const bool strictRead = TryRead(text, radix, true, strict);
    R lenient = 0;
    const bool lenientRead = TryRead(text, radix, false, lenient);
    if (radix == 10) {
        R expected = 0;
        const bool number = ExpectedDecimal(text, expected);
        Require(strictRead == number, "a strict decimal reading takes exactly the numbers of the type");
        Require(!number || strict == expected, "a strict decimal reading gives the number");
    }
    // A text refused strictly may still be read leniently or not; nothing is required of it.
    if (!strictRead) return;
    Require(radix >= 2 && radix <= 36, "only radixes 2 to 36 read");
    Require(lenientRead && lenient == strict, "a strict number reads the same leniently");
    R blanked = 0;
    Require(TryRead(" \t\n" + text, radix, false, blanked) && blanked == strict,
            "leading blanks are skipped leniently");
}

std::string Narrow(const StringBase<wchar>& text) {
    std::string out;
    for (std::uint32_t i = 0; i < text.Size(); ++i) {
        Require(text[i] < 0x80, "digits are ASCII");
        out += static_cast<char>(text[i]);
    }
    return out;
}

template <class R>
void CheckWritten(std::uint32_t value, std::uint32_t radix) {
    // The text is always written from the full 32 bits, so 300 in radix 16 is "12C" and must be
    // refused when read as 8 bits.
    const bool fits = value <= std::numeric_limits<R>::max();
    const std::string text = Narrow(IntegerToString(value, radix));
    Require(!text.empty() && (text == "0" || text[0] != '0'), "digits have no leading zero");
    for (char c : text) {
        Require((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'), "digits are upper case");
    }
    R back = 0;
    Require(TryRead(text, radix, true, back) == fits, "a written value reads back when the type holds it");
    Require(!fits || back == value, "a written value reads back as itself");
}

void CheckRoundTrips(std::uint32_t value, std::uint32_t radix) {
    if (radix < 2 || radix > 36) {
        bool refused = false;
        try {
            IntegerToString(value, radix);
        } catch (const UnableToConvert&) {
            refused = true;
        }
        Require(refused, "radixes outside 2 to 36 are refused");
        return;
    }
    CheckWritten<std::uint32_t>(value, radix);
    CheckWritten<std::uint16_t>(value, radix);
    CheckWritten<std::uint8_t>(value, radix);
    // Values from 0x80000000 up become negative, so 0xFFFFFFFF is written as "-1". This check uses
    // radix 10 whatever radix the input chose.
    const auto signedValue = static_cast<std::int32_t>(value);
    std::int32_t back = 0;
    const std::string text = Narrow(IntegerToString(signedValue, 10));
    Require(TryRead(text, 10, true, back) && back == signedValue, "a signed decimal reads back as itself");
}

}  // namespace

// Input: a radix byte, four value bytes, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const qv::fuzz::TaskMemoryBalance balance;
    // Mostly the radixes that are used, sometimes any radix at all.
    const std::uint32_t radixes[] = {10, 16, 10, 16, 2, 8, 36};
    // Bytes from 0xF0 up give 30 to 45, on both sides of the upper limit: 0xF6 gives 36, the last
    // radix accepted, and 0xF7 gives 37, which must be refused.
    const std::uint32_t radix = data[0] < 0xF0 ? radixes[data[0] % 7] : data[0] - 0xF0u + 30u;
    // Lowest byte first: 10 27 00 00 is 10000. The top byte is made unsigned before the shift, as
    // 0x80 or more shifted by 24 would not fit a signed int.
    const std::uint32_t value = data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
    CheckText<std::uint8_t>(text, radix);
    CheckText<std::uint16_t>(text, radix);
    CheckText<std::uint32_t>(text, radix);
    CheckText<std::int32_t>(text, radix);
    CheckRoundTrips(value, radix);
    return 0;
}
