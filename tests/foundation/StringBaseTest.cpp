/*
 * Checks the counted, zero-terminated string for narrow and wide units, from construction through
 * append and search to comparison and sort keys. Helpers turn test literals into strings and back,
 * while the memory spy counts allocations and makes chosen ones fail. With it the tests pin the
 * capacity rules: exact on construction, doubled on append, reduced when less than half would be
 * used. They also pin that a failed operation throws and leaves the old text in place.
 */
#include "foundation/StringBase.h"

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "foundation/Exceptions.h"

namespace {

using qv::test::Wide;
using qv::test::WidePtr;
using tq::pql::CollationKeyNoCase;
using tq::pql::CompareNoCase;
using tq::pql::wchar;
using NString = tq::pql::StringBase<char>;
using WString = tq::pql::StringBase<wchar>;
using tq::pql::exception::OutOfRange;
using tq::pql::exception::OutOfRange2;
// Also passed to the wide strings below, so both unit types have to share this value.
constexpr std::uint32_t npos = NString::npos;

// ---- construction ----------------------------------------------------------------------------

TEST(StringBaseTest, DefaultAndNullTextsAreEmptyButTerminated) {
    const NString narrow;
    const WString wide;
    const NString fromNullNarrow(static_cast<const char*>(nullptr));
    const WString fromNullWide(static_cast<const wchar*>(nullptr));
    const WString wideFromNullNarrow(static_cast<const char*>(nullptr));
    const NString narrowFromNullWide(static_cast<const wchar*>(nullptr));
    for (const NString* s : {&narrow, &fromNullNarrow, &narrowFromNullWide}) {
        EXPECT_EQ(s->Size(), 0u);
        EXPECT_TRUE(s->IsEmpty());
        // A string without text still has to give callers a pointer they can read a terminator
        // from.
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_EQ(s->CStr()[0], '\0');
    }
    for (const WString* s : {&wide, &fromNullWide, &wideFromNullNarrow}) {
        EXPECT_EQ(s->Size(), 0u);
        EXPECT_TRUE(s->IsEmpty());
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_EQ(s->CStr()[0], 0);
    }
}

TEST(StringBaseTest, ConstructorsCopyExactly) {
    const char withZero[] = {'a', '\0', 'b'};
    const NString counted(withZero, 3);
    EXPECT_EQ(counted.Size(), 3u);
    EXPECT_EQ(counted[1], '\0');
    EXPECT_EQ(counted.CStr()[3], '\0');

    const NString repeated(4, 'z');
    EXPECT_EQ(qv::test::ToStd(repeated), "zzzz");
    EXPECT_EQ(repeated.Capacity(), 4u);

    const wchar units[] = {'x', 'y', 'z'};
    const WString range(units + 0, units + 3);
    EXPECT_EQ(range, Wide(u"xyz"));

    NString source("hello");
    // Needs 6 units where 5 fit, so the capacity grows to 12. This slack lets the test see that a
    // copy takes only the text.
    source.Append("!", 1);
    ASSERT_GT(source.Capacity(), source.Size());
    const NString copy(source);
    EXPECT_EQ(copy, source);
    EXPECT_EQ(copy.Capacity(), copy.Size());
    EXPECT_NE(copy.CStr(), source.CStr());
}

TEST(StringBaseTest, SizesPastThirtyTwoBitsThrowBeforeAllocating) {
    const std::uint32_t allocations = qv::test::AllocationCount();
    // Room for the terminator would wrap the unit count to 0.
    EXPECT_THROW(NString(0xFFFFFFFFu, 'x'), OutOfRange);
    // At two bytes a unit the count itself fits 32 bits, but the size in bytes does not.
    EXPECT_THROW(WString(0x80000000u, 'x'), OutOfRange);
    NString s("a");
    const std::uint32_t afterSetUp = qv::test::AllocationCount();
    // The length 1 plus 0xFFFFFFFF wraps to 0, which would seem to fit the present buffer and lead
    // to writing past it.
    EXPECT_THROW(s.Append(0xFFFFFFFFu, 'x'), OutOfRange);
    EXPECT_EQ(qv::test::AllocationCount(), afterSetUp);
    EXPECT_EQ(qv::test::ToStd(s), "a");
    // The one allocation is that of s, so the two refused constructions asked for no memory.
    EXPECT_EQ(afterSetUp, allocations + 1);
}

// ---- width conversion ------------------------------------------------------------------------

TEST(StringBaseTest, WidthConversionUsesTheAnsiCodePage) {
    const WString wide("abc");
    EXPECT_EQ(wide, Wide(u"abc"));
    // The converted text gets a buffer of its exact length, without slack from an estimate.
    EXPECT_EQ(wide.Capacity(), 3u);

    const NString narrow(Wide(u"Mixed Case 09"));
    EXPECT_EQ(qv::test::ToStd(narrow), "Mixed Case 09");
    EXPECT_EQ(narrow.Capacity(), narrow.Size());

    const NString fromPointer(WidePtr(u"ptr"));
    EXPECT_EQ(qv::test::ToStd(fromPointer), "ptr");
    const WString fromNarrowString(NString("xyz"));
    EXPECT_EQ(fromNarrowString, Wide(u"xyz"));

    WString assigned = Wide(u"old text");
    assigned = "new";
    EXPECT_EQ(assigned, Wide(u"new"));
    assigned = static_cast<const char*>(nullptr);
    EXPECT_TRUE(assigned.IsEmpty());
}

TEST(StringBaseTest, FailedWidthConversionThrowsAndKeepsTheOldText) {
    WString target = Wide(u"kept");
    {
        // Without FailOnce the failure lasts as long as this object, so each of the three
        // conversions is refused.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(WString("abc"), std::bad_alloc);
        EXPECT_THROW(NString(Wide(u"abc")), std::bad_alloc);
        // The conversion needs its new memory before the old text is given up, otherwise target
        // would be lost here.
        EXPECT_THROW(target = "replacement", std::bad_alloc);
    }
    EXPECT_EQ(target, Wide(u"kept"));
}

// ---- assignment ------------------------------------------------------------------------------

TEST(StringBaseTest, AssignReallocatesOnlyWhenTooSmallOrLessThanHalfUsed) {
    const NString sixty(60, 'b');
    struct Case {
        std::uint32_t capacity;
        std::uint32_t length;
        std::uint32_t expectedCapacity;
    };
    // Exactly half used, 50 of 100, keeps the buffer, and 49 replaces it by one of 49. Growth
    // takes the exact length too, 3 to 10, unlike the doubling of Append.
    const Case cases[] = {
        {100, 3, 3}, {100, 60, 100}, {100, 50, 100}, {100, 49, 49}, {3, 10, 10}, {100, 0, 0},
    };
    for (const Case& c : cases) {
        NString s(c.capacity, 'a');
        s.Assign(sixty.CStr(), c.length);
        EXPECT_EQ(s.Capacity(), c.expectedCapacity) << c.capacity << " <- " << c.length;
        EXPECT_EQ(qv::test::ToStd(s), std::string(c.length, 'b'));
    }
}

TEST(StringBaseTest, AssignOfItsOwnTextOrNull) {
    NString s("abcdef");
    const char* before = s.CStr();
    s = s;
    // The start pointer counts as self-assignment whatever the length, so the text is not cut to
    // "ab".
    s.Assign(s.CStr(), 2);
    EXPECT_EQ(qv::test::ToStd(s), "abcdef") << "a pointer equal to the start does nothing";
    EXPECT_EQ(s.CStr(), before);

    // Source units 2 to 4 overlap target units 0 to 2, so the move must cope with overlap. Three
    // of six is half the capacity, so the buffer stays.
    s.Assign(s.CStr() + 2, 3);
    EXPECT_EQ(qv::test::ToStd(s), "cde");

    // A tail of its own text that is less than half the capacity: moved down before the buffer
    // shrinks, so nothing is read from the freed block.
    NString tail(std::string(90, 'a').append("0123456789").c_str());
    tail.Assign(tail.CStr() + 90, 10);
    EXPECT_EQ(qv::test::ToStd(tail), "0123456789");
    EXPECT_EQ(tail.Capacity(), 10u);

    // A null source clears the string; the length 5 must not be used to read from it.
    s.Assign(nullptr, 5);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.CStr()[0], '\0');

    WString w = Wide(u"text");
    w = WidePtr(u"other");
    EXPECT_EQ(w, Wide(u"other"));
    w = static_cast<const wchar*>(nullptr);
    EXPECT_TRUE(w.IsEmpty());
}

TEST(StringBaseTest, FailedAssignThrowsAndKeepsTheOldText) {
    NString s("abc");
    // Longer than the capacity of 3, so both assignments need a new block and have to keep the old
    // one until they have it.
    const NString longer(50, 'x');
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(s.Assign(longer.CStr(), longer.Size()), std::bad_alloc);
        EXPECT_THROW(s = longer, std::bad_alloc);
    }
    EXPECT_EQ(qv::test::ToStd(s), "abc");
    EXPECT_EQ(s.Capacity(), 3u);
}

// ---- append ----------------------------------------------------------------------------------

TEST(StringBaseTest, AppendGrowsToTwiceTheNeededLength) {
    // One unit is needed and 2 are reserved; then 3 are needed where 2 fit, so 6 are reserved. The
    // wide string takes the same path to 6 and then holds 5 without growing.
    NString s;
    s.Append("x", 1);
    EXPECT_EQ(s.Capacity(), 2u);
    s.Append("yz", 2);
    EXPECT_EQ(s.Capacity(), 6u);
    EXPECT_EQ(qv::test::ToStd(s), "xyz");

    WString w;
    w.Append(3, static_cast<wchar>('-'));
    EXPECT_EQ(w.Capacity(), 6u);
    w.Append(WidePtr(u"ab"));
    EXPECT_EQ(w, Wide(u"---ab"));
    EXPECT_EQ(w.Capacity(), 6u);
}

TEST(StringBaseTest, AppendWithRoomDoesNotReallocate) {
    NString s;
    s.Append("abcd", 4);  // capacity 8
    const char* buffer = s.CStr();
    const std::uint32_t allocations = qv::test::AllocationCount();
    // Fills the capacity of 8 to the last unit, the limit case at which growth is not yet needed.
    s.Append("efgh", 4);
    EXPECT_EQ(s.CStr(), buffer);
    EXPECT_EQ(qv::test::AllocationCount(), allocations);
    EXPECT_EQ(qv::test::ToStd(s), "abcdefgh");
}

TEST(StringBaseTest, AppendOfNothingChangesNothing) {
    NString s("abc");
    // Null wins over the length 5. The capacity checked below shows that none of these calls grew
    // the buffer.
    s.Append(nullptr, 5);
    s.Append("zzz", 0);
    s.Append(static_cast<const char*>(nullptr));
    s.Append(0, 'q');
    s.Append(NString());
    EXPECT_EQ(qv::test::ToStd(s), "abc");
    EXPECT_EQ(s.Capacity(), 3u);

    WString w = Wide(u"abc");
    w.Append(static_cast<const wchar*>(nullptr));
    EXPECT_EQ(w, Wide(u"abc"));
}

TEST(StringBaseTest, AppendOfItsOwnTextReadsItAfterGrowth) {
    NString s("abc");
    // The source is the buffer that growth replaces, so its text must be taken from memory that is
    // still valid after the move.
    s.Append(s);
    EXPECT_EQ(qv::test::ToStd(s), "abcabc");

    NString t("abcdef");
    t.Append(t.CStr() + 2, 3);  // from inside, with growth
    EXPECT_EQ(qv::test::ToStd(t), "abcdefcde");
    // The last call needed 9 units and reserved 18, so these 11 fit and the copy stays inside one
    // block.
    t.Append(t.CStr() + 1, 2);  // from inside, with room
    EXPECT_EQ(qv::test::ToStd(t), "abcdefcdebc");

    WString w = Wide(u"xy");
    // The length has to be measured before copying, as the first copied unit overwrites the
    // terminator that ends the source.
    w.Append(w.CStr());
    EXPECT_EQ(w, Wide(u"xyxy"));
}

TEST(StringBaseTest, FailedAppendThrowsAndKeepsTheOldText) {
    NString s("abc");
    {
        // The doubled request and the exact one that Append falls back to both fail, which is what
        // makes it throw.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(s.Append("def", 3), std::bad_alloc);
        EXPECT_THROW(s.Append(s), std::bad_alloc);
        EXPECT_THROW(s.Append(10, 'x'), std::bad_alloc);
    }
    EXPECT_EQ(qv::test::ToStd(s), "abc");
    EXPECT_EQ(s.Capacity(), 3u);

    WString w = Wide(u"abc");
    {
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(w.Append(WidePtr(u"def")), std::bad_alloc);
    }
    EXPECT_EQ(w, Wide(u"abc"));
}

TEST(StringBaseTest, AppendFallsBackToTheNeededLengthWhenDoublingFails) {
    NString s("abc");
    {
        // Refuses only the first request, for 10 units; the second, for the 5 that are needed,
        // succeeds.
        qv::test::ScopedAllocationFailure fail(0, qv::test::FailOnce);
        s.Append("de", 2);
    }
    EXPECT_EQ(qv::test::ToStd(s), "abcde");
    EXPECT_EQ(s.Capacity(), 5u);
}

TEST(StringBaseTest, ConcatenationHasExactlyTheCombinedLength) {
    const NString joined = NString("ab") + NString("cde");
    EXPECT_EQ(qv::test::ToStd(joined), "abcde");
    // The length is known beforehand, 2 + 3, so the result has none of the slack that Append
    // leaves.
    EXPECT_EQ(joined.Capacity(), 5u);
    const WString wide = Wide(u"") + Wide(u"x");
    EXPECT_EQ(wide, Wide(u"x"));
    EXPECT_EQ(wide.Capacity(), 1u);
}

// ---- search ----------------------------------------------------------------------------------

TEST(StringBaseTest, FindUnitAndText) {
    const NString abcab("abcab");
    EXPECT_EQ(abcab.Find('b', 0), 1u);
    EXPECT_EQ(abcab.Find('b', 2), 4u);
    EXPECT_EQ(abcab.Find('x', 0), npos);
    EXPECT_EQ(abcab.Find('x', 5), npos);
    EXPECT_EQ(abcab.Find('a', 5), npos);
    EXPECT_EQ(abcab.Find(NString("ab"), 1), 3u);
    // The text sought is one unit longer than the string. An unsigned difference of the lengths, 5
    // - 6, would wrap to a huge number of positions to try.
    EXPECT_EQ(abcab.Find(NString("abcabx"), 0), npos);
    EXPECT_EQ(abcab.Find(NString("cab"), 0), 2u);
    // The empty text is found at the start position only if a unit stands there: at 0 in "abc",
    // but not at 3 and not in an empty string.
    EXPECT_EQ(NString("abc").Find(NString(), 0), 0u);
    EXPECT_EQ(NString().Find(NString(), 0), npos);
    EXPECT_EQ(NString("abc").Find(NString(), 3), npos);
    EXPECT_EQ(Wide(u"a.b.c").Find(Wide(u".c"), 0), 3u);
}

TEST(StringBaseTest, ReverseSearches) {
    const NString colons("a:b:c");
    // A start of npos means the end of the string; a smaller start hides later matches, so from 2
    // the colon at 3 is passed over.
    EXPECT_EQ(colons.ReverseFind(':', npos), 3u);
    EXPECT_EQ(colons.ReverseFind(':', 2), 1u);
    EXPECT_EQ(colons.ReverseFind(':', 0), npos);
    EXPECT_EQ(NString().ReverseFind(':', npos), npos);
    // The argument is a set of units, not a text: the colon at 3 lies behind the b at 2 and wins.
    EXPECT_EQ(colons.FindLastOf(NString(":b"), npos), 3u);
    EXPECT_EQ(colons.FindLastOf(NString("ba"), 1), 0u);
    EXPECT_EQ(colons.FindLastOf(NString(), npos), npos);
    EXPECT_EQ(NString().FindLastOf(NString(":"), npos), npos);

    const WString path = Wide(u"C:\\dir\\dir\\file");
    EXPECT_EQ(path.ReverseFind(Wide(u"dir"), npos), 7u);
    // The match at 7 starts beyond 6, so the earlier one at 3 is the answer.
    EXPECT_EQ(path.ReverseFind(Wide(u"dir"), 6), 3u);
    EXPECT_EQ(path.ReverseFind(Wide(u"xyz"), npos), npos);
    EXPECT_EQ(path.ReverseFind(Wide(u"C:\\dir\\dir\\file!"), npos), npos);
    // Backwards the empty text is found even at the end: the result is the start position, limited
    // to the size.
    EXPECT_EQ(path.ReverseFind(WString(), npos), path.Size());
    EXPECT_EQ(path.ReverseFind(WString(), 4), 4u);
}

// ---- substring and erase ---------------------------------------------------------------------

TEST(StringBaseTest, SubstringCases) {
    const NString abcd("abcd");
    EXPECT_EQ(qv::test::ToStd(abcd.Substring(2, npos)), "cd");
    EXPECT_EQ(qv::test::ToStd(abcd.Substring(1, 2)), "bc");
    // A count past the end is cut to what is left as long as offset plus count fits 32 bits: 1 +
    // 0xFFFFFFFE does, while 2 + 0xFFFFFFFE wraps and throws. A count of npos is exempt and means
    // the rest.
    EXPECT_EQ(qv::test::ToStd(abcd.Substring(1, 0xFFFFFFFEu)), "bcd");
    // The offset just behind the last unit is valid and gives an empty text; 5 is the first that
    // throws.
    EXPECT_EQ(qv::test::ToStd(abcd.Substring(4, npos)), "");
    EXPECT_EQ(qv::test::ToStd(abcd.Substring(0, 0)), "");
    EXPECT_EQ(abcd.Substring(1, 2).Capacity(), 2u);
    EXPECT_THROW(abcd.Substring(2, 0xFFFFFFFEu), OutOfRange);
    // Caught by hand because the message, file and line are examined as well as the type.
    try {
        abcd.Substring(5, 1);
        ADD_FAILURE() << "an offset beyond the end must throw";
    } catch (const OutOfRange2& e) {
        EXPECT_STREQ(e.what(), "Out of range: String offset out of range");
        EXPECT_NE(std::string(e.GetFile()).find("StringBase.cpp"), std::string::npos);
        EXPECT_GT(e.GetLine(), 0);
    }
    // As an offset npos has no special meaning and is simply beyond the end.
    EXPECT_THROW(abcd.Substring(npos, npos), OutOfRange2);
}

TEST(StringBaseTest, EraseCases) {
    NString s("abcd");
    EXPECT_THROW(s.Erase(5, 1, false), OutOfRange2);
    // The end is a valid offset with nothing behind it, so the count of 1 has no effect.
    s.Erase(4, 1, false);
    EXPECT_EQ(qv::test::ToStd(s), "abcd");
    s.Erase(1, 2, false);
    EXPECT_EQ(qv::test::ToStd(s), "ad");
    // The terminator has to move down together with the tail.
    EXPECT_EQ(s.CStr()[2], '\0');
    // Without the shrink flag the buffer stays, although half of it is now unused.
    EXPECT_EQ(s.Capacity(), 4u);
    s.Erase(0, npos, false);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(StringBaseTest, EraseWithShrinkGivesBackMemory) {
    NString s(100, 'a');
    s.Erase(60, npos, true);
    EXPECT_EQ(s.Capacity(), 100u) << "60 of 100 is more than half";
    // Ten of 100 is less than half, so the flag makes the buffer shrink to the exact length.
    s.Erase(10, npos, true);
    EXPECT_EQ(s.Capacity(), 10u);
    EXPECT_EQ(qv::test::ToStd(s), std::string(10, 'a'));

    NString kept(100, 'a');
    {
        qv::test::ScopedAllocationFailure fail(0);
        kept.Erase(10, npos, true);  // the shrink is refused; the erase stands
    }
    EXPECT_EQ(qv::test::ToStd(kept), std::string(10, 'a'));
}

// ---- comparison ------------------------------------------------------------------------------

TEST(StringBaseTest, CompareIsCaseSensitiveByUnit) {
    EXPECT_EQ(Wide(u"abc").Compare(Wide(u"abc")), 0);
    EXPECT_LT(Wide(u"abc").Compare(Wide(u"abd")), 0);
    EXPECT_GT(Wide(u"b").Compare(Wide(u"abc")), 0);
    // Upper-case letters have the smaller unit values, 0x41 for A against 0x61 for a.
    EXPECT_LT(Wide(u"ABC").Compare(Wide(u"abc")), 0);
    // When one text begins with the other, the result is the difference of the lengths, 5 - 3, and
    // not just a sign.
    EXPECT_EQ(Wide(u"abcde").Compare(Wide(u"abc")), 2);
    EXPECT_EQ(Wide(u"abc").Compare(Wide(u"abcde")), -2);
    EXPECT_GT(Wide(u"\xFFFF").Compare(Wide(u"a")), 0) << "units compare as unsigned numbers";
    // Where char is signed this unit is -1 and would sort before a without an unsigned comparison.
    EXPECT_GT(NString("\xFF").Compare(NString("a")), 0);
}

TEST(StringBaseTest, EqualsNoCaseWithZeroUnitsInside) {
    // Strings with explicit lengths are needed because a plain pointer would end at the first zero
    // unit.
    struct Case {
        std::u16string a;
        std::u16string b;
        bool equal;
    };
    // The fourth pair differs only behind the zero, so stopping there would call it equal. The
    // third shows that a zero matches nothing but a zero, and the fifth that the number of zeros
    // counts.
    const Case cases[] = {
        {u"LocalHost", u"localhost", true},
        {std::u16string(u"a\0b", 3), std::u16string(u"A\0B", 3), true},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\1b", 3), false},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), false},
        {std::u16string(u"a\0\0b", 4), std::u16string(u"a\0b", 3), false},
        {std::u16string(u"a\0", 2), std::u16string(u"A\0", 2), true},
        {u"", u"", true},
        {u"", u"abc", false},
        {u"abc", u"", false},
        {u"abc", u"abcd", false},
    };
    for (const Case& c : cases) {
        const WString a = Wide(c.a.c_str(), static_cast<std::uint32_t>(c.a.size()));
        const WString b = Wide(c.b.c_str(), static_cast<std::uint32_t>(c.b.size()));
        EXPECT_EQ(a.EqualsNoCase(b), c.equal) << qv::test::ToUtf8(a) << " / " << qv::test::ToUtf8(b);
        // Equality has to hold in both directions, also when one text is empty or shorter.
        EXPECT_EQ(b.EqualsNoCase(a), c.equal) << qv::test::ToUtf8(b) << " / " << qv::test::ToUtf8(a);
    }
    EXPECT_TRUE(Wide(u"LocalHost").EqualsNoCase(WidePtr(u"LOCALHOST")));
    EXPECT_TRUE(WString().EqualsNoCase(static_cast<const wchar*>(nullptr)));
    EXPECT_FALSE(Wide(u"a").EqualsNoCase(static_cast<const wchar*>(nullptr)));
}

TEST(StringBaseTest, CountedCompareNoCaseOrdersZeroUnitsExactly) {
    const std::u16string a(u"x\0a", 3);
    const std::u16string b(u"x\1a", 3);
    const wchar* pa = WidePtr(a.c_str());
    const wchar* pb = WidePtr(b.c_str());
    // The zero unit orders below the unit 1, although the texts agree before and after it.
    EXPECT_EQ(CompareNoCase(pa, pa + 3, pb, pb + 3), -1);
    EXPECT_EQ(CompareNoCase(pb, pb + 3, pa, pa + 3), 1);
    const std::u16string longer(u"x\0\0", 3);
    const wchar* pl = WidePtr(longer.c_str());
    EXPECT_EQ(CompareNoCase(pl, pl + 3, pa, pa + 2), 1) << "remaining lengths 1 and 0";
    // Both ranges end after x, so the differing second units must not be read.
    EXPECT_EQ(CompareNoCase(pa, pa + 1, pb, pb + 1), 0);
}

// An empty text against a non-empty one is the collation's to decide, as for zero-terminated
// texts: a text of ignorable characters (the soft hyphen) equals the empty text.
TEST(StringBaseTest, CountedCompareNoCaseLeavesEmptyRemaindersToTheCollation) {
    const std::u16string pairs[][2] = {
        {u"", u"\u00AD"}, {u"\u00AD", u""}, {u"", u"abc"}, {u"abc", u""}, {u"", u""}, {u"x", u"X\u00AD"},
    };
    for (const auto& pair : pairs) {
        const wchar* a = WidePtr(pair[0].c_str());
        const wchar* b = WidePtr(pair[1].c_str());
        // The zero-terminated form supplies the expected result, so the test does not fix what the
        // collation itself decides.
        const int expected = CompareNoCase(a, b);
        EXPECT_EQ(CompareNoCase(a, a + pair[0].size(), b, b + pair[1].size()), expected)
            << qv::test::ToUtf8(a, static_cast<std::uint32_t>(pair[0].size())) << " / "
            << qv::test::ToUtf8(b, static_cast<std::uint32_t>(pair[1].size()));
    }

    // An empty range given as null pointers is still the empty text, never "equal to anything".
    const wchar* abc = WidePtr(u"abc");
    EXPECT_EQ(CompareNoCase(nullptr, nullptr, abc, abc + 3), -1);
    EXPECT_EQ(CompareNoCase(abc, abc + 3, nullptr, nullptr), 1);
    EXPECT_EQ(CompareNoCase(static_cast<const wchar*>(nullptr), nullptr, nullptr, nullptr), 0);
}

TEST(StringBaseTest, CompareNoCaseOfZeroTerminatedTexts) {
    EXPECT_EQ(CompareNoCase(static_cast<const char*>(nullptr), ""), 0);
    EXPECT_EQ(CompareNoCase("", static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(CompareNoCase(static_cast<const wchar*>(nullptr), WidePtr(u"")), 0);
    EXPECT_EQ(CompareNoCase("True", "tRUE"), 0);
    // The results are -1, 0 and 1, never a difference as from Compare.
    EXPECT_EQ(CompareNoCase("abc", "abd"), -1);
    EXPECT_EQ(CompareNoCase("abd", "ABC"), 1);
    EXPECT_EQ(CompareNoCase(WidePtr(u"Sorvan"), WidePtr(u"SORVAN")), 0);
    // By unit value a, 0x61, would come after B, 0x42; the order here is that of the letters.
    EXPECT_EQ(CompareNoCase(WidePtr(u"a"), WidePtr(u"B")), -1);
    EXPECT_EQ(CompareNoCase(static_cast<const char*>(nullptr), "a"), -1);
}

// Sort keys stand for the collation: the same key for texts it calls equal, another for texts
// it keeps apart. Capacity 0 asks for the length; a short buffer and an empty text give 0.
TEST(StringBaseTest, CollationKeysFollowTheCollation) {
    // Asks for the length first, then fills a buffer of exactly that size, and returns the key
    // bytes for comparison.
    const auto key = [](const std::u16string& text) {
        const wchar* p = WidePtr(text.c_str());
        const int n = static_cast<int>(text.size());
        const int needed = CollationKeyNoCase(p, n, nullptr, 0);
        // At least one byte, so that the pointer passed on stays usable when no key is produced.
        std::vector<unsigned char> bytes(needed > 0 ? needed : 1);
        EXPECT_EQ(CollationKeyNoCase(p, n, bytes.data(), needed), needed);
        // With a length of 1 the shortened capacity would be 0, which asks for the length and does
        // not test a short buffer.
        if (needed > 1) {
            EXPECT_EQ(CollationKeyNoCase(p, n, bytes.data(), needed - 1), 0);
        }
        // Removes the spare byte again, so a text without a key gives an empty result.
        bytes.resize(needed > 0 ? needed : 0);
        return bytes;
    };
    EXPECT_EQ(key(u"LocalHost"), key(u"LOCALHOST"));
    // The sharp s equals a double s, so texts of different lengths can share a key.
    EXPECT_EQ(key(u"Stra\u00DFe"), key(u"strasse"));
    // The hyphen is not ignored, unlike the soft hyphen in the test above.
    EXPECT_NE(key(u"co-op"), key(u"coop"));
    EXPECT_NE(key(u"\u0131"), key(u"i"));
    EXPECT_FALSE(key(u"a").empty());
    EXPECT_EQ(CollationKeyNoCase(WidePtr(u""), 0, nullptr, 0), 0);
}

TEST(StringBaseTest, SwapExchangesBuffers) {
    NString a("first");
    NString b("second");
    const char* pa = a.CStr();
    a.Swap(b);
    EXPECT_EQ(qv::test::ToStd(a), "second");
    EXPECT_EQ(qv::test::ToStd(b), "first");
    // The buffers change owners and no text is copied, so the old pointer of a is now that of b.
    EXPECT_EQ(b.CStr(), pa);
}

TEST(StringBaseTest, LiveStringsHoldOneTaskMemoryBlockEach) {
    const std::uint32_t before = qv::test::LiveBlocks();
    {
        // The temporary is gone after this statement, which leaves the blocks of the three copies;
        // w adds the fourth.
        std::vector<NString> strings(3, NString("abc"));
        WString w = Wide(u"w");
        // Growth replaces the block of w, so the count stays at one for it; a leaked old block
        // would show up as a fifth.
        w.Append(100, static_cast<wchar>('x'));
        EXPECT_EQ(qv::test::LiveBlocks(), before + 4);
    }
    EXPECT_EQ(qv::test::LiveBlocks(), before);
}

}  // namespace
