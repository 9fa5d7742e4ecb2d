#include "config/DocumentText.h"

#include <string_view>
#include <utility>

#include "config/Crc32.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

namespace {

constexpr std::string_view VariableLineStart = "\n\t<Variable ";

// [begin, end) of the last Variable line of a document's text (its tab to its line end), or
// begin == end when the text has none. No line of a written document holds a raw line break
// inside it: attribute values carry them as character references and values are encoded.
std::pair<std::size_t, std::size_t> LastVariableLine(std::string_view text) {
    const std::size_t at = text.rfind(VariableLineStart);
    if (at == std::string_view::npos) {
        return {0, 0};
    }
    const std::size_t end = text.find('\n', at + 1);
    return end == std::string_view::npos ? std::pair<std::size_t, std::size_t>{0, 0}
                                         : std::pair<std::size_t, std::size_t>{at + 1, end + 1};
}

std::string_view View(const void* data, std::size_t length) {
    return std::string_view(static_cast<const char*>(data), length);
}

// The written text of a document that holds only the last forced variable of `document`, as
// writing `document` writes that variable; null with E_FAIL when `document` has none.
HRESULT WriteLastVariableAlone(const CEConfigData& document, TaskMemoryBlock& text, std::uint32_t& length) {
    const std::uint32_t count = document.ForcedVariableCount();
    if (count == 0) {
        return E_FAIL;
    }
    const ForcedVariable& last = document.ForcedVariableAt(count - 1);
    CEConfigData alone;
    const HRESULT added = alone.SetForcedVariable(StringBase<wchar>(last.name.CStr(), last.name.Size()), last.enabled,
                                                  last.value.ToByteBuffer());
    if (FAILED(added)) {
        return added;
    }
    std::uint8_t* data = nullptr;
    const HRESULT written = alone.GetXml(&data, &length);
    text.Reset(data);
    return written;
}

}  // namespace

void DocumentText::TakeWhole(const std::uint8_t* written, std::uint32_t length, std::vector<std::uint8_t>& earlier) {
    std::vector<std::uint8_t> taken(written, written + length);
    earlier = std::move(text);
    text = std::move(taken);
    variablesEnd = static_cast<std::uint32_t>(LastVariableLine(View(written, length)).second);
    prefixChecksum = Crc32(written, variablesEnd);
}

HRESULT DocumentText::AppendLastVariable(std::uint32_t& checksum, std::uint32_t& lineLength) {
    if (variablesEnd == 0) {
        return S_FALSE;
    }
    TaskMemoryBlock alone;
    std::uint32_t length = 0;
    const HRESULT written = WriteLastVariableAlone(document, alone, length);
    if (FAILED(written)) {
        return written;
    }
    const auto [begin, end] = LastVariableLine(View(alone.Get(), length));
    if (begin == end) {
        return S_FALSE;
    }
    const auto* line = static_cast<const std::uint8_t*>(alone.Get()) + begin;
    lineLength = static_cast<std::uint32_t>(end - begin);
    text.insert(text.begin() + variablesEnd, line, line + lineLength);
    prefixChecksum = Crc32(line, lineLength, prefixChecksum);
    variablesEnd += lineLength;
    const auto size = static_cast<std::uint32_t>(text.size());
    checksum = Crc32(text.data() + variablesEnd, size - variablesEnd, prefixChecksum);
    return S_OK;
}

void DocumentText::UndoAppend(std::uint32_t lineLength) noexcept {
    text.erase(text.begin() + (variablesEnd - lineLength), text.begin() + variablesEnd);
    variablesEnd -= lineLength;
    prefixChecksum = Crc32(text.data(), variablesEnd);
}

}  // namespace tq::pql
