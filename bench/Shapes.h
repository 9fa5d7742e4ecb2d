// The document shapes that the benchmarks read and write, built through the document's own
// setters (and, for the scalar properties, as text), so that config_bench under Wine and the
// native profile of the reader (read_profile) measure the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "config/CEConfigData.h"

namespace qv::bench {

// `count` forced variables with names of about 40 characters and 8-byte values (~105 bytes a line).
void FillVariables(tq::pql::CEConfigData& document, std::uint32_t count);
// `count` forced variables, each with a value of `valueBytes` bytes.
void FillValues(tq::pql::CEConfigData& document, std::uint32_t count, std::uint32_t valueBytes);
void FillFaults(tq::pql::CEConfigData& document, std::uint32_t count);
// The text of `count` scalar Property elements in one CEConfig element, the settings in turn.
std::string ScalarText(std::uint32_t count);
// The document's text; ends the program when the writer fails.
std::string TextOf(const tq::pql::CEConfigData& document);

}  // namespace qv::bench
