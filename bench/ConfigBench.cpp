// Timings of the configuration document: ReadXml against a bare Expat parse of the same bytes,
// the growth of ReadXml with the number of forced variables, GetXml and GetXmlChecksum in MB/s,
// and the document's CRC against zlib's crc32 and memcpy. Every figure is the median of several
// repetitions in this one process.
//
// usage: config_bench.exe [--repeat N] [--max-variables N]
//   --max-variables caps the forced-variable shape (20,000) and the growth curve (up to 25,600);
//   a quadratic merge would otherwise take minutes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <expat.h>
#include <zlib.h>

#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskMemory.h"

namespace {

using namespace tq::pql;
using Clock = std::chrono::steady_clock;

int repeat = 5;
std::uint32_t maxVariables = 25600;

// Median seconds of `repeat` runs of `work`.
double Median(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

StringBase<wchar> WideName(const std::string& text) {
    std::vector<wchar> units(text.begin(), text.end());
    return StringBase<wchar>(units.data(), static_cast<std::uint32_t>(units.size()));
}

std::string TextOf(const CEConfigData& document) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (document.GetXml(&data, &length) != S_OK) {
        std::fprintf(stderr, "GetXml failed\n");
        std::exit(1);
    }
    std::string text(reinterpret_cast<const char*>(data), length);
    TaskFree(data);
    return text;
}

// --- Shapes ------------------------------------------------------------------------------------

// `count` forced variables with names of about 40 characters and 8-byte values (~105 bytes a line).
void FillVariables(CEConfigData& document, std::uint32_t count) {
    const std::uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Chassis%u/Module%u/Channel%u/Variable_%05u", i % 3, i % 17, i % 41, i);
        document.SetForcedVariable(WideName(name), true, ByteBuffer(value, sizeof value));
    }
}

// `count` forced variables, each with a value of `valueBytes` bytes.
void FillValues(CEConfigData& document, std::uint32_t count, std::uint32_t valueBytes) {
    std::vector<std::uint8_t> value(valueBytes);
    for (std::uint32_t i = 0; i < valueBytes; ++i) value[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::uint32_t i = 0; i < count; ++i) {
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

// `count` scalar Property elements in one CEConfig element, the settings in turn.
std::string ScalarText(std::uint32_t count) {
    static const char* const names[] = {"IOScanMode", "CPUBasePeriod", "NetVarPublishingPeriod", "IOScanPriority",
                                        "FaultToClear"};
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<CEConfig>\n";
    for (std::uint32_t i = 0; i < count; ++i) {
        text += "\t<Property Name=\"";
        text += names[i % 5];
        text += "\">" + std::to_string(10000 + i) + "</Property>\n";
    }
    return text + "</CEConfig>\n";
}

// --- Measurements ------------------------------------------------------------------------------

double ExpatSeconds(const std::string& text) {
    return Median([&] {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) std::exit(1);
    });
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

// Expat with handlers that do nothing: what the parser costs when it reports every element.
double ExpatHandlersSeconds(const std::string& text) {
    return Median([&] {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
        XML_SetCharacterDataHandler(parser, IgnoreText);
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) std::exit(1);
    });
}

double ReadSeconds(const std::string& text) {
    return Median([&] {
        CEConfigData document;
        if (document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())) != S_OK) std::exit(1);
    });
}

void ReportRead(const char* shape, const std::string& text) {
    const double expat = ExpatSeconds(text);
    const double handlers = ExpatHandlersSeconds(text);
    const double read = ReadSeconds(text);
    std::printf("%-34s %9.2f MB %10.2f ms %10.2f ms %8.2fx %10.2f ms %8.2fx\n", shape, text.size() / 1e6, read * 1e3,
                expat * 1e3, read / expat, handlers * 1e3, read / handlers);
}

void ReportWrite(const char* shape, const CEConfigData& document) {
    const double size = static_cast<double>(TextOf(document).size());
    const double xml = Median([&] {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        if (document.GetXml(&data, &length) != S_OK) std::exit(1);
        TaskFree(data);
    });
    const double checksum = Median([&] {
        std::uint32_t crc = 0;
        if (document.GetXmlChecksum(&crc) != S_OK) std::exit(1);
    });
    std::printf("%-34s %9.2f MB %10.1f MB/s %10.1f MB/s\n", shape, size / 1e6, size / xml / 1e6, size / checksum / 1e6);
}

void ReportChecksum() {
    std::vector<unsigned char> bytes(2u << 20);
    std::uint32_t seed = 12345;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<unsigned char> copy(bytes.size());
    const auto n = static_cast<std::uint32_t>(bytes.size());
    volatile std::uint32_t sink = 0;
    // Many rounds per repetition, so that the clock's resolution does not matter.
    const int rounds = 20;
    const double ours = Median([&] {
        for (int r = 0; r < rounds; ++r) sink = Crc32(bytes.data(), n);
    });
    const double zlib = Median([&] {
        for (int r = 0; r < rounds; ++r)
            sink = static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, bytes.data(), n)) ^ 0xFFFFFFFFu;
    });
    const double copyTime = Median([&] {
        for (int r = 0; r < rounds; ++r) {
            std::memcpy(copy.data(), bytes.data(), n);
            sink = copy[r];
        }
    });
    const double mb = rounds * n / 1e6;
    std::printf("%-34s %10.1f MB/s\n", "Crc32 (document checksum)", mb / ours);
    std::printf("%-34s %10.1f MB/s   ours / zlib %.2f\n", "zlib crc32", mb / zlib, zlib / ours);
    std::printf("%-34s %10.1f MB/s\n", "memcpy", mb / copyTime);
    (void)sink;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--max-variables") == 0)
            maxVariables = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::printf("medians of %d repetitions\n\n", repeat);

    const std::uint32_t variableCount = std::min<std::uint32_t>(20000, maxVariables);
    CEConfigData variables, values, faults;
    FillVariables(variables, variableCount);
    FillValues(values, 1500, 1000);
    FillFaults(faults, 8000);
    const std::string variableText = TextOf(variables);
    const std::string valueText = TextOf(values);
    const std::string faultText = TextOf(faults);
    const std::string scalarText = ScalarText(40000);

    std::printf("%-34s %12s %13s %13s %9s %13s %9s\n", "ReadXml", "size", "ReadXml", "Expat", "ratio", "Expat+calls",
                "ratio");
    ReportRead(("forced variables x" + std::to_string(variableCount)).c_str(), variableText);
    ReportRead("1000-byte values x1500", valueText);
    ReportRead("faults x8000", faultText);
    ReportRead("scalar properties x40000", scalarText);

    std::printf("\n%-34s %12s %13s %13s %9s\n", "ReadXml growth", "size", "ReadXml", "Expat", "x/doubling");
    double previous = 0;
    for (std::uint32_t n = 400; n <= maxVariables; n *= 2) {
        CEConfigData document;
        FillVariables(document, n);
        const std::string text = TextOf(document);
        const double read = ReadSeconds(text);
        const double expat = ExpatSeconds(text);
        std::printf("%-34s %9.2f MB %10.2f ms %10.2f ms", ("forced variables x" + std::to_string(n)).c_str(),
                    text.size() / 1e6, read * 1e3, expat * 1e3);
        if (previous > 0) std::printf(" %8.2fx", read / previous);
        std::printf("\n");
        previous = read;
    }

    std::printf("\n%-34s %12s %15s %15s\n", "Writer", "size", "GetXml", "GetXmlChecksum");
    ReportWrite(("forced variables x" + std::to_string(variableCount)).c_str(), variables);
    ReportWrite("1000-byte values x1500", values);
    ReportWrite("faults x8000", faults);

    std::printf("\nChecksum of 2 MiB\n");
    ReportChecksum();
    return 0;
}
