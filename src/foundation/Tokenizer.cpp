// Tokenizer and SplitTokens.
#include "foundation/Tokenizer.h"

namespace tq::pql {

template <class S>
Tokenizer<S>::Tokenizer(const S& text, const S& delimiters, bool keepEmptyTokens)
    : text_(text), delimiters_(delimiters), position_(0), length_(text.Size()), keepEmptyTokens_(keepEmptyTokens) {}

template <class S>
Tokenizer<S>::~Tokenizer() = default;

template <class S>
bool Tokenizer<S>::IsDelimiter(std::uint32_t index) const {
    // The search runs in the delimiter string, so each of its units counts as a delimiter by
    // itself.
    return delimiters_.Find(text_[index], 0) != S::npos;
}

template <class S>
void Tokenizer<S>::Start() {
    // When empty tokens are kept, a leading delimiter must stay, since it ends an empty token at
    // offset 0.
    if (!keepEmptyTokens_) {
        while (position_ < length_ && IsDelimiter(position_)) {
            ++position_;
        }
    }
}

template <class S>
bool Tokenizer<S>::HasMoreTokens() const {
    // Position equal to length still stands for a last empty token, so only length + 1 ends that
    // walk.
    return keepEmptyTokens_ ? position_ <= length_ : position_ < length_;
}

template <class S>
void Tokenizer<S>::NextToken() {
    position_ = TokenEnd(position_);
    // False only when the walk was already past the end, so extra calls leave the position at
    // length + 1.
    if (position_ <= length_) {
        // Past the delimiter, or one past the end of the text.
        ++position_;
    }
    if (!keepEmptyTokens_) {
        while (position_ < length_ && IsDelimiter(position_)) {
            ++position_;
        }
    }
}

template <class S>
std::uint32_t Tokenizer<S>::TokenEnd(std::uint32_t start) const {
    std::uint32_t end = start;
    // The bound is tested first, so no unit at or past the length is read.
    while (end < length_ && !IsDelimiter(end)) {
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
        // The last token has no delimiter, but its position ends at length + 1, so subtracting 1
        // holds there too: "a,,b" gives positions 2, 3, 5 and lengths 1, 0, 1.
        const std::uint32_t length = tokenizer.Position() - start - 1;
        tokens.push_back(TokenSpan{start, length});
        // Asked after the advance, HasMoreTokens is false for the last token: ",," yields three
        // empty tokens and counts one.
        if (countInnerEmpty && length == 0 && !first && tokenizer.HasMoreTokens()) {
            ++innerEmptyCount;
        }
        first = false;
    }
}

}  // namespace tq::pql
