/*
 * Encodes bytes as printable characters from 0x21 to 0x60, three bytes to four characters of six
 * bits each, and decodes them again. EncodedValueSize and DecodedValueSize give the exact output
 * length; EncodeValue and DecodeValue check no capacity and write no terminator, so `out` must
 * have that room beforehand.
 */
#include "config/ValueEncoding.h"

#include "foundation/SafeInteger.h"

namespace tq::pql {

namespace {

constexpr unsigned char FirstChar = 0x21;

inline char ToChar(unsigned bits) { return static_cast<char>(FirstChar + (bits & 0x3Fu)); }

// The mask gives every character a value, so decoding refuses nothing: 0x61 reads as 0, just as
// 0x21 does.
inline unsigned FromChar(char c) { return (static_cast<unsigned char>(c) - FirstChar) & 0x3Fu; }

}  // namespace

std::uint32_t EncodedValueSize(std::uint32_t byteCount) {
    SafeInteger size(byteCount / 3);
    size.Multiply(4);
    const std::uint32_t rest = byteCount % 3;
    // One or two left-over bytes take two or three characters: 5 bytes need 4 + 3 = 7.
    if (rest != 0) size.Add(rest + 1);
    return size.Value();
}

void EncodeValue(const unsigned char* bytes, std::uint32_t count, char* out) {
    std::uint32_t i = 0;
    for (; count - i >= 3; i += 3) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        *out++ = ToChar(b0 >> 2);
        *out++ = ToChar(((b0 & 0x03u) << 4) | (b1 >> 4));
        *out++ = ToChar(((b1 & 0x0Fu) << 2) | (b2 >> 6));
        *out++ = ToChar(b2);
    }
    if (count - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        *out++ = ToChar(b0 >> 2);
        *out++ = ToChar(((b0 & 0x03u) << 4) | (b1 >> 4));
        *out++ = ToChar((b1 & 0x0Fu) << 2);
    } else if (count - i == 1) {
        const unsigned b0 = bytes[i];
        *out++ = ToChar(b0 >> 2);
        *out++ = ToChar((b0 & 0x03u) << 4);
    }
}

std::uint32_t DecodedValueSize(std::uint32_t charCount) {
    const std::uint32_t rest = charCount % 4;
    // A single left-over character holds only six bits and yields no byte; 7 characters give 3 + 2
    // = 5 bytes.
    return (charCount / 4) * 3 + (rest >= 2 ? rest - 1 : 0);
}

void DecodeValue(const char* chars, std::uint32_t count, unsigned char* out) {
    std::uint32_t i = 0;
    for (; count - i >= 4; i += 4) {
        // The casts below drop the high bits of c1 and c2 that the preceding byte has already
        // taken.
        const unsigned c0 = FromChar(chars[i]), c1 = FromChar(chars[i + 1]);
        const unsigned c2 = FromChar(chars[i + 2]), c3 = FromChar(chars[i + 3]);
        *out++ = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
        *out++ = static_cast<unsigned char>((c1 << 4) | (c2 >> 2));
        *out++ = static_cast<unsigned char>((c2 << 6) | c3);
    }
    const std::uint32_t rest = count - i;
    if (rest >= 2) *out++ = static_cast<unsigned char>((FromChar(chars[i]) << 2) | (FromChar(chars[i + 1]) >> 4));
    if (rest == 3) *out++ = static_cast<unsigned char>((FromChar(chars[i + 1]) << 4) | (FromChar(chars[i + 2]) >> 2));
}

}  // namespace tq::pql
