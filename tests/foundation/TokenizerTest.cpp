/*
 * Checks splitting text at delimiter characters, both through SplitTokens, which reports offset
 * and length pairs, and through the Tokenizer it can be stepped with by hand. The stepping tests
 * follow the order Start, then HasMoreTokens before each NextToken, and cut the tokens out of the
 * text by position.
 */
#include "foundation/Tokenizer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TextHelpers.h"

namespace {

using tq::pql::SplitTokens;
using tq::pql::TokenList;
using NString = tq::pql::StringBase<char>;

struct Split {
    const char* text;
    const char* delimiters;
    bool countInnerEmpty;
    // Offset and length of each expected token. In "10.200..3" the empty token between the two
    // dots is {7, 0}, and "3" follows at 8.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tokens;
    // Counts empty tokens that are neither first nor last, and only when countInnerEmpty is set:
    // "::1" has two empty tokens but counts one.
    std::uint32_t innerEmpty;
};

TEST(TokenizerTest, SplitTokensTable) {
    const Split cases[] = {
        {"1.2.3.4", ".", false, {{0, 1}, {2, 1}, {4, 1}, {6, 1}}, 0},
        {"", ".", false, {{0, 0}}, 0},
        {"1.", ".", false, {{0, 1}, {2, 0}}, 0},
        {".", ".", false, {{0, 0}, {1, 0}}, 0},
        {"10.200..3", ".", false, {{0, 2}, {3, 3}, {7, 0}, {8, 1}}, 0},
        {"1::2", ":", true, {{0, 1}, {2, 0}, {3, 1}}, 1},
        {"::1", ":", true, {{0, 0}, {1, 0}, {2, 1}}, 1},
        {"1::", ":", true, {{0, 1}, {2, 0}, {3, 0}}, 1},
        {"1::2", ":", false, {{0, 1}, {2, 0}, {3, 1}}, 0},
        {"fe80::1:2::3", ":", true, {{0, 4}, {5, 0}, {6, 1}, {8, 1}, {10, 0}, {11, 1}}, 2},
        {"a;b,c", ",;", false, {{0, 1}, {2, 1}, {4, 1}}, 0},
        {"abc", "", false, {{0, 3}}, 0},
    };
    for (const Split& c : cases) {
        // The list and the count start with junk, so a row fails if SplitTokens appends to old
        // entries or leaves the count unset.
        TokenList tokens = {{99, 99}};
        std::uint32_t innerEmpty = 77;
        SplitTokens(NString(c.text), NString(c.delimiters), c.countInnerEmpty, tokens, innerEmpty);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const auto& t : tokens) {
            got.emplace_back(t.offset, t.length);
        }
        EXPECT_EQ(got, c.tokens) << '"' << c.text << '"';
        EXPECT_EQ(innerEmpty, c.innerEmpty) << '"' << c.text << '"';
    }
}

TEST(TokenizerTest, KeepingEmptyTokensEndsEachTokenAtOneDelimiter) {
    tq::pql::Tokenizer<NString> tokenizer(NString("a,,b,"), NString(","), true);
    tokenizer.Start();
    std::vector<std::string> tokens;
    while (tokenizer.HasMoreTokens()) {
        const std::uint32_t start = tokenizer.Position();
        tokenizer.NextToken();
        // Position is now one past the delimiter, hence the minus one. For "b", start is 3 and the
        // position 5, giving length 1.
        tokens.push_back(std::string("a,,b,").substr(start, tokenizer.Position() - start - 1));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "", "b", ""}));
    // The final empty token ends at the end of the text, at 5, and stepping over it still adds
    // one, so the position passes the length.
    EXPECT_EQ(tokenizer.Position(), 6u);
}

TEST(TokenizerTest, WithoutEmptyTokensRunsOfDelimitersAreSkipped) {
    const std::string text = "  ab   c d  ";
    tq::pql::Tokenizer<NString> tokenizer(NString(text.c_str()), NString(" "), false);
    tokenizer.Start();
    std::vector<std::string> tokens;
    while (tokenizer.HasMoreTokens()) {
        const std::uint32_t start = tokenizer.Position();
        // The end must be read before NextToken, which also skips the run of spaces: "ab" spans 2
        // to 4, but the next token starts at 7.
        const std::uint32_t end = tokenizer.TokenEnd(start);
        tokenizer.NextToken();
        tokens.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "c", "d"}));

    // With nothing but delimiters, or no text at all, there must be no token right after Start,
    // not even an empty one.
    tq::pql::Tokenizer<NString> onlyDelimiters(NString(",,,"), NString(","), false);
    onlyDelimiters.Start();
    EXPECT_FALSE(onlyDelimiters.HasMoreTokens());
    tq::pql::Tokenizer<NString> empty(NString(""), NString(","), false);
    empty.Start();
    EXPECT_FALSE(empty.HasMoreTokens());
}

}  // namespace
