#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "config/Crc32.h"
#include "config/ValueEncoding.h"
#include "foundation/Exceptions.h"

namespace {

using namespace tq::pql;

std::string EncodeText(const std::string& bytes) {
    std::string text(EncodedValueSize(static_cast<std::uint32_t>(bytes.size())), '\0');
    EncodeValue(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                &text[0]);
    return text;
}

std::string DecodeText(const std::string& text) {
    std::string bytes(DecodedValueSize(static_cast<std::uint32_t>(text.size())), '\0');
    DecodeValue(text.data(), static_cast<std::uint32_t>(text.size()), reinterpret_cast<unsigned char*>(&bytes[0]));
    return bytes;
}

struct Case {
    std::string bytes;
    std::string text;
};

const Case Cases[] = {
    {"", ""},
    {"a", "91"},
    {"abc", "97*D"},
    {"abcd", "97*D:!"},
    {std::string("\x14\x00\x3E\x80", 4), "&!!_A!"},
    {std::string("\xFF\xFF\xFF", 3), "````"},
    {std::string("\x00\x00\x00", 3), "!!!!"},
    {std::string("\xFF\xFF", 2), "``]"},
};

TEST(ValueEncoding, EncodesAndDecodesTheTable) {
    for (const Case& c : Cases) {
        EXPECT_EQ(EncodeText(c.bytes), c.text);
        EXPECT_EQ(DecodeText(c.text), c.bytes) << c.text;
    }
}

TEST(ValueEncoding, SizesFollowTheGrouping) {
    const std::uint32_t encoded[][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, 8}, {3000, 4000}};
    for (const auto& row : encoded) EXPECT_EQ(EncodedValueSize(row[0]), row[1]) << row[0];
    // A lone character at the end gives no byte.
    const std::uint32_t decoded[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 5}};
    for (const auto& row : decoded) EXPECT_EQ(DecodedValueSize(row[0]), row[1]) << row[0];
    EXPECT_EQ(DecodeText("97*D:"), "abc");
    EXPECT_THROW(EncodedValueSize(0xFFFFFFFFu), exception::OutOfRange);
}

TEST(ValueEncoding, DecodingKeepsTheLowSixBitsOfAnyCharacter) {
    // 'a' is 0x61, 0x40 above 0x21; its low six bits are 0, like '!'.
    EXPECT_EQ(DecodeText("aaaa"), DecodeText("!!!!"));
    EXPECT_EQ(DecodeText(" "), "");
}

// Every character, at every place of one whole group and of two (which are decoded together),
// contributes the low six bits of its code minus 0x21, whatever its neighbours: characters below
// '!' and above 0xE0 included.
TEST(ValueEncoding, EveryCharacterDecodesAtEveryPlaceOfAGroup) {
    for (const std::string neighbours : {"\x7F!\xFF ", "\x7F!\xFF `\x80\x20\xE1"}) {
        for (int c = 0; c < 256; ++c) {
            for (std::size_t place = 0; place < neighbours.size(); ++place) {
                std::string text = neighbours;
                text[place] = static_cast<char>(c);
                std::string expected;
                for (std::size_t g = 0; g < text.size(); g += 4) {
                    unsigned sixes[4];
                    for (int i = 0; i < 4; ++i) sixes[i] = (static_cast<unsigned char>(text[g + i]) - 0x21u) & 0x3Fu;
                    expected += {static_cast<char>((sixes[0] << 2) | (sixes[1] >> 4)),
                                 static_cast<char>((sixes[1] << 4) | (sixes[2] >> 2)),
                                 static_cast<char>((sixes[2] << 6) | sixes[3])};
                }
                ASSERT_EQ(DecodeText(text), expected) << c << " at " << place << " of " << text.size();
            }
        }
    }
}

TEST(ValueEncoding, EveryByteValueRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (std::size_t n = 0; n <= 7; ++n) EXPECT_EQ(DecodeText(EncodeText(bytes.substr(n))), bytes.substr(n));
}

TEST(Crc32, RegisterStartsAtZeroAndIsNotInverted) {
    EXPECT_EQ(Crc32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    // Feeding the bytes in two pieces gives the same register.
    EXPECT_EQ(Crc32("c", 1, Crc32("ab", 2)), 0xCA6598D0u);
    // The standard check value, with the usual inversion done by the caller.
    EXPECT_EQ(Crc32("123456789", 9, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

}  // namespace
