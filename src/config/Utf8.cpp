#include "config/Utf8.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"
#include "foundation/SafeInteger.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "DecodeUnits reads and writes words in little-endian order"
#endif

namespace tq::pql {

namespace {

using exception::BufferOverflow;
using exception::InvalidArgument;
using exception::InvalidSequence;

constexpr wchar HighFirst = 0xD800, LowFirst = 0xDC00, SurrogateEnd = 0xE000;

inline bool IsHighSurrogate(std::uint32_t u) { return u >= HighFirst && u < LowFirst; }
inline bool IsLowSurrogate(std::uint32_t u) { return u >= LowFirst && u < SurrogateEnd; }
inline bool IsContinuation(unsigned char b) { return (b & 0xC0u) == 0x80u; }

[[noreturn]] void ThrowInvalidSequence() { TQ_THROW(InvalidSequence()); }

static_assert(sizeof(wchar) == 2, "a unit is two bytes");

// Four bytes as four units written to `out`, the first byte in the lowest (the targets are
// little-endian): each pair of bytes is spread into the two 16-bit fields of a 32-bit word.
inline void Widen(std::uint32_t bytes, wchar* out) {
    const std::uint32_t units[2] = {(bytes & 0xFFu) | ((bytes & 0xFF00u) << 8),
                                    ((bytes >> 16) & 0xFFu) | ((bytes >> 8) & 0xFF0000u)};
    std::memcpy(out, units, sizeof units);
}

// Reads the sequence at `p` (which lies before `end`), advances `p` past it and returns its
// code point. Over-long forms, stray continuation bytes, values beyond U+10FFFF and sequences cut
// off by `end` are refused.
std::uint32_t ReadCodePoint(const unsigned char*& p, const unsigned char* end) {
    const unsigned char lead = *p;
    if (lead < 0x80u) {
        ++p;
        return lead;
    }
    std::uint32_t length = 0;
    std::uint32_t cp = 0;
    unsigned char secondMin = 0x80u, secondMax = 0xBFu;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start over-long forms of
    // values below 0x80.
    if (lead < 0xC2u) {
        ThrowInvalidSequence();
    } else if (lead < 0xE0u) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead < 0xF0u) {
        length = 3;
        cp = lead & 0x0Fu;
        // A smaller second byte would give a value below 0x800, which fits two bytes: E0 9F BF
        // would be 0x7FF.
        if (lead == 0xE0u) secondMin = 0xA0u;
    } else if (lead < 0xF5u) {
        length = 4;
        cp = lead & 0x07u;
        // After 0xF0 a second byte below 0x90 would give a value under 0x10000; after 0xF4 one
        // above 0x8F would pass U+10FFFF.
        if (lead == 0xF0u)
            secondMin = 0x90u;
        else if (lead == 0xF4u)
            secondMax = 0x8Fu;
    } else {
        ThrowInvalidSequence();
    }
    // The length test must come first: it keeps p[1] and the loop's reads before `end`.
    if (static_cast<std::uint32_t>(end - p) < length || p[1] < secondMin || p[1] > secondMax) ThrowInvalidSequence();
    for (std::uint32_t i = 1; i < length; ++i) {
        if (!IsContinuation(p[i])) ThrowInvalidSequence();
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    p += length;
    return cp;
}

// Counts the units that the input decodes to, checking every sequence.
std::uint32_t CountUnits(const unsigned char* p, const unsigned char* end) {
    SafeInteger count(0);
    while (p < end) count.Add(ReadCodePoint(p, end) >= 0x10000u ? 2 : 1);
    return count.Value();
}

// Decodes into `out`, which has room for `capacity` units; returns the units stored.
std::uint32_t DecodeUnits(const unsigned char* p, const unsigned char* end, wchar* out, std::uint32_t capacity) {
    std::uint32_t stored = 0;
    while (p < end) {
        // A run of ASCII bytes, the usual text, one unit each.
        const unsigned char* run = p + std::min<std::uint32_t>(static_cast<std::uint32_t>(end - p), capacity - stored);
        // Eight bytes at a time while none of them has its top bit set.
        while (run - p >= 8) {
            std::uint32_t words[2];
            std::memcpy(words, p, sizeof words);
            if (((words[0] | words[1]) & 0x80808080u) != 0) break;
            Widen(words[0], out + stored);
            Widen(words[1], out + stored + 4);
            stored += 8;
            p += 8;
        }
        while (p < run && *p < 0x80u) out[stored++] = *p++;
        if (p == end) break;
        const std::uint32_t cp = ReadCodePoint(p, end);
        const std::uint32_t units = cp >= 0x10000u ? 2 : 1;
        if (capacity - stored < units) TQ_THROW(BufferOverflow());
        if (units == 1) {
            out[stored++] = static_cast<wchar>(cp);
        } else {
            out[stored++] = static_cast<wchar>(HighFirst + ((cp - 0x10000u) >> 10));
            out[stored++] = static_cast<wchar>(LowFirst + ((cp - 0x10000u) & 0x3FFu));
        }
    }
    return stored;
}

// Byte length of the character that starts at `p` (before `end`): 1 to 3 for a single unit,
// 4 for a surrogate pair. Throws InvalidSequence for a lone surrogate.
std::uint32_t EncodedLength(const wchar* p, const wchar* end) {
    const std::uint32_t u = *p;
    if (u < 0x80u) return 1;
    if (u < 0x800u) return 2;
    // A high surrogate that is the last unit fails the `end - p` test before p[1] is read, and is
    // refused on the next line.
    if (IsHighSurrogate(u) && end - p >= 2 && IsLowSurrogate(p[1])) return 4;
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) ThrowInvalidSequence();
    return 3;
}

// `length` must be what EncodedLength returned for the same `p`: a 4 makes this read p[1] as a low
// surrogate without checking it, and `out` needs room for `length` bytes.
void EncodeCharacter(const wchar* p, std::uint32_t length, unsigned char* out) {
    const std::uint32_t u = *p;
    switch (length) {
    case 1: out[0] = static_cast<unsigned char>(u); break;
    case 2:
        out[0] = static_cast<unsigned char>(0xC0u | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80u | (u & 0x3Fu));
        break;
    case 3:
        out[0] = static_cast<unsigned char>(0xE0u | (u >> 12));
        out[1] = static_cast<unsigned char>(0x80u | ((u >> 6) & 0x3Fu));
        out[2] = static_cast<unsigned char>(0x80u | (u & 0x3Fu));
        break;
    default: {
        // Rejoins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        const std::uint32_t cp = 0x10000u + ((u - HighFirst) << 10) + (p[1] - LowFirst);
        out[0] = static_cast<unsigned char>(0xF0u | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80u | ((cp >> 12) & 0x3Fu));
        out[2] = static_cast<unsigned char>(0x80u | ((cp >> 6) & 0x3Fu));
        out[3] = static_cast<unsigned char>(0x80u | (cp & 0x3Fu));
        break;
    }
    }
}

}  // namespace

std::unique_ptr<wchar[]> Utf8ToWide(const char* bytes, std::uint32_t length) {
    if (bytes == nullptr) length = 0;
    const unsigned char* first = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* last = first + length;
    const std::uint32_t count = CountUnits(first, last);
    SafeInteger units(count);
    units.Add(1);
    // Computed for its overflow test alone; the array itself is sized in units.
    SafeInteger byteSize(units.Value());
    byteSize.Multiply(sizeof(wchar));
    std::unique_ptr<wchar[]> result(new wchar[units.Value()]);
    // Both passes apply the same rules to the same bytes, so the counts agree; passing `count` as
    // capacity keeps the last element free for the zero.
    if (DecodeUnits(first, last, result.get(), count) != count) TQ_THROW(BufferOverflow());
    result[count] = 0;
    return result;
}

// With one pass, units decoded before a malformed sequence are already in `out` when the exception
// leaves.
std::uint32_t Utf8ToWide(const char* bytes, std::uint32_t length, wchar* out) {
    if (bytes == nullptr) return 0;
    const unsigned char* first = reinterpret_cast<const unsigned char*>(bytes);
    return DecodeUnits(first, first + length, out, length);
}

std::uint32_t WideToUtf8(const wchar*& source, const wchar* sourceEnd, char* target, char* targetEnd) {
    if (target == nullptr || targetEnd < target) TQ_THROW(InvalidArgument());
    if (source == nullptr) return 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(target);
    const unsigned char* outEnd = reinterpret_cast<const unsigned char*>(targetEnd);
    while (source < sourceEnd) {
        const std::uint32_t length = EncodedLength(source, sourceEnd);
        // A character that does not fit whole is not started; leaving `source` short of its end is
        // what triggers the BufferOverflow below.
        if (static_cast<std::uint32_t>(outEnd - out) < length) break;
        EncodeCharacter(source, length, out);
        out += length;
        source += length == 4 ? 2 : 1;
    }
    const std::uint32_t written = static_cast<std::uint32_t>(out - reinterpret_cast<unsigned char*>(target));
    if (source < sourceEnd) TQ_THROW(BufferOverflow());
    return written;
}

// Steps through the units as WideToUtf8 does, so the result is exactly the room that function
// needs.
std::uint32_t Utf8Size(const wchar* first, const wchar* last) {
    SafeInteger size(0);
    while (first < last) {
        const std::uint32_t length = EncodedLength(first, last);
        size.Add(length);
        first += length == 4 ? 2 : 1;
    }
    return size.Value();
}

}  // namespace tq::pql
