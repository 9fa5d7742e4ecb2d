// Conversion between UTF-8 bytes and UTF-16 units.
//
// Characters of the Basic Multilingual Plane map one unit to one sequence of one to three bytes.
// A character beyond U+FFFF is one four-byte sequence in UTF-8 and a surrogate pair in UTF-16.
// A surrogate unit without its partner cannot be written as UTF-8 and is refused; a three-byte
// sequence holding a surrogate value is read back as that single unit.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/StringBase.h"

namespace tq::pql {

// Decodes `length` bytes of UTF-8 (no terminator needed) into a new zero-terminated array of
// units. A null `bytes` gives an array holding only the zero unit.
// Throws InvalidSequence for malformed input (also a sequence cut off by `length`), OutOfRange if
// the size arithmetic overflows, std::bad_alloc when memory runs out.
std::unique_ptr<wchar[]> Utf8ToWide(const char* bytes, std::uint32_t length);

// The same into `out`, which has room for `length` units (UTF-8 never takes fewer bytes than
// units); returns the number of units written, without terminator. Throws as Utf8ToWide.
std::uint32_t Utf8ToWide(const char* bytes, std::uint32_t length, wchar* out);

// Encodes the units from `source` up to `sourceEnd` into the byte area `target`..`targetEnd` and
// returns the number of bytes written; `source` is advanced past the units converted.
// Throws InvalidArgument for a null target or a target end before the target, InvalidSequence for
// a lone surrogate unit (nothing of that unit is written), and BufferOverflow when the area is too
// small (the bytes that fitted stay written). A null `source` writes nothing.
std::uint32_t WideToUtf8(const wchar*& source, const wchar* sourceEnd, char* target, char* targetEnd);

// Number of UTF-8 bytes that the units `first`..`last` encode to, by the rules of WideToUtf8.
// Throws InvalidSequence for a lone surrogate unit and OutOfRange if the count exceeds 32 bits.
std::uint32_t Utf8Size(const wchar* first, const wchar* last);

}  // namespace tq::pql
