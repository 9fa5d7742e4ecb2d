// ReadXml of one benchmark shape, many times over, for a profiler: the native build of the
// portable core runs it under callgrind or perf, the Windows builds under perf through Wine
// (README, Benchmarks).
//
// usage: read_profile variables|values|faults|scalars [ROUNDS] [reader|expat|handlers|floor]
//   reader (the default) runs ReadXml; expat a bare Expat parse of the same text; handlers
//   Expat with handlers that do nothing, to tell the parser's cost from the reader's; floor the
//   bare parse and the sort key of every forced variable's name, as the benchmark's floor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

#include <expat.h>

#include "Shapes.h"
#include "config/CEConfigData.h"
#include "foundation/StringBase.h"

namespace {

using tq::pql::CEConfigData;

std::string ShapeText(const char* shape, CEConfigData& document) {
    if (std::strcmp(shape, "variables") == 0) {
        qv::bench::FillVariables(document, 20000);
    } else if (std::strcmp(shape, "values") == 0) {
        qv::bench::FillValues(document, 1500, 1000);
    } else if (std::strcmp(shape, "faults") == 0) {
        qv::bench::FillFaults(document, 8000);
    } else if (std::strcmp(shape, "scalars") == 0) {
        return qv::bench::ScalarText(40000);
    } else {
        return std::string();
    }
    return qv::bench::TextOf(document);
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

[[gnu::noinline]] bool ParseOnce(const std::string& text, bool handlers) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (handlers) {
        XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
        XML_SetCharacterDataHandler(parser, IgnoreText);
    }
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK;
}

// The sort key of every forced variable's name into one reused buffer, as the benchmark's floor.
[[gnu::noinline]] bool KeysOnce(const CEConfigData& names) {
    static unsigned char key[4096];
    int written = 1;
    for (std::uint32_t i = 0; i < names.ForcedVariableCount() && written > 0; ++i) {
        const auto& name = names.ForcedVariableAt(i).name;
        written = tq::pql::CollationKeyNoCase(name.CStr(), static_cast<int>(name.Size()), key, sizeof key);
    }
    return written > 0;
}

[[gnu::noinline]] bool ReadOnce(const std::string& text) {
    CEConfigData document;
    return document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())) == S_OK;
}

}  // namespace

int main(int argc, char** argv) {
    CEConfigData names;
    const std::string text = argc > 1 ? ShapeText(argv[1], names) : std::string();
    if (text.empty()) {
        std::fprintf(stderr,
                     "usage: read_profile variables|values|faults|scalars [ROUNDS] [reader|expat|handlers|floor]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string mode = argc > 3 ? argv[3] : "reader";
    for (int i = 0; i < rounds; ++i) {
        const bool read = mode == "reader"  ? ReadOnce(text)
                          : mode == "floor" ? ParseOnce(text, false) && KeysOnce(names)
                                            : ParseOnce(text, mode == "handlers");
        if (!read) return 1;
    }
    std::printf("%d reads of %zu bytes\n", rounds, text.size());
    return 0;
}
