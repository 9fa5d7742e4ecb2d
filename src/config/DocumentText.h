// A document together with the text last written of it, so that an edit which appends one
// forced variable can put that variable's line into the text in place, carrying the checksum
// on from the part before it, instead of writing the whole document again.
//
// `text` is exactly what writing `document` gave when the text was last taken whole, extended
// by the lines appended since; `document` then writes exactly that text.
#pragma once

#include <cstdint>
#include <vector>

#include "config/CEConfigData.h"
#include "foundation/Win32.h"

namespace tq::pql {

struct DocumentText {
    CEConfigData document;
    std::vector<std::uint8_t> text;
    // Offset just past the last Variable line of `text`, 0 when it has none.
    std::uint32_t variablesEnd = 0;
    // CRC-32 register of text[0, variablesEnd).
    std::uint32_t prefixChecksum = 0;

    // Takes the whole written text of `document` as the text; the text before goes to `earlier`.
    // Throws std::bad_alloc, the text then unchanged.
    void TakeWhole(const std::uint8_t* written, std::uint32_t length, std::vector<std::uint8_t>& earlier);

    // Puts the line of the document's last forced variable into the text after its last
    // Variable line. S_OK with the checksum of the new text and the line's length; S_FALSE,
    // nothing changed, when the text has no Variable line to follow (the whole document is then
    // to be written); E_FAIL or E_OUTOFMEMORY when the line cannot be written, nothing changed.
    // Throws std::bad_alloc when the text cannot grow, the text then unchanged.
    HRESULT AppendLastVariable(std::uint32_t& checksum, std::uint32_t& lineLength);

    // Takes the line of the last AppendLastVariable out again: the text is as before it.
    void UndoAppend(std::uint32_t lineLength) noexcept;
};

}  // namespace tq::pql
