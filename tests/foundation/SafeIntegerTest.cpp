/*
 * Checks that 32-bit unsigned addition, multiplication and doubling throw OutOfRange when the
 * result does not fit, and that a refused operation leaves the value as it was.
 */
#include "foundation/SafeInteger.h"

#include <gtest/gtest.h>

namespace {

using tq::pql::SafeInteger;
using tq::pql::exception::OutOfRange;

TEST(SafeIntegerTest, AddAtTheTopOfTheRange) {
    SafeInteger v(0xFFFFFFFFu);
    v.Add(0);
    EXPECT_EQ(v.Value(), 0xFFFFFFFFu);
    EXPECT_THROW(v.Add(1), OutOfRange);
    EXPECT_EQ(v.Value(), 0xFFFFFFFFu) << "unchanged after the throw";
    SafeInteger w(0xFFFFFFF0u);
    EXPECT_EQ(w.Add(0xF).Value(), 0xFFFFFFFFu);
    EXPECT_THROW(SafeInteger(1).Add(0xFFFFFFFFu), OutOfRange);
}

TEST(SafeIntegerTest, MultiplyTestsTheHighHalf) {
    // The product is 2^32, whose low 32 bits are 0, so only the high half shows the overflow.
    EXPECT_THROW(SafeInteger(0x10000u).Multiply(0x10000u), OutOfRange);
    EXPECT_EQ(SafeInteger(0x10000u).Multiply(0xFFFFu).Value(), 0xFFFF0000u);
    EXPECT_EQ(SafeInteger(0xFFFFFFFFu).Multiply(1).Value(), 0xFFFFFFFFu);
    EXPECT_EQ(SafeInteger(0xFFFFFFFFu).Multiply(0).Value(), 0u);
    SafeInteger v(0x80000000u);
    EXPECT_THROW(v.Multiply(2), OutOfRange);
    EXPECT_EQ(v.Value(), 0x80000000u);
}

TEST(SafeIntegerTest, DoubleTestsTheTopBit) {
    EXPECT_EQ(SafeInteger(0x7FFFFFFFu).Double().Value(), 0xFFFFFFFEu);
    SafeInteger v(0x80000000u);
    EXPECT_THROW(v.Double(), OutOfRange);
    EXPECT_EQ(v.Value(), 0x80000000u);
    EXPECT_EQ(tq::pql::SafeDouble(0), 0u);
    EXPECT_EQ(tq::pql::SafeAdd(2, 3), 5u);
    // The product is 0x10000FFFE; its low half, 0xFFFE, looks like an ordinary result.
    EXPECT_THROW(tq::pql::SafeMultiply(0xFFFFu, 0x10002u), OutOfRange);
}

}  // namespace
