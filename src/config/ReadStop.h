// Where and why a read of a CEConfig text failed: told to the caller of CEConfigData::ReadXml
// that asks for it, so that a text read back from elsewhere can be named by its fault.
#pragma once

#include <cstdint>

namespace tq::pql {

struct ReadStop {
    // The parser's position when the read stopped: line and column from 1, byte from 0 (all 0
    // when the read failed before the parser saw the text).
    unsigned long line = 0;
    unsigned long column = 0;
    std::uint32_t byte = 0;
    // The parser's text for a text that is not well-formed ("mismatched tag"), else what the
    // reader refused or what failed ("Start Element: invalid attributes in Variable"); cut to
    // fit, always terminated.
    char reason[128] = {};

    bool Positioned() const noexcept { return line != 0; }
};

}  // namespace tq::pql
