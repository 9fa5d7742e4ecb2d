// Tokenizer and SplitTokens.
#include "foundation/Tokenizer.h"

namespace tq::pql {

template <class S>
Tokenizer<S>::Tokenizer(const S& text, const S& delimiters, bool keepEmptyTokens)
    : text(text), delimiters(delimiters), position(0), length(text.Size()), keepEmptyTokens(keepEmptyTokens) {}

template <class S>
Tokenizer<S>::~Tokenizer() = default;

template <class S>
bool Tokenizer<S>::IsDelimiter(std::uint32_t index) const {
    return delimiters.Find(text[index], 0) != S::npos;
}

template <class S>
void Tokenizer<S>::Start() {
    if (!keepEmptyTokens) {
        while (position < length && IsDelimiter(position)) {
            ++position;
        }
    }
}

template <class S>
bool Tokenizer<S>::HasMoreTokens() const {
    return keepEmptyTokens ? position <= length : position < length;
}

template <class S>
void Tokenizer<S>::NextToken() {
    position = TokenEnd(position);
    if (position <= length) {
        // Past the delimiter, or one past the end of the text.
        ++position;
    }
    if (!keepEmptyTokens) {
        while (position < length && IsDelimiter(position)) {
            ++position;
        }
    }
}

template <class S>
std::uint32_t Tokenizer<S>::TokenEnd(std::uint32_t start) const {
    std::uint32_t end = start;
    while (end < length && !IsDelimiter(end)) {
        ++end;
    }
    return end;
}

template class Tokenizer<StringBase<char>>;

void SplitTokens(const StringBase<char>& text, const StringBase<char>& delimiters, bool countInnerEmpty,
                 TokenList& tokens, std::uint32_t& innerEmptyCount) {
    tokens.clear();
    innerEmptyCount = 0;
    Tokenizer<StringBase<char>> tokenizer(text, delimiters, true);
    tokenizer.Start();
    bool first = true;
    while (tokenizer.HasMoreTokens()) {
        const std::uint32_t start = tokenizer.Position();
        tokenizer.NextToken();
        const std::uint32_t length = tokenizer.Position() - start - 1;
        tokens.push_back(TokenSpan{start, length});
        if (countInnerEmpty && length == 0 && !first && tokenizer.HasMoreTokens()) {
            ++innerEmptyCount;
        }
        first = false;
    }
}

}  // namespace tq::pql
