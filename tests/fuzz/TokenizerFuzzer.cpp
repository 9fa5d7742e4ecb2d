// The tokenizer on any text and delimiters: SplitTokens cuts the text at every delimiter into
// tokens that cover it exactly, counts the inner empty tokens, and the token walk gives the
// same tokens (without the empty ones when they are skipped).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/StringBase.h"
#include "foundation/Tokenizer.h"

namespace {

using qv::fuzz::Require;
using tq::pql::SplitTokens;
using tq::pql::StringBase;
using tq::pql::Tokenizer;
using tq::pql::TokenList;
using tq::pql::TokenSpan;

struct Span {
    std::uint32_t offset;
    std::uint32_t length;
    bool operator==(const Span& other) const { return offset == other.offset && length == other.length; }
};

// The tokens by the rules: one more than there are delimiters in the text.
std::vector<Span> ExpectedTokens(const std::string& text, const std::string& delimiters) {
    std::vector<Span> tokens;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < text.size(); ++i) {
        if (delimiters.find(text[i]) != std::string::npos) {
            tokens.push_back({start, i - start});
            start = i + 1;
        }
    }
    tokens.push_back({start, static_cast<std::uint32_t>(text.size()) - start});
    return tokens;
}

std::vector<Span> Walked(const StringBase<char>& text, const StringBase<char>& delimiters, bool keepEmpty) {
    Tokenizer<StringBase<char>> tokenizer(text, delimiters, keepEmpty);
    std::vector<Span> tokens;
    tokenizer.Start();
    while (tokenizer.HasMoreTokens()) {
        Require(tokens.size() <= text.Size(), "the walk ends");
        const std::uint32_t start = tokenizer.Position();
        tokenizer.NextToken();
        Require(tokenizer.Position() > start, "every step advances");
        const std::uint32_t end = keepEmpty ? tokenizer.Position() - 1 : tokenizer.TokenEnd(start);
        Require(end >= start && end <= text.Size(), "a token lies inside the text");
        tokens.push_back({start, end - start});
    }
    return tokens;
}

}  // namespace

// Input: a byte with the number of delimiters (low 3 bits) and the count flag, the
// delimiters, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qv::fuzz::TaskMemoryBalance balance;
    const std::size_t delimiterCount = std::min<std::size_t>(data[0] & 7u, size - 1);
    const bool countInnerEmpty = (data[0] & 8u) != 0;
    const std::string delimiters(reinterpret_cast<const char*>(data + 1), delimiterCount);
    const std::string text(reinterpret_cast<const char*>(data + 1 + delimiterCount), size - 1 - delimiterCount);
    const StringBase<char> textString(text.data(), static_cast<std::uint32_t>(text.size()));
    const StringBase<char> delimiterString(delimiters.data(), static_cast<std::uint32_t>(delimiters.size()));

    const std::vector<Span> expected = ExpectedTokens(text, delimiters);
    TokenList tokens;
    std::uint32_t innerEmpty = 0xFFFFFFFFu;
    SplitTokens(textString, delimiterString, countInnerEmpty, tokens, innerEmpty);
    std::vector<Span> split;
    for (const TokenSpan& token : tokens) split.push_back({token.offset, token.length});
    Require(split == expected, "SplitTokens cuts at every delimiter");
    std::uint32_t expectedInner = 0;
    for (std::size_t i = 1; i + 1 < expected.size(); ++i) expectedInner += expected[i].length == 0 ? 1 : 0;
    Require(innerEmpty == (countInnerEmpty ? expectedInner : 0), "SplitTokens counts the inner empty tokens");

    Require(Walked(textString, delimiterString, true) == expected, "the walk keeps every token");
    std::vector<Span> nonEmpty;
    for (const Span& span : expected) {
        if (span.length != 0) nonEmpty.push_back(span);
    }
    Require(Walked(textString, delimiterString, false) == nonEmpty, "the walk skips the empty tokens");
    return 0;
}
