// What a person checking a CEConfig document needs to know: whether it is well-formed (with the
// position of the fault), whether the library's reader refuses it and why, and everything that
// the reader would ignore or read as something else. Built on Expat beside the library's reader,
// following the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scanctl {

struct Finding {
    unsigned long line;
    unsigned long column;
    std::string text;
    bool refuses;  // the library's reader refuses the document for it
};

struct DocumentCheck {
    bool wellFormed = true;
    Finding fault{0, 0, "", true};  // where and why it is not well-formed
    std::vector<Finding> findings;  // in document order
    bool reads = false;             // the library's reader reads it
};

DocumentCheck CheckDocument(const std::vector<std::uint8_t>& bytes);

}  // namespace scanctl
