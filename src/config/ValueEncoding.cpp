#include "config/ValueEncoding.h"

#include <cstdint>
#include <cstring>

#include "foundation/SafeInteger.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "DecodeFour reads four characters as one little-endian word"
#endif

namespace tq::pql {

namespace {

constexpr unsigned char FirstChar = 0x21;

inline char ToChar(unsigned bits) { return static_cast<char>(FirstChar + (bits & 0x3Fu)); }

// The mask gives every character a value, so decoding refuses nothing: 0x61 reads as 0, just as
// 0x21 does.
inline unsigned FromChar(char c) { return (static_cast<unsigned char>(c) - FirstChar) & 0x3Fu; }

// Four characters into three bytes, all four in one 32-bit word: each character's six bits are
// (c - 0x21) mod 64, which equals ((c mod 64) + 0x1F) mod 64 and so is taken per byte without a
// carry into the next; then the neighbouring fields are joined into twelve bits each, and those
// into the 24 bits of the three bytes, first byte highest.
inline void DecodeFour(const char* chars, unsigned char* out) {
    // One load, the first character in the lowest byte (the targets are little-endian).
    std::uint32_t word;
    std::memcpy(&word, chars, sizeof word);
    const std::uint32_t bits = ((word & 0x3F3F3F3Fu) + 0x1F1F1F1Fu) & 0x3F3F3F3Fu;
    const std::uint32_t pairs = ((bits & 0x003F003Fu) << 6) | ((bits >> 8) & 0x003F003Fu);
    const std::uint32_t group = ((pairs & 0x0FFFu) << 12) | (pairs >> 16);
    out[0] = static_cast<unsigned char>(group >> 16);
    out[1] = static_cast<unsigned char>(group >> 8);
    out[2] = static_cast<unsigned char>(group);
}

#if UINTPTR_MAX > 0xFFFFFFFFu
// Eight characters into six bytes on a 64-bit target, as DecodeFour does four in each 32-bit
// half of one 64-bit word (on i686 the 64-bit operations cost more than two DecodeFour).
inline void DecodeEight(const char* chars, unsigned char* out) {
    std::uint64_t word;
    std::memcpy(&word, chars, sizeof word);
    const std::uint64_t bits = ((word & 0x3F3F3F3F3F3F3F3Fu) + 0x1F1F1F1F1F1F1F1Fu) & 0x3F3F3F3F3F3F3F3Fu;
    const std::uint64_t pairs = ((bits & 0x003F003F003F003Fu) << 6) | ((bits >> 8) & 0x003F003F003F003Fu);
    const std::uint64_t groups = ((pairs & 0x00000FFF00000FFFu) << 12) | ((pairs >> 16) & 0x00000FFF00000FFFu);
    // Each group's 24 bits, first byte highest, into memory order: the first group's three
    // bytes, then the second's.
    const std::uint32_t first = __builtin_bswap32(static_cast<std::uint32_t>(groups)) >> 8;
    const std::uint32_t second = __builtin_bswap32(static_cast<std::uint32_t>(groups >> 32)) >> 8;
    const std::uint32_t low = first | (second << 24);
    const auto high = static_cast<std::uint16_t>(second >> 8);
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
}
#endif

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
#if UINTPTR_MAX > 0xFFFFFFFFu
    for (; count - i >= 8; i += 8, out += 6) DecodeEight(chars + i, out);
#endif
    for (; count - i >= 4; i += 4, out += 3) DecodeFour(chars + i, out);
    const std::uint32_t rest = count - i;
    if (rest >= 2) *out++ = static_cast<unsigned char>((FromChar(chars[i]) << 2) | (FromChar(chars[i + 1]) >> 4));
    if (rest == 3) *out++ = static_cast<unsigned char>((FromChar(chars[i + 1]) << 4) | (FromChar(chars[i + 2]) >> 2));
}

}  // namespace tq::pql
