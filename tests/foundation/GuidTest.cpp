/*
 * Checks the text form of a GUID, its writing into an existing string, and that new GUIDs are
 * random and distinct.
 */
#include "foundation/Guid.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "foundation/Win32.h"

namespace {

TEST(GuidTest, TextIsTheRegistryForm) {
    // The first three fields are little-endian, so 0C FE 32 D5 reads D532FE0C; the last eight
    // bytes keep their order.
    const unsigned char bytes[16] = {0x0C, 0xFE, 0x32, 0xD5, 0x6E, 0x78, 0xFA, 0x4E,
                                     0xBE, 0x34, 0x0C, 0xC1, 0x69, 0x2B, 0x65, 0x3A};
    GUID guid;
    std::memcpy(&guid, bytes, sizeof(guid));
    EXPECT_EQ(qv::test::ToUtf8(tq::pql::GuidToString(guid)), "{D532FE0C-786E-4EFA-BE34-0CC1692B653A}");

    tq::pql::StringBase<tq::pql::wchar> text = qv::test::Wide(u"replaced entirely, this old text");
    const GUID zero{};
    tq::pql::GuidToString(zero, text);
    EXPECT_EQ(qv::test::ToUtf8(text), "{00000000-0000-0000-0000-000000000000}");
}

TEST(GuidTest, MakeGUIDGivesFreshGuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        GUID guid{};
        tq::pql::MakeGUID(guid);
        const std::string text = qv::test::ToUtf8(tq::pql::GuidToString(guid));
        ASSERT_EQ(text.size(), 38u);
        // Index 15 follows the brace, eight digits, a dash, four digits and a dash: it is the
        // version digit.
        EXPECT_EQ(text[15], '4') << "a random GUID: " << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
