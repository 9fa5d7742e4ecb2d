// Conversion between 8-bit text in a Windows code page and UTF-16 text.
//
// A code page is named by a short text: "" (the system ANSI code page), "US-ASCII" (20127) or
// "cp932" (932), compared byte for byte; a null name counts as "". Any other name throws
// exception::InvalidLocale, even for empty input. All operations work on counted ranges
// first..last and neither read nor write a terminator. Characters that the target code page
// cannot represent become its default character; a conversion that the system refuses throws
// osdep::WinError.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"

namespace tq::pql::osdep {

// The numeric code page of a name.
std::uint32_t CodePageIdOf(const char* name);

// Number of wchar units the conversion produces (0 for an empty range, without a system call).
std::uint32_t AnsiToWide(const char* first, const char* last, const char* codePage);
// Converts into out..outEnd (the capacity is outEnd - out on entry); sets outEnd to one past
// the last unit written and returns their number.
std::uint32_t AnsiToWide(const char* first, const char* last, const char* codePage, wchar* out, wchar*& outEnd);

// Number of bytes the conversion produces.
std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage);
// Converts into out..outEnd; sets outEnd and returns the number of bytes written.
std::uint32_t WideToAnsi(const wchar* first, const wchar* last, const char* codePage, char* out, char*& outEnd);

// The text in the system ANSI code page, for names that decide an identity (which host a target
// names): true only when every character has an exact counterpart there. The system is asked not
// to map a character to a look-alike (a fullwidth digit to an ASCII digit), which would let a
// name stand for another. False leaves `out` empty.
bool WideToAnsiExact(const StringBase<wchar>& text, StringBase<char>& out);

}  // namespace tq::pql::osdep
