#include "config/ValueEncoding.h"

#include <cstring>

#include "foundation/SafeInteger.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "DecodeEight reads eight characters as one little-endian word"
#endif

namespace tq::pql {

namespace {

constexpr unsigned char FirstChar = 0x21;

inline char ToChar(unsigned bits) { return static_cast<char>(FirstChar + (bits & 0x3Fu)); }

inline unsigned FromChar(char c) { return (static_cast<unsigned char>(c) - FirstChar) & 0x3Fu; }

// Eight characters into six bytes, all eight in one 64-bit word: each character's six bits are
// (c - 0x21) mod 64, which equals ((c mod 64) + 0x1F) mod 64 and so is taken per byte without a
// carry into the next; then neighbouring fields are joined, pairs into twelve bits and those
// into the 24 bits of three bytes. Returns the end of the bytes written.
inline unsigned char* DecodeEight(const char* chars, unsigned char* out) {
    // One load, the first character in the lowest byte (the targets are little-endian).
    std::uint64_t word;
    std::memcpy(&word, chars, sizeof word);
    constexpr std::uint64_t Low6 = 0x3F3F3F3F3F3F3F3Fu;
    const std::uint64_t bits = ((word & Low6) + 0x1F1F1F1F1F1F1F1Fu) & Low6;
    // In each 16-bit field: first character << 6 | second.
    const std::uint64_t pairs = ((bits & 0x003F003F003F003Fu) << 6) | ((bits >> 8) & 0x003F003F003F003Fu);
    // In each 32-bit field: first pair << 12 | second, the bits of three bytes, first byte highest.
    const std::uint64_t groups = ((pairs & 0x00000FFF00000FFFu) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFu);
    const auto first = static_cast<std::uint32_t>(groups), second = static_cast<std::uint32_t>(groups >> 32);
    out[0] = static_cast<unsigned char>(first >> 16);
    out[1] = static_cast<unsigned char>(first >> 8);
    out[2] = static_cast<unsigned char>(first);
    out[3] = static_cast<unsigned char>(second >> 16);
    out[4] = static_cast<unsigned char>(second >> 8);
    out[5] = static_cast<unsigned char>(second);
    return out + 6;
}

}  // namespace

std::uint32_t EncodedValueSize(std::uint32_t byteCount) {
    SafeInteger size(byteCount / 3);
    size.Multiply(4);
    const std::uint32_t rest = byteCount % 3;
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
    return (charCount / 4) * 3 + (rest >= 2 ? rest - 1 : 0);
}

void DecodeValue(const char* chars, std::uint32_t count, unsigned char* out) {
    std::uint32_t i = 0;
    for (; count - i >= 8; i += 8) out = DecodeEight(chars + i, out);
    for (; count - i >= 4; i += 4) {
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
