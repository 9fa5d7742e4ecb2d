// What a person checking a CEConfig document needs to know: whether it is well-formed (with the
// position of the fault), whether the library's reader refuses it and why, and everything that
// the reader would ignore or read as something else, as the reader itself finds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/CEConfigData.h"
#include "config/ReadFindings.h"

namespace scanctl {

using Finding = tq::pql::ReadFinding;

// The findings kept of one document; those beyond are only counted, so that the findings of a
// document of a million unknown elements take no more memory than those of one of a thousand.
constexpr std::size_t MaxFindings = 1000;

struct DocumentCheck {
    bool wellFormed = true;
    bool toTheEnd = true;                 // false: the reader stopped parsing where it refused
    Finding fault{0, 0, "", true};        // where and why it is not well-formed
    std::vector<Finding> findings;        // the first MaxFindings, in document order
    std::uint64_t moreFindings = 0;       // the findings after those
    std::optional<Finding> firstRefusal;  // the first finding for which the reader refuses it
    bool reads = false;                   // the library's reader reads it
};

// Reads `bytes` into `document` with the reader's findings.
DocumentCheck ReadChecked(const std::vector<std::uint8_t>& bytes, tq::pql::CEConfigData& document);
DocumentCheck CheckDocument(const std::vector<std::uint8_t>& bytes);

}  // namespace scanctl
