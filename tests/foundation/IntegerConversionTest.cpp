/*
 * Checks the conversion between integers and text in radixes 2 to 36, in both directions. The
 * formatting tests compare the text directly. The parsing tests pass tables of rows to CheckRows,
 * which expects either UnableToConvert or the given value for the result type of the table. A
 * strict text must consist of an optional sign and digits from end to end, while a lenient one may
 * start with white space and ends at the first unit that is no digit.
 */
#include "foundation/IntegerConversion.h"

#include <string>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "foundation/Exceptions.h"

namespace {

using tq::pql::exception::UnableToConvert;
using tq::pql::osdep::IntegerToString;
using tq::pql::osdep::StringToInteger;

std::string Text(const tq::pql::StringBase<tq::pql::wchar>& s) { return qv::test::ToUtf8(s); }

TEST(IntegerConversionTest, IntegerToStringUnsigned) {
    EXPECT_EQ(Text(IntegerToString(0u, 10)), "0");
    EXPECT_EQ(Text(IntegerToString(255u, 16)), "FF");
    // All 32 bits are set, so the binary text has 32 digits, the longest an unsigned 32-bit value
    // can need.
    EXPECT_EQ(Text(IntegerToString(4294967295u, 2)), std::string(32, '1'));
    EXPECT_EQ(Text(IntegerToString(4294967295u, 10)), "4294967295");
    EXPECT_EQ(Text(IntegerToString(35u, 36)), "Z");
    EXPECT_EQ(Text(IntegerToString(36u, 36)), "10");
    EXPECT_EQ(Text(IntegerToString(5u, 2)), "101");
    // The buffer is sized to the four digits; the capacity does not count the terminator.
    EXPECT_EQ(IntegerToString(1234u, 10).Capacity(), 4u);
}

TEST(IntegerConversionTest, IntegerToStringSigned) {
    EXPECT_EQ(Text(IntegerToString(-5, 10)), "-5");
    // The minus sign belongs to radix 10. In radix 16 and 2 a negative number is written as its
    // 32-bit pattern, so -1 becomes FFFFFFFF and -2 becomes 31 ones and a zero.
    EXPECT_EQ(Text(IntegerToString(-1, 16)), "FFFFFFFF");
    // The smallest int has no positive counterpart in int, so its digits have to come from an
    // unsigned magnitude. It is spelled as a subtraction because 2147483648 does not fit an int
    // literal.
    EXPECT_EQ(Text(IntegerToString(-2147483647 - 1, 10)), "-2147483648");
    EXPECT_EQ(Text(IntegerToString(2147483647, 10)), "2147483647");
    EXPECT_EQ(Text(IntegerToString(-2, 2)), std::string(31, '1') + "0");
    EXPECT_EQ(Text(IntegerToString(0, 10)), "0");
    // Read as a signed 32-bit number this would print as -294967296, so the unsigned type has to
    // be respected.
    EXPECT_EQ(Text(IntegerToString(static_cast<unsigned long>(4000000000u), 10)), "4000000000");
    EXPECT_EQ(Text(IntegerToString(-7L, 10)), "-7");
}

TEST(IntegerConversionTest, IntegerToStringRejectsRadixOutside2To36) {
    // The radixes are both neighbours of the valid range, 1 and 37, and both ends of the unsigned
    // range.
    for (std::uint32_t radix : {0u, 1u, 37u, 0xFFFFFFFFu}) {
        EXPECT_THROW(IntegerToString(10u, radix), UnableToConvert) << radix;
        EXPECT_THROW(IntegerToString(-10, radix), UnableToConvert) << radix;
    }
}

// One row: text, radix, strict, and the expected value or nothing when it must throw.
template <class R>
struct Row {
    const char* text;
    std::uint32_t radix;
    bool strict;
    bool throws;
    // Not looked at when throws is true; such rows put 0 here.
    R value;
};

template <class R>
void CheckRows(const std::vector<Row<R>>& rows) {
    for (const Row<R>& row : rows) {
        // The length ends at the first zero unit, so a row cannot hold a zero inside its text.
        // StringOverloadReadsTheWholeText covers that case.
        const auto length = static_cast<std::uint32_t>(std::char_traits<char>::length(row.text));
        // All rows share the two expectations below, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string("\"") + row.text + "\" radix " + std::to_string(row.radix) +
                     (row.strict ? " strict" : " lenient"));
        if (row.throws) {
            EXPECT_THROW(StringToInteger<R>(row.text, length, row.radix, row.strict), UnableToConvert);
        } else {
            EXPECT_EQ(StringToInteger<R>(row.text, length, row.radix, row.strict), row.value);
        }
    }
}

constexpr bool Throws = true;
constexpr bool Strict = true;
constexpr bool Lenient = false;

TEST(IntegerConversionTest, Unsigned8Strict) {
    // A minus is accepted for an unsigned type and wraps, so -1 gives 255, yet 256 throws. In 2600
    // the limit is passed before the last digit: 260 cut to 8 bits is 4, and 4 * 10 + 0 = 40 would
    // look valid if the overflow were not noticed at once.
    CheckRows<std::uint8_t>({
        {"255", 10, Strict, false, 255},
        {"256", 10, Strict, Throws, 0},
        {"", 10, Strict, Throws, 0},
        {" 1", 10, Strict, Throws, 0},
        {"1 ", 10, Strict, Throws, 0},
        {"+7", 10, Strict, false, 7},
        {"-1", 10, Strict, false, 255},
        {"-", 10, Strict, Throws, 0},
        {"007", 10, Strict, false, 7},
        {"1a", 10, Strict, Throws, 0},
        {"2600", 10, Strict, Throws, 0},
    });
}

TEST(IntegerConversionTest, Unsigned16StrictHex) {
    // The prefix 0x needs at least one digit after it. The minus in -ff is read but not applied,
    // giving 255 and not 65281, whereas in radix 10 -1 wraps to 65535.
    CheckRows<std::uint16_t>({
        {"ffff", 16, Strict, false, 65535},
        {"FFFF", 16, Strict, false, 65535},
        {"0x1F", 16, Strict, false, 31},
        {"0X1f", 16, Strict, false, 31},
        {"0x", 16, Strict, Throws, 0},
        {"10000", 16, Strict, Throws, 0},
        {"-ff", 16, Strict, false, 255},
        {"fg", 16, Strict, Throws, 0},
        {"0", 16, Strict, false, 0},
        {"-1", 10, Strict, false, 65535},
    });
}

TEST(IntegerConversionTest, Unsigned32) {
    // Lenient text without digits gives 0, but overflow and a bad radix throw in both modes. The
    // value of zz is 35 * 36 + 35 = 1295.
    CheckRows<std::uint32_t>({
        {"  42abc", 10, Lenient, false, 42},
        {"   ", 10, Lenient, false, 0},
        {"", 10, Lenient, false, 0},
        {"\t\n\v\f\r 9", 10, Lenient, false, 9},
        {"4294967295", 10, Lenient, false, 4294967295u},
        {"4294967296", 10, Lenient, Throws, 0},
        {"99999999999", 10, Lenient, Throws, 0},
        {"-5", 10, Lenient, false, 4294967291u},
        {"x", 10, Lenient, false, 0},
        {"4294967295", 10, Strict, false, 4294967295u},
        {"4294967296", 10, Strict, Throws, 0},
        {"12%", 10, Strict, Throws, 0},
        {"zz", 36, Strict, false, 1295},
        {"ZZ", 36, Strict, false, 1295},
        {"101", 2, Strict, false, 5},
        {"102", 2, Strict, Throws, 0},
        {"1", 1, Lenient, Throws, 0},
        {"1", 37, Strict, Throws, 0},
        {"1", 0, Strict, Throws, 0},
    });
}

TEST(IntegerConversionTest, Signed32Lenient) {
    // The limit depends on the sign: the magnitude 2147483648 is accepted only after a minus.
    // -4294967295 would wrap to 1 if it were negated in 32 bits, so it has to throw.
    CheckRows<std::int32_t>({
        {"-2147483648", 10, Lenient, false, -2147483647 - 1},
        {"2147483647", 10, Lenient, false, 2147483647},
        {"2147483648", 10, Lenient, Throws, 0},
        {"-2147483649", 10, Lenient, Throws, 0},
        {"-4294967295", 10, Lenient, Throws, 0},
        {"-12", 10, Lenient, false, -12},
        {" -5 trailing", 10, Lenient, false, -5},
        {"-0", 10, Lenient, false, 0},
        {"0", 10, Lenient, false, 0},
        {"-", 10, Lenient, false, 0},
        {"-x", 10, Lenient, false, 0},
        {"-ff", 16, Lenient, false, 255},
    });
}

TEST(IntegerConversionTest, StringOverloadReadsTheWholeText) {
    // Three units: 1, a zero and 2. Strict reading must meet the zero and throw; measuring the
    // text up to its terminator would accept it as 1.
    const tq::pql::StringBase<char> text("1\0002", 3);
    EXPECT_THROW(StringToInteger<std::uint32_t>(text, 10, true), UnableToConvert);
    EXPECT_EQ(StringToInteger<std::uint32_t>(text, 10, false), 1u);
    EXPECT_EQ(StringToInteger<std::uint8_t>(tq::pql::StringBase<char>("200"), 10, true), 200);
    EXPECT_EQ(StringToInteger<std::uint32_t>(nullptr, 5, 10, false), 0u) << "null reads as empty";
}

}  // namespace
