#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/Utf8.h"
#include "foundation/Exceptions.h"

namespace {

using tq::pql::Utf8Size;
using tq::pql::Utf8ToWide;
using tq::pql::wchar;
using tq::pql::WideToUtf8;
using tq::pql::exception::BufferOverflow;
using tq::pql::exception::InvalidArgument;
using tq::pql::exception::InvalidSequence;

// Collects units up to the first zero, so it depends on the terminator the converter appends and
// cannot show text that follows a zero byte.
std::vector<wchar> Decode(const std::string& bytes) {
    const auto units = Utf8ToWide(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::vector<wchar> result;
    for (const wchar* p = units.get(); *p != 0; ++p) result.push_back(*p);
    return result;
}

// The output is not terminated, so the string is built from the returned count. The fixed area
// suits short input only; the longest table row needs 11 bytes.
std::string Encode(const std::vector<wchar>& units) {
    char bytes[64];
    const wchar* source = units.data();
    const std::uint32_t written = WideToUtf8(source, units.data() + units.size(), bytes, bytes + sizeof bytes);
    EXPECT_EQ(source, units.data() + units.size());
    return std::string(bytes, written);
}

struct Case {
    const char* bytes;
    std::vector<wchar> units;
};

// Rows sit on the limits of each sequence length. For U+1F600, subtracting 0x10000 leaves 0xF600;
// its upper ten bits 0x3D give 0xD83D, its lower ten bits 0x200 give 0xDE00. A row must not
// contain U+0000, since both the C string and Decode end there.
const Case Valid[] = {
    {"A", {0x41}},
    {"\x7F", {0x7F}},
    {"\xC2\x80", {0x80}},
    {"\xC3\xA9", {0x00E9}},
    {"\xDF\xBF", {0x07FF}},
    {"\xE0\xA0\x80", {0x0800}},
    {"\xE2\x82\xAC", {0x20AC}},
    {"\xEF\xBF\xBF", {0xFFFF}},
    {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},  // U+10000
    {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},  // U+1F600
    {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF
    {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x7A}},
};

TEST(Utf8ToWide, DecodesEverySequenceLength) {
    for (const Case& c : Valid) EXPECT_EQ(Decode(c.bytes), c.units) << c.bytes;
}

// ED A0 80 carries the bits 0xD, 0x20 and 0, which join to 0xD800. The encoder refuses such a unit
// on its own, so these sequences cannot join the table used in both directions.
TEST(Utf8ToWide, ReadsAThreeByteSurrogateValueAsThatUnit) {
    EXPECT_EQ(Decode("\xED\xA0\x80"), std::vector<wchar>{0xD800});
    EXPECT_EQ(Decode("\xED\xBF\xBF"), std::vector<wchar>{0xDFFF});
}

TEST(Utf8ToWide, NullAndEmptyInputGiveOnlyTheTerminator) {
    EXPECT_EQ(Utf8ToWide(nullptr, 5)[0], 0);
    EXPECT_EQ(Utf8ToWide("abc", 0)[0], 0);
}

TEST(Utf8ToWide, StopsAtTheGivenLengthWithoutATerminator) {
    EXPECT_EQ(Decode(std::string("ab\0c", 4)), (std::vector<wchar>{0x61, 0x62}));  // the zero byte is text
    const auto units = Utf8ToWide("abcdef", 3);
    EXPECT_EQ(units[2], 'c');
    EXPECT_EQ(units[3], 0);
}

TEST(Utf8ToWide, RefusesMalformedSequences) {
    const char* invalid[] = {
        "\x80",  // stray continuation byte
        "\xBF",
        "\xC0\x80",  // over-long two-byte forms
        "\xC1\xBF",
        "\xE0\x80\x80",  // over-long three-byte form
        "\xE0\x9F\xBF",
        "\xF0\x8F\xBF\xBF",  // over-long four-byte form
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",
        "\xFF",
        "\xC3\x41",  // second byte no continuation byte
        "\xE2\x82\x41",
        "\xF0\x9F\x98\x41",
        "\xC3",  // cut off by the end of the input
        "\xE2\x82",
        "\xF0\x9F\x98",
    };
    for (const char* bytes : invalid)
        EXPECT_THROW(Decode(bytes), InvalidSequence) << testing::PrintToString(std::string(bytes));
}

TEST(Utf8ToWide, NeverReadsPastTheInput) {
    // Each text ends exactly before a page that cannot be read.
    for (const char* bytes : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "ok\xC3\xA9"}) {
        const std::string text(bytes);
        // The size leaves out the string's own terminator, so reading even one byte beyond the
        // text touches the unreadable page.
        qv::test::GuardedBytes guarded(text.data(), static_cast<std::uint32_t>(text.size()));
        if (text == "ok\xC3\xA9")
            EXPECT_EQ(Utf8ToWide(guarded.Data(), guarded.Size())[2], 0xE9);
        else
            EXPECT_THROW(Utf8ToWide(guarded.Data(), guarded.Size()), InvalidSequence);
    }
}

// ASCII runs of every length up to two words and a bit, before and after a two-byte character,
// with every ASCII byte but zero at every place of a word; the last text ends before a page that
// cannot be read.
TEST(Utf8ToWide, DecodesAsciiRunsOfEveryLength) {
    for (std::size_t before = 0; before <= 17; ++before) {
        for (std::size_t after = 0; after <= 17; ++after) {
            std::string bytes;
            std::vector<wchar> units;
            const auto ascii = [&](std::size_t i) {
                const char c = static_cast<char>(1 + (i * 37 + before * 11 + after) % 127);
                bytes += c;
                units.push_back(static_cast<wchar>(c));
            };
            for (std::size_t i = 0; i < before; ++i) ascii(i);
            bytes += "\xC3\xA9";
            units.push_back(0xE9);
            for (std::size_t i = 0; i < after; ++i) ascii(before + i);
            ASSERT_EQ(Decode(bytes), units) << before << " before, " << after << " after";
            qv::test::GuardedBytes guarded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            std::vector<wchar> out(bytes.size());
            ASSERT_EQ(Utf8ToWide(guarded.Data(), guarded.Size(), out.data()), units.size());
            out.resize(units.size());
            EXPECT_EQ(out, units);
        }
    }
}

TEST(WideToUtf8, EncodesEveryLength) {
    for (const Case& c : Valid) EXPECT_EQ(Encode(c.units), c.bytes);
}

TEST(WideToUtf8, RefusesALoneSurrogateWithoutWritingIt) {
    // Covers a half alone, a high half at the end or before an ordinary unit, and a pair in the
    // wrong order.
    const std::vector<std::vector<wchar>> lone = {{0xD800},       {0xDC00},       {0xDFFF},
                                                  {0x41, 0xD83D}, {0xD83D, 0x41}, {0xDE00, 0xD83D}};
    for (const auto& units : lone) {
        char bytes[16] = {};
        const wchar* source = units.data();
        EXPECT_THROW(WideToUtf8(source, units.data() + units.size(), bytes, bytes + sizeof bytes), InvalidSequence);
        EXPECT_THROW(Utf8Size(units.data(), units.data() + units.size()), InvalidSequence);
    }
}

TEST(WideToUtf8, StopsWhenTheAreaIsFull) {
    const wchar units[] = {0x41, 0x20AC};
    char bytes[2] = {};
    const wchar* source = units;
    // 'A' takes one of the two bytes and U+20AC needs three, so the source stops at the second
    // unit, the first one not written.
    EXPECT_THROW(WideToUtf8(source, units + 2, bytes, bytes + 2), BufferOverflow);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(source, units + 1);

    // A pair is written whole or not at all.
    const wchar pair[] = {0xD83D, 0xDE00};
    // One byte short of the four the pair needs.
    char three[3] = {};
    source = pair;
    EXPECT_THROW(WideToUtf8(source, pair + 2, three, three + 3), BufferOverflow);
    EXPECT_EQ(source, pair);
}

TEST(WideToUtf8, ChecksItsArguments) {
    const wchar units[] = {0x41};
    char bytes[4];
    const wchar* source = units;
    EXPECT_THROW(WideToUtf8(source, units + 1, nullptr, bytes), InvalidArgument);
    EXPECT_THROW(WideToUtf8(source, units + 1, bytes + 1, bytes), InvalidArgument);
    const wchar* none = nullptr;
    EXPECT_EQ(WideToUtf8(none, units + 1, bytes, bytes + 4), 0u);
}

TEST(Utf8, EveryCharacterRoundTrips) {
    std::vector<wchar> units;
    // Zero is left out because Decode would stop there, and surrogates because they are valid only
    // in pairs.
    for (std::uint32_t u = 1; u < 0x10000; ++u) {
        if (u < 0xD800 || u >= 0xE000) units.push_back(static_cast<wchar>(u));
    }
    // The step is one less than 0x400, so the low half changes every time and no high half is
    // skipped: offsets 0, 0x3FF and 0x7FE give D800 DC00, D800 DFFF and D801 DFFE. The last step
    // lands exactly on U+10FFFF.
    for (std::uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0x3FF) {
        units.push_back(static_cast<wchar>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<wchar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    // The area gets exactly the computed size, so a size too small would make the encoder throw
    // and one too large would differ from its count.
    const std::uint32_t size = Utf8Size(units.data(), units.data() + units.size());
    std::string bytes(size, '\0');
    const wchar* source = units.data();
    EXPECT_EQ(WideToUtf8(source, units.data() + units.size(), &bytes[0], &bytes[0] + size), size);
    EXPECT_EQ(Decode(bytes), units);
}

}  // namespace
