// Text form of a forced variable's value bytes inside a Variable element: every group of three
// bytes becomes four characters of six bits each, offset by 0x21 ('!' to '`'), most significant
// bits first; a last group of one or two bytes gives two or three characters; no padding.
#pragma once

#include <cstdint>

namespace tq::pql {

// Number of characters that `byteCount` bytes encode to. Throws OutOfRange if it exceeds 32 bits.
std::uint32_t EncodedValueSize(std::uint32_t byteCount);

// Writes the EncodedValueSize(count) characters of `bytes` to `out` (no terminator).
void EncodeValue(const unsigned char* bytes, std::uint32_t count, char* out);

// Number of bytes that `charCount` characters decode to; a lone character left over at the end
// gives no byte.
std::uint32_t DecodedValueSize(std::uint32_t charCount);

// Writes the DecodedValueSize(count) bytes of `chars` to `out`. Characters are not validated:
// each one contributes the low six bits of its code minus 0x21.
void DecodeValue(const char* chars, std::uint32_t count, unsigned char* out);

}  // namespace tq::pql
