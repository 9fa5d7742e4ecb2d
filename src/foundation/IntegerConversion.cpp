// IntegerToString and StringToInteger.
#include "foundation/IntegerConversion.h"

#include <cctype>
#include <limits>

#include "foundation/Exceptions.h"

namespace tq::pql::osdep {

namespace {

const char Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool RadixInRange(std::uint32_t radix) { return radix >= 2 && radix <= 36; }

// ---- StringToInteger steps -----------------------------------------------------------------

// Where the digits start and whether a minus sign came before them.
struct Prefix {
    std::uint32_t index;
    bool minus;
};

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

Prefix ReadPrefix(const char* text, std::uint32_t length, std::uint32_t radix, bool strict) {
    Prefix prefix{0, false};
    std::uint32_t& i = prefix.index;
    if (!strict) {
        while (i < length && IsSpace(text[i])) {
            ++i;
        }
    }
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        prefix.minus = text[i] == '-';
        ++i;
    }
    if (radix == 16 && length - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    return prefix;
}

// Value of a unit as a digit; 36 or more for a unit that is no letter or digit.
std::uint32_t DigitValue(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
        return static_cast<std::uint32_t>(u - '0');
    }
    if (!std::isalnum(u)) {
        return 36;
    }
    return static_cast<std::uint32_t>(std::toupper(u) - 55);
}

// Accumulates the digits from `index` on into a value of at most `maximum`. Returns the index of
// the unit that ended the number (length when none did).
std::uint32_t ReadDigits(const char* text, std::uint32_t length, std::uint32_t index, std::uint32_t radix,
                         std::uint32_t maximum, std::uint32_t& result) {
    result = 0;
    for (; index < length; ++index) {
        const std::uint32_t value = DigitValue(text[index]);
        if (value >= radix) {
            break;
        }
        if (result > maximum / radix) {
            TQ_THROW(exception::UnableToConvert());
        }
        result *= radix;
        if (value > maximum - result) {
            TQ_THROW(exception::UnableToConvert());
        }
        result += value;
    }
    return index;
}

// Steps 1 to 5 shared by every variant: the magnitude and the minus flag.
std::uint32_t ReadMagnitude(const char* text, std::uint32_t length, std::uint32_t radix, bool strict,
                            std::uint32_t maximum, bool& minus) {
    if (!RadixInRange(radix)) {
        TQ_THROW(exception::UnableToConvert());
    }
    if (text == nullptr) {
        length = 0;
    }
    const Prefix prefix = ReadPrefix(text, length, radix, strict);
    minus = prefix.minus && radix == 10;
    if (prefix.index == length) {
        if (strict) {
            TQ_THROW(exception::UnableToConvert());
        }
        return 0;
    }
    std::uint32_t result = 0;
    const std::uint32_t stop = ReadDigits(text, length, prefix.index, radix, maximum, result);
    if (stop != length && strict) {
        TQ_THROW(exception::UnableToConvert());
    }
    return result;
}

template <class R>
R ToResult(std::uint32_t magnitude, bool minus) {
    if constexpr (std::is_signed_v<R>) {
        // Negated modulo 2^32, then the sign must match the minus flag; -0 reads as 0.
        const std::uint32_t pattern = minus ? 0u - magnitude : magnitude;
        const bool negative = (pattern & 0x80000000u) != 0;
        if (negative != minus && magnitude != 0) {
            TQ_THROW(exception::UnableToConvert());
        }
        return static_cast<R>(pattern);
    } else {
        return static_cast<R>(minus ? 0u - magnitude : magnitude);
    }
}

}  // namespace

// ---- IntegerToString -----------------------------------------------------------------------

StringBase<wchar> IntegerToString(std::uint32_t value, std::uint32_t radix) {
    if (!RadixInRange(radix)) {
        TQ_THROW(exception::UnableToConvert());
    }
    wchar digits[33] = {};
    std::uint32_t first = 32;
    do {
        digits[--first] = static_cast<wchar>(Digits[value % radix]);
        value /= radix;
    } while (value != 0);
    return StringBase<wchar>(digits + first, 32 - first);
}

StringBase<wchar> IntegerToString(std::int32_t value, std::uint32_t radix) {
    const auto pattern = static_cast<std::uint32_t>(value);
    if (value >= 0 || radix != 10) {
        return IntegerToString(pattern, radix);
    }
    const StringBase<wchar> magnitude = IntegerToString(0u - pattern, radix);
    StringBase<wchar> text(1, static_cast<wchar>('-'));
    return text + magnitude;
}

// ---- StringToInteger -----------------------------------------------------------------------

template <class R>
R StringToInteger(const char* text, std::uint32_t length, std::uint32_t radix, bool strict) {
    // The signed variant reads magnitudes up to 2^31, which the sign test then limits.
    const std::uint32_t maximum =
        std::is_signed_v<R> ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::numeric_limits<R>::max());
    bool minus = false;
    const std::uint32_t magnitude = ReadMagnitude(text, length, radix, strict, maximum, minus);
    return ToResult<R>(magnitude, minus);
}

template std::uint8_t StringToInteger<std::uint8_t>(const char*, std::uint32_t, std::uint32_t, bool);
template std::uint16_t StringToInteger<std::uint16_t>(const char*, std::uint32_t, std::uint32_t, bool);
template std::uint32_t StringToInteger<std::uint32_t>(const char*, std::uint32_t, std::uint32_t, bool);
template std::int32_t StringToInteger<std::int32_t>(const char*, std::uint32_t, std::uint32_t, bool);

}  // namespace tq::pql::osdep
