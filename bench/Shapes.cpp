/*
 * Builds the benchmark inputs. Three fillers push generated variables, values or faults into a
 * document through its setters, and ScalarText writes scalar properties directly as text. TextOf
 * then serialises a filled document to a string. All content is computed from the loop index, so
 * equal arguments give equal input on each run.
 */
#include "Shapes.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskMemory.h"

namespace qv::bench {

namespace {

using namespace tq::pql;

// Widens char by char without decoding, which fits the ASCII names built here.
StringBase<wchar> WideName(const std::string& text) {
    const std::vector<wchar> units(text.begin(), text.end());
    return StringBase<wchar>(units.data(), static_cast<std::uint32_t>(units.size()));
}

}  // namespace

void FillVariables(CEConfigData& document, std::uint32_t count) {
    const std::uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[64];
        // Index 100 gives Chassis1/Module15/Channel18/Variable_00100, 42 characters. The unreduced
        // index keeps names distinct, and even a ten-digit index stays within the 64-byte buffer.
        std::snprintf(name, sizeof name, "Chassis%u/Module%u/Channel%u/Variable_%05u", i % 3, i % 17, i % 41, i);
        document.SetForcedVariable(WideName(name), true, ByteBuffer(value, sizeof value));
    }
}

void FillValues(CEConfigData& document, std::uint32_t count, std::uint32_t valueBytes) {
    std::vector<std::uint8_t> value(valueBytes);
    for (std::uint32_t i = 0; i < valueBytes; ++i) value[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only the first byte changes between variables, so values repeat after 256 of them.
        value[0] = static_cast<std::uint8_t>(i);
        document.SetForcedVariable(WideName("Values/Channel" + std::to_string(i)), true,
                                   ByteBuffer(value.data(), valueBytes));
    }
}

void FillFaults(CEConfigData& document, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        document.AddFaultConfiguration(
            ConfFault{static_cast<std::int32_t>(i + 1000), static_cast<std::int32_t>(i % 4), 3 + i % 5, 1000 + i, -1});
    }
}

std::string ScalarText(std::uint32_t count) {
    static const char* const names[] = {"IOScanMode", "CPUBasePeriod", "NetVarPublishingPeriod", "IOScanPriority",
                                        "FaultToClear"};
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<CEConfig>\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        text += "\t<Property Name=\"";
        // Index 7 picks NetVarPublishingPeriod (7 % 5 = 2) with the value 10007.
        text += names[i % 5];
        text += "\">" + std::to_string(10000 + i) + "</Property>\n";
    }
    return text + "</CEConfig>\n";
}

std::string TextOf(const CEConfigData& document) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (document.GetXml(&data, &length) != S_OK) {
        std::fprintf(stderr, "GetXml failed\n");
        std::exit(1);
    }
    const TaskMemoryBlock owner(data);
    // Copies by explicit length, so the result does not depend on the buffer that GetXml returned.
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace qv::bench
