// Splitting narrow text at delimiter characters.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/StringBase.h"

namespace tq::pql {

// Walks a text token by token. A delimiter is any unit of the delimiter string. With
// keepEmptyTokens every delimiter ends one token (adjacent delimiters give empty tokens, a text
// ending in a delimiter gives a final empty token, an empty text gives one empty token);
// without it runs of delimiters are skipped.
//
// Use: Start(); while (HasMoreTokens()) { start = Position(); NextToken(); ... }. With
// keepEmptyTokens the token that began at `start` ends at Position() - 1. Without it,
// Position() after NextToken() lies past the whole run of delimiters that followed the token,
// so the token's end is found by TokenEnd(start).
template <class S>
class Tokenizer {
public:
    Tokenizer(const S& text, const S& delimiters, bool keepEmptyTokens);
    virtual ~Tokenizer();

    // Without keepEmptyTokens, skips the delimiters at the start of the text.
    void Start();
    // keepEmptyTokens: position <= length; otherwise position < length.
    bool HasMoreTokens() const;
    // Advances past the current token and the delimiter that ends it (and, without
    // keepEmptyTokens, past the following delimiters).
    void NextToken();

    // Index of the next unit to examine.
    std::uint32_t Position() const { return position_; }
    // One past the last unit of the token that starts at `start`: the first delimiter at or
    // after it, or the length of the text.
    std::uint32_t TokenEnd(std::uint32_t start) const;

private:
    bool IsDelimiter(std::uint32_t index) const;

    S text_;
    S delimiters_;
    std::uint32_t position_;
    std::uint32_t length_;
    bool keepEmptyTokens_;
};

extern template class Tokenizer<StringBase<char>>;

// One token of SplitTokens: its offset in the text and its length.
struct TokenSpan {
    std::uint32_t offset;
    std::uint32_t length;
};
using TokenList = std::vector<TokenSpan>;

// Splits `text` at every delimiter, keeping empty tokens, into (offset, length) pairs; `tokens`
// is emptied first. With countInnerEmpty, `innerEmptyCount` receives the number of empty
// tokens that are neither the first nor the last one (it is 0 otherwise).
void SplitTokens(const StringBase<char>& text, const StringBase<char>& delimiters, bool countInnerEmpty,
                 TokenList& tokens, std::uint32_t& innerEmptyCount);

}  // namespace tq::pql
