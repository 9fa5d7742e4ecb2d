/*
 * Pins down how code page names are looked up and how text is converted between narrow bytes and
 * wide units. Each conversion has two forms: without an output it returns the length the result
 * needs, and with one it also writes the result. The output end goes in as the limit of the room
 * and comes back as the end of what was written, so the tests check it next to the returned count.
 */
#include "foundation/CodePage.h"

#include <string>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "foundation/Exceptions.h"
#include "foundation/Win32.h"

namespace {

using tq::pql::wchar;
using tq::pql::exception::InvalidLocale;
using tq::pql::osdep::AnsiToWide;
using tq::pql::osdep::CodePageIdOf;
using tq::pql::osdep::WideToAnsi;
using tq::pql::osdep::WinError;

TEST(CodePageTest, NamesMapByteForByte) {
    EXPECT_EQ(CodePageIdOf(""), 0u);
    EXPECT_EQ(CodePageIdOf(nullptr), 0u);
    EXPECT_EQ(CodePageIdOf("US-ASCII"), 20127u);
    EXPECT_EQ(CodePageIdOf("cp932"), 932u);
    // The match is exact: another case, a trailing space or a newline is enough to turn a known
    // name into an invalid one.
    for (const char* name : {"CP932", "us-ascii", "utf-8", "cp932 ", "US-ASCII\n"}) {
        EXPECT_THROW(CodePageIdOf(name), InvalidLocale) << name;
    }
}

// An empty range must not hide a wrong name: both forms throw for it although there is nothing to
// convert, and return 0 only when the name is valid.
TEST(CodePageTest, EmptyInputStillChecksTheName) {
    const char text[] = "x";
    const wchar wide[] = {'x'};
    wchar out[4];
    wchar* outEnd = out + 4;
    char narrowOut[4];
    char* narrowEnd = narrowOut + 4;
    EXPECT_THROW(AnsiToWide(text, text, "utf-8"), InvalidLocale);
    EXPECT_THROW(WideToAnsi(wide, wide, "UTF-8"), InvalidLocale);
    EXPECT_THROW(AnsiToWide(text, text, "bogus", out, outEnd), InvalidLocale);
    EXPECT_THROW(WideToAnsi(wide, wide, "bogus", narrowOut, narrowEnd), InvalidLocale);

    EXPECT_EQ(AnsiToWide(text, text, "US-ASCII"), 0u);
    EXPECT_EQ(WideToAnsi(wide, wide, ""), 0u);
    EXPECT_EQ(AnsiToWide(text, text, "", out, outEnd), 0u);
    // The end moves back from out + 4 to out, so the written range is empty too.
    EXPECT_EQ(outEnd, out);
    EXPECT_EQ(WideToAnsi(wide, wide, "cp932", narrowOut, narrowEnd), 0u);
    EXPECT_EQ(narrowEnd, narrowOut);
}

TEST(CodePageTest, ConvertsBothWays) {
    const std::string text = "Target-01";
    EXPECT_EQ(AnsiToWide(text.data(), text.data() + text.size(), ""), text.size());
    wchar out[16];
    wchar* outEnd = out + 16;
    EXPECT_EQ(AnsiToWide(text.data(), text.data() + text.size(), "US-ASCII", out, outEnd), text.size());
    EXPECT_EQ(outEnd, out + text.size());
    EXPECT_EQ(qv::test::ToUtf8(out, static_cast<std::uint32_t>(outEnd - out)), text);

    char back[16];
    char* backEnd = back + 16;
    EXPECT_EQ(WideToAnsi(out, outEnd, "", back, backEnd), text.size());
    EXPECT_EQ(std::string(back, backEnd), text);
}

TEST(CodePageTest, ShiftJisPairsBecomeOneUnit) {
    const char hiraganaA[] = {static_cast<char>(0x82), static_cast<char>(0xA0)};
    ASSERT_EQ(AnsiToWide(hiraganaA, hiraganaA + 2, "cp932"), 1u);
    wchar out[2];
    wchar* outEnd = out + 2;
    // The two bytes form one character, so the end moves from out + 2 to out + 1.
    AnsiToWide(hiraganaA, hiraganaA + 2, "cp932", out, outEnd);
    EXPECT_EQ(outEnd, out + 1);
    EXPECT_EQ(out[0], 0x3042);
    EXPECT_EQ(WideToAnsi(out, outEnd, "cp932"), 2u);
}

TEST(CodePageTest, UnrepresentableCharactersBecomeTheDefaultCharacter) {
    CPINFO info{};
    // The default character depends on the machine's ANSI code page, so it is read from the
    // system. The count of 3 relies on that page lacking U+4E00 and on a default character of one
    // byte.
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    const wchar cjk[] = {'a', 0x4E00, 'b'};
    char out[8];
    char* outEnd = out + 8;
    ASSERT_EQ(WideToAnsi(cjk, cjk + 3, "", out, outEnd), 3u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], static_cast<char>(info.DefaultChar[0]));
    EXPECT_EQ(out[2], 'b');

    const wchar euro[] = {0x20AC};
    char ascii[4];
    char* asciiEnd = ascii + 4;
    ASSERT_EQ(WideToAnsi(euro, euro + 1, "US-ASCII", ascii, asciiEnd), 1u);
    EXPECT_EQ(ascii[0], '?');
}

TEST(CodePageTest, TooSmallOutputThrowsTheSystemError) {
    const std::string text = "abcdef";
    wchar out[2] = {};
    wchar* outEnd = out + 2;
    try {
        AnsiToWide(text.data(), text.data() + text.size(), "", out, outEnd);
        ADD_FAILURE() << "an output of 2 units cannot hold 6";
    } catch (const WinError& e) {
        EXPECT_EQ(e.GetOSErrorCode(), ERROR_INSUFFICIENT_BUFFER);
        // ERROR_INSUFFICIENT_BUFFER is 122, which has no code of its own and gets the general 42.
        EXPECT_EQ(e.GetErrorCode(), 42);
        EXPECT_STRNE(e.what(), "Unknown error");
    }
    EXPECT_EQ(outEnd, out + 2) << "the output end is left alone on failure";

    // A capacity of 0 would ask the system for the length only; it is refused the same way.
    wchar* noRoom = out;
    EXPECT_THROW(AnsiToWide(text.data(), text.data() + 1, "", out, noRoom), WinError);
    EXPECT_EQ(noRoom, out);
    char narrow[1];
    char* narrowEnd = narrow;
    EXPECT_THROW(WideToAnsi(out, out + 1, "", narrow, narrowEnd), WinError);
}

}  // namespace
