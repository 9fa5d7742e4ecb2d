// A configuration document read from any bytes and written again must read back as the same
// document: read, write, read the text written, write again, and the two texts are identical,
// with the same checksum. A document that holds a text XML cannot carry is refused by the
// writer (E_FAIL from both GetXml and GetXmlChecksum), which is an accepted outcome.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "foundation/TaskMemory.h"

namespace {

using qv::fuzz::Require;
using tq::pql::CEConfigData;

// The document's text, or the writer's failure.
HRESULT Written(const CEConfigData& document, std::string& text) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    const HRESULT result = document.GetXml(&data, &length);
    if (result == S_OK) {
        text.assign(reinterpret_cast<const char*>(data), length);
        tq::pql::TaskFree(data);
    } else {
        Require(data == nullptr, "a failed GetXml hands out no text");
    }
    return result;
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    CEConfigData first;
    if (first.ReadXml(data, static_cast<std::uint32_t>(size)) != S_OK) return;

    std::string text;
    const HRESULT written = Written(first, text);
    std::uint32_t checksum = 0;
    const HRESULT summed = first.GetXmlChecksum(&checksum);
    if (written == E_FAIL) {
        Require(summed == E_FAIL, "GetXmlChecksum refuses what GetXml refuses");
        return;
    }
    Require(written == S_OK, "GetXml answers S_OK or E_FAIL");
    Require(summed == S_OK, "GetXmlChecksum answers for a document that GetXml writes");
    Require(checksum == tq::pql::Crc32(text.data(), static_cast<std::uint32_t>(text.size())),
            "the checksum is the CRC-32 of the text");

    CEConfigData second;
    Require(second.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())) == S_OK,
            "the library reads the text it wrote");
    std::string again;
    Require(Written(second, again) == S_OK, "the document read back is written again");
    Require(again == text, "the text written again is identical");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qv::fuzz::TaskMemoryBalance balance;
    RoundTrip(data, size);
    return 0;
}
