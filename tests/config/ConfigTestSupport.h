// Helpers shared by the configuration-document tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "config/CEConfigData.h"
#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskMemory.h"
#include "foundation/Win32.h"

namespace qv::test {

using tq::pql::wchar;

// A byte buffer holding the bytes of `text`.
inline tq::pql::ByteBuffer Bytes(const std::string& text) {
    return tq::pql::ByteBuffer(text.data(), static_cast<std::uint32_t>(text.size()));
}

// The document's text through GetXml; the task-memory block is freed here.
inline std::string XmlOf(const tq::pql::CEConfigData& document) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    const HRESULT result = document.GetXml(&data, &length);
    EXPECT_EQ(result, S_OK);
    if (result != S_OK) return std::string();
    std::string text(reinterpret_cast<const char*>(data), length);
    tq::pql::TaskFree(data);
    return text;
}

inline HRESULT Read(tq::pql::CEConfigData& document, const std::string& text) {
    return document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Bytes placed at the very end of a readable page, followed by a page that cannot be touched:
// reading one byte past them faults at once.
class GuardedBytes {
public:
    explicit GuardedBytes(const void* bytes, std::uint32_t length) {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        const std::uint32_t dataPages = (length + page_ - 1) / page_ + 1;
        size_ = (dataPages + 1) * page_;
        base_ = static_cast<char*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ == nullptr || !VirtualProtect(base_ + dataPages * page_, page_, PAGE_NOACCESS, &old))
            throw std::runtime_error("no guard page");
        data_ = base_ + dataPages * page_ - length;
        std::memcpy(data_, bytes, length);
        length_ = length;
    }
    ~GuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const char* Data() const { return data_; }
    std::uint32_t Size() const { return length_; }

private:
    char* base_ = nullptr;
    char* data_ = nullptr;
    std::uint32_t page_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t length_ = 0;
};

// The declaration line that starts every document.
inline const std::string Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n";

// Lines of a document, each given as its number of leading tabs and its text; every line ends
// with a line feed.
struct Line {
    int tabs;
    const char* text;
};

template <std::size_t N>
std::string Lines(const Line (&lines)[N]) {
    std::string text;
    for (const Line& line : lines) text += std::string(line.tabs, '\t') + line.text + "\n";
    return text;
}

// The complete example document: every setting, VariableA enabled with 14 00 3E 80, VariableB
// disabled, and one fault configuration (1, 2, 3, 1000, -1).
inline std::string ExampleXml() {
    static const Line lines[] = {
        {0, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"},
        {0, "<CEConfig>"},
        {1, "<Property Name=\"IOScanMode\">1</Property>"},
        {1, "<Property Name=\"IOScanPowerupMode\">0</Property>"},
        {1, "<Property Name=\"CPUBasePeriod\">10000</Property>"},
        {1, "<Property Name=\"ForcingEnabled\">True</Property>"},
        {1, "<Property Name=\"NetVarPublishingPeriod\">100</Property>"},
        {1, "<Property Name=\"IOScanPriority\">-5</Property>"},
        {1, "<Property Name=\"FaultToClear\">7</Property>"},
        {1, "<Variable URL=\"VariableA\" Enable=\"True\">&amp;!!_A!</Variable>"},
        {1, "<Variable URL=\"VariableB\" Enable=\"False\" />"},
        {1, "<FaultConfigurations>"},
        {2, "<Fault>"},
        {3, "<Property Name=\"Code\">1</Property>"},
        {3, "<Property Name=\"Level\">2</Property>"},
        {3, "<Property Name=\"FailureThreshold\">3</Property>"},
        {3, "<Property Name=\"SampleTime\">1000</Property>"},
        {3, "<Property Name=\"AfterLevel\">-1</Property>"},
        {2, "</Fault>"},
        {1, "</FaultConfigurations>"},
        {1, "<Property Name=\"NetWatchdogEnabled\">False</Property>"},
        {0, "</CEConfig>"},
    };
    return Lines(lines);
}

// A CEConfig document around the given inner text.
inline std::string Document(const std::string& inner) { return Declaration + "<CEConfig>" + inner + "</CEConfig>"; }

// The example document built through the setters; the four settings that have no setter come
// from a read of their Property elements.
inline void FillExample(tq::pql::CEConfigData& document) {
    document.SetEngineMode(1);
    document.SetCPUBasePeriod(10000);
    document.SetForcingEnabled(true);
    document.SetFaultToClear(7);
    document.SetForcedVariable(Wide(u"VariableA"), true, tq::pql::ByteBuffer("\x14\x00\x3E\x80", 4));
    document.SetForcedVariable(Wide(u"VariableB"), false);
    document.AddFaultConfiguration(tq::pql::ConfFault{1, 2, 3, 1000, -1});
    ASSERT_EQ(Read(document, Document("<Property Name=\"IOScanPowerupMode\">0</Property>"
                                      "<Property Name=\"NetVarPublishingPeriod\">100</Property>"
                                      "<Property Name=\"IOScanPriority\">-5</Property>"
                                      "<Property Name=\"NetWatchdogEnabled\">False</Property>")),
              S_OK);
}

}  // namespace qv::test
