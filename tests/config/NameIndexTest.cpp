// The name index must find exactly what a scan of the list with EqualsNoCase finds, for names
// that the collation calls equal although they differ, for names it keeps apart, and for names
// without a key (zero units inside, or no memory for the key).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "TaskMemorySpy.h"
#include "config/CEConfigData.h"
#include "config/NameIndex.h"
#include "foundation/StringBase.h"

namespace {

using namespace tq::pql;
using qv::test::Wide;
using qv::test::XmlOf;

StringBase<wchar> Units(const std::u16string& text) {
    return StringBase<wchar>(reinterpret_cast<const wchar*>(text.data()), static_cast<std::uint32_t>(text.size()));
}

// A list of names with its index, next to the scan that it replaces.
class IndexedList {
public:
    // Looks `name` up by the index and by the scan; both must agree. Appends the name when it
    // is new, as the document does. Returns the position found, or NotFound.
    std::uint32_t Merge(const StringBase<wchar>& name) {
        const std::uint32_t found =
            index_.Find(name, static_cast<std::uint32_t>(names_.size()),
                        [this](std::uint32_t i) -> const StringBase<wchar>& { return names_[i]; });
        EXPECT_EQ(found, Scan(name)) << Describe(name);
        if (found == NameIndex::NotFound) {
            index_.Reserve();
            names_.push_back(name);
            index_.Add(static_cast<std::uint32_t>(names_.size() - 1));
        }
        return found;
    }

    std::uint32_t Size() const { return static_cast<std::uint32_t>(names_.size()); }
    // Sizes the index for `names` more names before they come.
    void Expect(std::uint32_t names) { index_.ExpectNames(names); }

    static std::string Describe(const StringBase<wchar>& name) {
        std::string text;
        char unit[8];
        for (std::uint32_t i = 0; i < name.Size(); ++i) {
            std::snprintf(unit, sizeof unit, " %04X", unsigned(name[i]));
            text += unit;
        }
        return text;
    }

private:
    std::uint32_t Scan(const StringBase<wchar>& name) const {
        for (std::uint32_t i = 0; i < names_.size(); ++i) {
            if (names_[i].EqualsNoCase(name)) return i;
        }
        return NameIndex::NotFound;
    }

    std::vector<StringBase<wchar>> names_;
    NameIndex index_;
};

struct Pair {
    const char* what;
    std::u16string a;
    std::u16string b;
    bool equal;  // what the collation answers
};

const std::vector<Pair>& Pairs() {
    static const std::vector<Pair> pairs = {
        {"letter case", u"Mod1/AI0", u"mod1/ai0", true},
        {"sharp s and ss", u"Stra\u00DFe", u"strasse", true},
        {"capital sharp s and ss", u"STRA\u1E9EE", u"strasse", true},
        {"ae ligature", u"\u00C6ther", u"aether", true},
        {"soft hyphen inside", u"ab\u00ADcd", u"abcd", true},
        {"final and medial sigma", u"\u03C3\u03C3", u"\u03C3\u03C2", true},
        {"e acute precomposed and decomposed", u"caf\u00E9", u"cafe\u0301", true},
        {"a zero unit inside", std::u16string(u"ab\0cd", 5), std::u16string(u"AB\0CD", 5), true},
        {"dotless i", u"\u0131x", u"ix", false},
        {"fullwidth letters", u"\uFF41\uFF42", u"ab", false},
        {"hyphen inside", u"co-op", u"coop", false},
        {"apostrophe inside", u"it's", u"its", false},
        {"zero units at other places", std::u16string(u"ab\0cd", 5), std::u16string(u"abc\0d", 5), false},
        {"zero units at other places, further in", std::u16string(u"abcdef\0gh", 9), std::u16string(u"abcdefg\0h", 9),
         false},
        {"zero units at other places, after two words", std::u16string(u"abcdefgh\0ij", 11),
         std::u16string(u"abcdefghi\0j", 11), false},
        {"kana", u"\u30AB", u"\u304B", false},
    };
    return pairs;
}

TEST(NameIndex, DecidesEachPairAsTheCollation) {
    for (const Pair& pair : Pairs()) {
        const StringBase<wchar> a = Units(pair.a);
        const StringBase<wchar> b = Units(pair.b);
        ASSERT_EQ(a.EqualsNoCase(b), pair.equal) << pair.what << ": the collation of this system differs";
        IndexedList list;
        list.Merge(a);
        EXPECT_EQ(list.Merge(b), pair.equal ? 0u : NameIndex::NotFound) << pair.what;
        EXPECT_EQ(list.Size(), pair.equal ? 1u : 2u) << pair.what;
    }
}

// A zero unit makes the comparison intransitive: the first name equals both others, which
// differ from each other. Whatever the order, the first equal entry in list order is found.
TEST(NameIndex, FindsTheFirstEqualEntryWhenTheComparisonIsNotTransitive) {
    const StringBase<wchar> sharp = Units(u"\u00DF");
    const StringBase<wchar> split = Units(std::u16string(u"s\0s", 3));
    const StringBase<wchar> plain = Units(u"ss");
    ASSERT_TRUE(sharp.EqualsNoCase(split));
    ASSERT_TRUE(sharp.EqualsNoCase(plain));
    ASSERT_FALSE(split.EqualsNoCase(plain));
    const std::vector<std::vector<StringBase<wchar>>> orders = {
        {sharp, split, plain}, {split, plain, sharp}, {plain, split, sharp}, {split, sharp, plain}};
    for (const auto& order : orders) {
        IndexedList list;
        for (const StringBase<wchar>& name : order) list.Merge(name);  // Merge checks each answer
    }
}

// `count` random names of one to three pieces that the collation treats in special ways.
std::vector<StringBase<wchar>> RandomNames(std::size_t total) {
    const std::vector<std::u16string> pieces = {
        u"a",
        u"A",
        u"s",
        u"S",
        u"ss",
        u"\u00DF",
        u"\u1E9E",
        u"ae",
        u"\u00E6",
        u"\u00C6",
        u"-",
        u"'",
        u"\u00AD",
        u"e",
        u"\u00E9",
        u"e\u0301",
        u"\u0301",
        u"\u03C3",
        u"\u03C2",
        u"\u03A3",
        u"i",
        u"I",
        u"\u0131",
        u"\u0130",
        u"\uFF41",
        u"\uFF21",
        u"\u30AB",
        u"\u304B",
        u"\uFF76",
        u"\u4E2D",
        u"\U0001F600",
        std::u16string(1, 0xD800),
        std::u16string(1, 0xDC00),
        u"\u0001",
        u"\u200B",
        std::u16string(1, 0),
        u"/",
        u"1",
    };
    std::mt19937 random(20251223);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 3);
    std::vector<StringBase<wchar>> names;
    for (std::size_t i = 0; i < total; ++i) {
        std::u16string text;
        for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
        names.push_back(Units(text));
    }
    return names;
}

// Random names from pieces that the collation treats in special ways: every lookup of the
// growing list finds what the scan finds, and every pair of names is decided as the collation
// decides it.
TEST(NameIndex, RandomNamesAreDecidedAsByTheScan) {
    const std::vector<StringBase<wchar>> names = RandomNames(1000);
    IndexedList list;
    std::uint32_t merged = 0;
    for (const StringBase<wchar>& name : names) merged += list.Merge(name) != NameIndex::NotFound;
    EXPECT_GT(merged, 100u);  // the pieces make many names meet
    EXPECT_GT(list.Size(), 100u);

    for (std::size_t i = 0; i < 250; ++i) {
        for (std::size_t j = i + 1; j < 250; ++j) {
            IndexedList pair;
            pair.Merge(names[i]);
            EXPECT_EQ(pair.Merge(names[j]) == 0, names[i].EqualsNoCase(names[j]))
                << IndexedList::Describe(names[i]) << " /" << IndexedList::Describe(names[j]);
        }
    }
}

// An index sized for its names beforehand, as a read sizes it from the text's length, finds
// what the scan finds, as one that grows with the names does.
TEST(NameIndex, AnIndexSizedBeforehandDecidesAsTheScan) {
    for (const std::uint32_t expected : {1u, 100u, 1000u, 100000u}) {
        IndexedList list;
        list.Expect(expected);
        std::uint32_t merged = 0;
        for (const StringBase<wchar>& name : RandomNames(1000)) merged += list.Merge(name) != NameIndex::NotFound;
        EXPECT_GT(merged, 100u) << expected;
        list.Expect(expected);                                     // again, with names in it
        EXPECT_EQ(list.Merge(RandomNames(1)[0]), 0u) << expected;  // the first name, once more
    }
}

// Without memory for its key a name is compared pair by pair, and is still found by the names
// that the collation calls equal to it.
TEST(NameIndex, ANameWithoutMemoryForItsKeyIsComparedPairByPair) {
    IndexedList list;
    const StringBase<wchar> name = Wide(u"Stra\u00DFe");
    {
        qv::test::ScopedAllocationFailure fail(0, qv::test::FailOnce);  // the key's buffer
        list.Merge(name);
    }
    list.Merge(Wide(u"Mod1"));
    EXPECT_EQ(list.Merge(Wide(u"STRASSE")), 0u);
    EXPECT_EQ(list.Merge(Wide(u"mod1")), 1u);
    EXPECT_EQ(list.Size(), 2u);
}

// A text that holds both names of a pair reads into the document that the setters make of them:
// the reader merges as the setters do.
TEST(NameIndex, TheReaderMergesNamesAsTheSetters) {
    for (const Pair& pair : Pairs()) {
        if (pair.a.find(u'\0') != std::u16string::npos) continue;  // no zero unit in an attribute
        CEConfigData expected;
        ASSERT_EQ(expected.SetForcedVariable(Units(pair.a), false), S_OK);
        ASSERT_EQ(expected.SetForcedVariable(Units(pair.b), true, qv::test::Bytes("xyz")), S_OK);
        const std::string text = qv::test::Document(
            "<Variable URL=\"" + qv::test::ToUtf8(Units(pair.a)) + "\" Enable=\"False\"/><Variable URL=\"" +
            qv::test::ToUtf8(Units(pair.b)) + "\" Enable=\"True\">?(F[</Variable>");
        CEConfigData document;
        ASSERT_EQ(qv::test::Read(document, text), S_OK) << pair.what;
        EXPECT_EQ(XmlOf(document), XmlOf(expected)) << pair.what;
    }
}

// The document merges by the index: the names of the table that the collation calls equal
// leave one entry, which takes the flag of the second call.
TEST(NameIndex, TheDocumentMergesNamesAsTheCollation) {
    for (const Pair& pair : Pairs()) {
        if (pair.a.find(u'\0') != std::u16string::npos) continue;  // a zero unit cuts the written name
        CEConfigData document;
        ASSERT_EQ(document.SetForcedVariable(Units(pair.a), false), S_OK);
        ASSERT_EQ(document.SetForcedVariable(Units(pair.b), true), S_OK);
        const std::string text = XmlOf(document);
        std::size_t lines = 0;
        for (std::size_t at = text.find("<Variable "); at != std::string::npos; at = text.find("<Variable ", at + 1))
            ++lines;
        EXPECT_EQ(lines, pair.equal ? 1u : 2u) << pair.what;
        EXPECT_EQ(text.find("Enable=\"True\"") != std::string::npos, true) << pair.what;
        EXPECT_EQ(text.find("Enable=\"False\"") != std::string::npos, !pair.equal) << pair.what;
    }
}

}  // namespace
