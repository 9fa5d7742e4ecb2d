// Integers written as UTF-16 digits and read from narrow text, in any radix from 2 to 36.
// Digits are "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; output uses upper case, input either.
// Failures throw exception::UnableToConvert; the caller's data stays unchanged.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// The value's digits, most significant first, no sign, no leading zeros (0 gives "0").
// Radix outside 2..36 throws UnableToConvert.
StringBase<wchar> IntegerToString(std::uint32_t value, std::uint32_t radix);
// Radix 10 and a negative value: "-" and the digits of the magnitude. Otherwise the unsigned
// form of the value's 32-bit pattern (-1 in radix 16 is "FFFFFFFF").
StringBase<wchar> IntegerToString(std::int32_t value, std::uint32_t radix);
// The same for the 32-bit long types of the system headers (DWORD, LONG), so that they pick
// the form of their signedness.
inline StringBase<wchar> IntegerToString(unsigned long value, std::uint32_t radix) {
    return IntegerToString(static_cast<std::uint32_t>(value), radix);
}
inline StringBase<wchar> IntegerToString(long value, std::uint32_t radix) {
    return IntegerToString(static_cast<std::int32_t>(value), radix);
}

// Reads an integer of type R from the `length` units at `text`.
//
// R is one of std::uint8_t, std::uint16_t, std::uint32_t (a minus sign negates the result
// modulo the width) and std::int32_t (the negated value must keep its sign:
// -2147483648..2147483647). The variants the library uses:
//   StringToInteger<std::uint8_t>(p, n, 10, true)     IPv4 address parts
//   StringToInteger<std::uint16_t>(p, n, 16, true)    IPv6 address groups
//   StringToInteger<std::uint32_t>(p, n, 10, true)    IPv6 zone numbers
//   StringToInteger<std::uint32_t>(p, n, 10, false)   document values
//   StringToInteger<std::int32_t>(p, n, 10, false)    document values
//
// Strict: the whole text must be an optional sign, for radix 16 an optional "0x"/"0X" (only
// when more than two units remain), and at least one digit. Lenient: leading white space is
// skipped, the number ends at the first unit that is no digit of the radix, and no digit at all
// gives 0. A minus sign affects the result only in radix 10. "-0" reads as 0 in every variant.
// Radix outside 2..36, a value too large for R, or (strict) a text that is not a number throws
// UnableToConvert.
template <class R>
R StringToInteger(const char* text, std::uint32_t length, std::uint32_t radix, bool strict);

template <class R>
R StringToInteger(const StringBase<char>& text, std::uint32_t radix, bool strict) {
    return StringToInteger<R>(text.CStr(), text.Size(), radix, strict);
}

extern template std::uint8_t StringToInteger<std::uint8_t>(const char*, std::uint32_t, std::uint32_t, bool);
extern template std::uint16_t StringToInteger<std::uint16_t>(const char*, std::uint32_t, std::uint32_t, bool);
extern template std::uint32_t StringToInteger<std::uint32_t>(const char*, std::uint32_t, std::uint32_t, bool);
extern template std::int32_t StringToInteger<std::int32_t>(const char*, std::uint32_t, std::uint32_t, bool);

}  // namespace tq::pql::osdep
