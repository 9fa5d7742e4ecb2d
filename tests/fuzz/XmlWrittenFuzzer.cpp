// Documents built through the setters from any input, with names of any UTF-16 units but zero: GetXml
// writes them exactly when every name is text that XML can carry (else E_FAIL, and the checksum
// is refused alike), and what it writes reads back as the same document (written again to
// identical bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/TaskMemory.h"

namespace {

using qv::fuzz::Require;
using tq::pql::ByteBuffer;
using tq::pql::CEConfigData;
using tq::pql::ConfFault;
using tq::pql::StringBase;
using tq::pql::wchar;

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t Unit() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Word() { return static_cast<std::uint32_t>(Unit()) | static_cast<std::uint32_t>(Unit()) << 16; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// XML 1.0 characters: tab, line feed, carriage return, U+0020 and above but U+FFFE and U+FFFF,
// surrogates only in pairs.
bool XmlCanCarry(const StringBase<wchar>& name) {
    for (std::uint32_t i = 0; i < name.Size(); ++i) {
        const wchar u = name[i];
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) return false;
        if (u == 0xFFFE || u == 0xFFFF) return false;
        if (u >= 0xDC00 && u < 0xE000) return false;
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 == name.Size() || name[i + 1] < 0xDC00 || name[i + 1] >= 0xE000) return false;
            ++i;
        }
    }
    return true;
}

// A unit of a name: mostly ASCII, sometimes any unit at all, never the zero unit (names come
// zero-terminated from the callers, and the writer ends a text at its first zero unit).
wchar NameUnit(Input& input) {
    const std::uint8_t kind = input.Byte();
    const wchar unit = kind < 0xC0 ? static_cast<wchar>(kind & 0x7F) : input.Unit();
    return unit == 0 ? wchar('v') : unit;
}

HRESULT Written(const CEConfigData& document, std::string& text) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    const HRESULT result = document.GetXml(&data, &length);
    if (result == S_OK) {
        text.assign(reinterpret_cast<const char*>(data), length);
        tq::pql::TaskFree(data);
    }
    return result;
}

void Build(Input& input, CEConfigData& document, bool& writable) {
    while (!input.AtEnd()) {
        switch (input.Byte() % 4) {
        case 0: {
            const std::uint32_t length = input.Byte() % 12u;
            StringBase<wchar> name(length, wchar('v'));
            for (std::uint32_t i = 0; i < length; ++i) name[i] = NameUnit(input);
            const bool enabled = (input.Byte() & 1) != 0;
            std::vector<std::uint8_t> bytes(input.Byte() % 8u);
            for (std::uint8_t& b : bytes) b = input.Byte();
            const HRESULT result = document.SetForcedVariable(
                name, enabled, ByteBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
            Require(result == (name.IsEmpty() ? E_INVALIDARG : S_OK), "SetForcedVariable takes every name but ''");
            if (result == S_OK && !XmlCanCarry(name)) writable = false;
            break;
        }
        case 1: {
            ConfFault fault{};
            fault.Code = static_cast<std::int32_t>(input.Word());
            fault.Level = static_cast<std::int32_t>(input.Word());
            fault.FailureThreshold = input.Word();
            fault.SampleTime = input.Word();
            fault.AfterLevel = static_cast<std::int32_t>(input.Word());
            document.AddFaultConfiguration(fault);
            break;
        }
        case 2:
            document.SetEngineMode(input.Word());
            document.SetCPUBasePeriod(input.Word());
            break;
        default:
            document.SetForcingEnabled((input.Byte() & 1) != 0);
            document.SetFaultToClear(static_cast<std::int32_t>(input.Word()));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qv::fuzz::TaskMemoryBalance balance;
    Input input(data, size);
    CEConfigData document;
    bool writable = true;
    Build(input, document, writable);

    std::string text;
    const HRESULT written = Written(document, text);
    std::uint32_t checksum = 0;
    const HRESULT summed = document.GetXmlChecksum(&checksum);
    Require(written == (writable ? S_OK : E_FAIL), "GetXml writes exactly the documents XML can carry");
    Require(summed == written, "GetXmlChecksum answers as GetXml");
    if (!writable) return 0;

    CEConfigData second;
    Require(second.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())) == S_OK,
            "the library reads the text it wrote");
    std::string again;
    Require(Written(second, again) == S_OK && again == text, "the document read back is written identically");
    return 0;
}
