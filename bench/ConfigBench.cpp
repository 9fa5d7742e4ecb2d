// Timings of the configuration document: ReadXml against its floor (a bare Expat parse of the
// same bytes and the sort key of each forced variable's name, both timed in the same run),
// the growth of ReadXml with the number of forced variables, GetXml and GetXmlChecksum in MB/s,
// and the document's CRC against zlib's crc32 and memcpy; then the figures taken through the
// product's exports (ExportMeasures.h). Every figure is the median of several repetitions in
// this one process. Ends with one table of every figure against its limit, and writes the same
// as results.json, with the scaling curves as growth.dat and transaction.dat for the plot.
//
// usage: config_bench.exe [--repeat N] [--max-variables N] [--transaction-calls N]
//                         [--export-calls N] [--out FOLDER] [--only read]
//   --max-variables caps the forced-variable shape (20,000) and the growth curve (up to 25,600);
//   --transaction-calls is the length of the ForceVariable transaction (10,000);
//   --export-calls the export calls between the two memory readings (1,000,000);
//   --only read prints the ReadXml rows against their floor and stops there.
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

#include "ExportMeasures.h"
#include "Shapes.h"
#include "config/CEConfigData.h"
#include "config/Crc32.h"
#include "foundation/ByteBuffer.h"
#include "foundation/StringBase.h"
#include "foundation/TaskMemory.h"

namespace {

using namespace tq::pql;
using namespace qv::bench;
using Clock = std::chrono::steady_clock;

// At least 1 once main has read the options: Median indexes the middle of its list of times, which
// must not be empty.
int repeat = 5;
// The default is 400 doubled six times, so the growth curve, which starts at 400, ends exactly on
// it.
std::uint32_t maxVariables = 25600;
std::uint32_t transactionCalls = 10000;
std::uint32_t exportCalls = 1000000;
// WriteOutputs puts the file names straight behind this path and does not create the folder, so it
// has to exist already.
std::string outFolder = ".";
std::string only;

// The figures of the final table.
struct Figures {
    // Filled by ReportRead in the order of its calls, which is also the order of the rows in the
    // final table.
    std::vector<std::pair<std::string, double>> readRatios;  // ReadXml / its floor per shape
    // Each point holds exactly these three numbers in this order; WriteOutputs reads them by
    // index.
    std::vector<std::vector<double>> growth;                 // variables, ReadXml ms, Expat ms
    double worstDoubling = 0;
    // Starts far above any real speed, so that the first shape measured replaces it through
    // std::min.
    double slowestGetXml = 1e300;
    double slowestChecksum = 1e300;
    double crcOverZlib = 0;  // our speed / zlib's
    double crcMBs = 0, zlibMBs = 0, memcpyMBs = 0;
} figures;

// Median seconds of `repeat` runs of `work`.
double Median(const std::function<void()>& work) {
    // Keeps every single time, because the median needs them sorted. The work must be repeatable:
    // whatever it leaves behind is there for the next run.
    std::vector<double> times;
    for (int i = 0; i < repeat; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 5 runs this is index 2, the true middle. With an even number, such as 4, it is also
    // index 2, the upper of the two middle times and not their mean.
    return times[times.size() / 2];
}

// --- Measurements ------------------------------------------------------------------------------

double ExpatSeconds(const std::string& text) {
    // Creating and freeing the parser is part of the timed work, just as ReadSeconds times the
    // life of its document. The whole text goes in as one final buffer, and its size has to fit in
    // an int.
    return Median([&] {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        // A parse that fails stops early and would give a time that is too short, so the whole run
        // ends here rather than report it.
        if (status != XML_STATUS_OK) std::exit(1);
    });
}

// XMLCALL is the calling convention Expat expects of its handlers; the three signatures must match
// its handler types exactly.
void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

// Expat with handlers that do nothing: what the parser costs when it reports every element.
double ExpatHandlersSeconds(const std::string& text) {
    return Median([&] {
        XML_Parser parser = XML_ParserCreate(nullptr);
        // With handlers set, Expat has to hand over names, attributes and text. This time is
        // printed as a second comparison and does not enter the floor.
        XML_SetElementHandler(parser, IgnoreStart, IgnoreEnd);
        XML_SetCharacterDataHandler(parser, IgnoreText);
        const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) std::exit(1);
    });
}

double ReadSeconds(const std::string& text) {
    return Median([&] {
        // A new document for each run, so that no run reads into one that is already filled. Its
        // construction and destruction are counted in the time.
        CEConfigData document;
        if (document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())) != S_OK) std::exit(1);
    });
}

// The sort key of every forced variable's name in `document`, into one reused buffer: what the
// reader cannot do without, as the keys decide which names are equal.
double KeySeconds(const CEConfigData& document) {
    // Allocated once, outside the timed work, so that only the making of the keys is measured.
    std::vector<unsigned char> key(4096);
    // Writes to a volatile must take place, which keeps the compiler from dropping key calls whose
    // results nobody uses.
    volatile int sink = 0;
    return Median([&] {
        // A document without forced variables makes no key at all, so the result is close to 0 and
        // the floor is the Expat time alone.
        for (std::uint32_t i = 0; i < document.ForcedVariableCount(); ++i) {
            const auto& name = document.ForcedVariableAt(i).name;  // CStr() and Size()
            sink = CollationKeyNoCase(name.CStr(), static_cast<int>(name.Size()), key.data(),
                                      static_cast<int>(key.size()));
        }
    });
}

// ReadXml against its floor: a bare Expat parse of the same bytes and the sort keys of the names
// that the text holds (`names`, the document it was written from), both timed in this run.
void ReportRead(const char* shape, const std::string& text, const CEConfigData& names) {
    const double expat = ExpatSeconds(text);
    const double handlers = ExpatHandlersSeconds(text);
    const double keys = KeySeconds(names);
    const double read = ReadSeconds(text);
    // For example, 10 ms of Expat and 5 ms of keys give a floor of 15 ms; a read of 18 ms is then
    // 1.20x, just at the limit that Rows sets.
    const double floor = expat + keys;
    figures.readRatios.emplace_back(shape, read / floor);
    // MB means a million bytes here and in the other tables, and times are turned from seconds
    // into milliseconds. The last two columns compare with the Expat run that has handlers.
    std::printf("%-30s %7.2f MB %9.2f ms %9.2f ms %9.2f ms %9.2f ms %7.2fx %9.2f ms %7.2fx\n", shape, text.size() / 1e6,
                read * 1e3, expat * 1e3, keys * 1e3, floor * 1e3, read / floor, handlers * 1e3, read / handlers);
}

void ReportWrite(const char* shape, const CEConfigData& document) {
    // The text is built once outside the timings, only for its length. Both speeds below divide
    // this same length by their own time.
    const double size = static_cast<double>(TextOf(document).size());
    const double xml = Median([&] {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        if (document.GetXml(&data, &length) != S_OK) std::exit(1);
        // GetXml hands the buffer over to the caller. Freeing it inside the timed work keeps the
        // repetitions from piling up memory and counts the release as part of the cost.
        TaskFree(data);
    });
    const double checksum = Median([&] {
        std::uint32_t crc = 0;
        if (document.GetXmlChecksum(&crc) != S_OK) std::exit(1);
    });
    // Keeps the worst speed over all shapes, since the limit applies to the slowest. 40,000,000
    // bytes in 0.1 s are 400 MB/s.
    figures.slowestGetXml = std::min(figures.slowestGetXml, size / xml / 1e6);
    figures.slowestChecksum = std::min(figures.slowestChecksum, size / checksum / 1e6);
    std::printf("%-34s %9.2f MB %10.1f MB/s %10.1f MB/s\n", shape, size / 1e6, size / xml / 1e6, size / checksum / 1e6);
}

void ReportChecksum() {
    std::vector<unsigned char> bytes(2u << 20);
    // A fixed seed, so that every run of the program checksums the same bytes.
    std::uint32_t seed = 12345;
    // A linear congruential generator that relies on unsigned wrap-around at 32 bits. The top byte
    // is taken because the low bits of such a generator repeat after short periods.
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<unsigned char> copy(bytes.size());
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // Receives each result, so that the compiler cannot remove the loops as work without effect.
    volatile std::uint32_t sink = 0;
    // Many rounds per repetition, so that the clock's resolution does not matter.
    const int rounds = 20;
    const double ours = Median([&] {
        for (int r = 0; r < rounds; ++r) sink = Crc32(bytes.data(), n);
    });
    // zlib inverts both the start value it is given and its result. Passing all ones therefore
    // starts the register at 0, and the final xor takes the closing inversion back.
    const double zlib = Median([&] {
        for (int r = 0; r < rounds; ++r)
            sink = static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, bytes.data(), n)) ^ 0xFFFFFFFFu;
    });
    const double copyTime = Median([&] {
        for (int r = 0; r < rounds; ++r) {
            std::memcpy(copy.data(), bytes.data(), n);
            // Reading a byte of the copy makes the memcpy's result needed. The index is the round
            // number, far below the size of the buffer.
            sink = copy[r];
        }
    });
    // The product is computed in 32-bit unsigned arithmetic before the division: 20 x 2,097,152 =
    // 41,943,040 bytes, or 41.9 MB. It would wrap from 2,048 rounds on.
    const double mb = rounds * n / 1e6;
    // Both handled the same bytes, so the ratio of speeds is the inverse ratio of times: 2 ms for
    // ours and 4 ms for zlib give 2.0, twice as fast.
    figures.crcOverZlib = zlib / ours;
    figures.crcMBs = mb / ours;
    figures.zlibMBs = mb / zlib;
    figures.memcpyMBs = mb / copyTime;
    std::printf("%-34s %10.1f MB/s\n", "Crc32 (document checksum)", mb / ours);
    std::printf("%-34s %10.1f MB/s   ours / zlib %.2f\n", "zlib crc32", mb / zlib, zlib / ours);
    std::printf("%-34s %10.1f MB/s\n", "memcpy", mb / copyTime);
    (void)sink;
}

// --- The table against the limits, its JSON and the curves ------------------------------------

struct Row {
    // Rows are built from brace lists by position, so the order of these fields matters.
    // Comparisons are passed straight into met, where true becomes 1 and false 0.
    std::string work;
    double value;
    std::string unit;
    std::string limit;  // the goal, as text
    int met;            // 1 met, 0 missed, -1 no goal (a figure to watch)
    // Left out by most rows. It goes only into the JSON, under the key "floor", and is written as
    // null unless it is positive.
    double anchor = 0;  // what the figure is measured against (its floor or anchor), or 0
};

// The traced call against the untraced one: goals for the file of the process at levels 1 and 2.
void AddTraceRows(const qv::bench::TraceFigures& trace, std::vector<Row>& rows) {
    // The label refers to the row above it, so this function has to be called directly after the
    // row of the plain export call.
    rows.push_back({"  the same, library loaded afresh, untraced", trace.untracedMicroseconds, "us", "", -1});
    // The texts and the numbers below are parallel lists indexed by level - 1 and must be changed
    // together. Level 3 has an empty text and a 0, which mark it as having no goal.
    const char* const goals[] = {"<= 1.2", "<= 2", ""};
    const double limits[] = {1.2, 2, 0};
    for (int level = 1; level <= 3; ++level) {
        const double own = trace.ownFileMicroseconds[level - 1];
        const double shared = trace.sharedFileMicroseconds[level - 1];
        // An untraced time of 0 means that nothing was measured; the ratio then stays 0 instead of
        // dividing by zero.
        const double ownRatio = trace.untracedMicroseconds > 0 ? own / trace.untracedMicroseconds : 0;
        const double sharedRatio = trace.untracedMicroseconds > 0 ? shared / trace.untracedMicroseconds : 0;
        const std::string name = "  traced at level " + std::to_string(level);
        // A ratio of 0 counts as missed, not as very fast. With 2.0 us untraced and 2.2 us traced
        // at level 1 the ratio is 1.1 and the goal is met; level 3 gets -1.
        rows.push_back({name + ", own file (%p) / untraced", ownRatio, "x", goals[level - 1],
                        limits[level - 1] > 0 ? (ownRatio > 0 && ownRatio <= limits[level - 1] ? 1 : 0) : -1});
        rows.push_back({name + ", shared file / untraced", sharedRatio, "x", "", -1});
        rows.push_back({name + ", own file, per call", own, "us", "", -1});
        rows.push_back({name + ", shared file, per call", shared, "us", "", -1});
        rows.push_back({name + ", trace written per call", trace.bytesPerCall[level - 1], "bytes", "", -1});
    }
}

std::vector<Row> Rows(const qv::bench::ExportFigures& exports) {
    std::vector<Row> rows;
    for (const auto& [shape, ratio] : figures.readRatios)
        rows.push_back({"ReadXml / (Expat + sort keys), " + shape, ratio, "x", "<= 1.2", ratio <= 1.2});
    rows.push_back({"ReadXml growth per doubling (worst, to " + std::to_string(maxVariables) + ")",
                    figures.worstDoubling, "x", "<= 2.2", figures.worstDoubling <= 2.2});
    rows.push_back({"GetXml, slowest shape", figures.slowestGetXml, "MB/s", ">= 300", figures.slowestGetXml >= 300});
    rows.push_back(
        {"GetXmlChecksum, slowest shape", figures.slowestChecksum, "MB/s", ">= 300", figures.slowestChecksum >= 300});
    rows.push_back({"Crc32 speed / zlib crc32", figures.crcOverZlib, "x", ">= 0.95", figures.crcOverZlib >= 0.95});
    rows.push_back({"Crc32 / memcpy speed", figures.crcMBs / figures.memcpyMBs, "x", "memcpy bound", -1});
    // The remaining rows would show figures that were never taken, so one missed row stands for
    // them all.
    if (!exports.loaded) {
        rows.push_back({"exports (product or stand-in not found)", 0, "", "", 0});
        return rows;
    }
    double at100 = 0, atLast = 0;
    std::uint32_t last = 0;
    // Picks out the point marked 100 and whichever point comes last, which depends on the length
    // of the transaction.
    for (const auto& point : exports.curve) {
        if (point.call == 100) at100 = point.microseconds;
        last = point.call;
        atLast = point.microseconds;
    }
    // Stays 0 when the curve is empty or ends before call 100, and the row below then counts as
    // missed. 30 us at call 100 and 45 us at the last point give 1.5, which is met.
    const double growth = at100 > 0 ? atLast / at100 : 0;
    rows.push_back({"ForceVariable in a transaction, call " + std::to_string(last) + " / call 100", growth, "x", "<= 2",
                    growth > 0 && growth <= 2});
    rows.push_back({"ForceVariable in a transaction, call " + std::to_string(last), atLast, "us", "", -1});
    rows.push_back({"  of which its growth over call 100", atLast - at100, "us", "", -1});
    rows.push_back({"  one memcpy of the text at that call (" + std::to_string(int(exports.lastTextKilobytes)) + " KB)",
                    exports.lastTextCopyMicroseconds, "us", "", -1});
    rows.push_back({"IsLocalHost on a decided name (localhost)", exports.isLocalHostNanoseconds, "ns", "<= 200",
                    exports.isLocalHostNanoseconds <= 200});
    rows.push_back({"IsLocalHost on a decided name (computer name)", exports.isLocalHostNameNanoseconds, "ns", "<= 200",
                    exports.isLocalHostNameNanoseconds <= 200});
    rows.push_back(
        {"IsLocalHost on a decided address (10.0.0.5)", exports.isLocalHostAddressNanoseconds, "ns", "", -1});
    // Nanoseconds are brought to microseconds first. 50 ns against a resolver call of 100 us is
    // 0.0005, which the printed table rounds to 0.00 while the JSON keeps it.
    rows.push_back({"IsLocalHost / one resolver call",
                    exports.isLocalHostNanoseconds / 1e3 / exports.resolverMicroseconds, "x", "", -1});
    rows.push_back({"one export call (SetIOScanMode, stand-in)", exports.exportMicroseconds, "us", "", -1});
    AddTraceRows(exports.trace, rows);
    for (const auto& family : exports.families) {
        rows.push_back({"one call of " + family.work, family.microseconds, "us", "", -1, family.anchorMicroseconds});
    }
    rows.push_back({"committed memory before the export calls", exports.memoryBeforeKilobytes, "KB", "", -1});
    // Up to 1024 KB passes as no growth, however many calls were made: 300 KB is met, 2000 KB is
    // missed.
    rows.push_back({"committed memory growth after " + std::to_string(exports.memoryCalls) + " export calls",
                    exports.memoryGrowthKilobytes, "KB", "no growth", exports.memoryGrowthKilobytes <= 1024 ? 1 : 0});
    return rows;
}

void PrintTable(const std::vector<Row>& rows) {
    std::printf("\n%-62s %12s %-5s %-13s %s\n", "Summary", "measured", "", "limit", "");
    for (const Row& row : rows) {
        // The negative value has to be tested first, since -1 would otherwise count as true and
        // print as met.
        std::printf("%-62s %12.2f %-5s %-13s %s\n", row.work.c_str(), row.value, row.unit.c_str(), row.limit.c_str(),
                    row.met < 0 ? ""
                    : row.met   ? "met"
                                : "MISSED");
    }
}

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    // Only quotes and backslashes are escaped, so the labels and units passed in must hold no
    // control characters.
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteOutputs(const std::vector<Row>& rows, const qv::bench::ExportFigures& exports) {
    const std::string json = outFolder + "/results.json";
    // Each of the three files is opened on its own; one that cannot be opened is left out and the
    // others are still written.
    if (FILE* file = std::fopen(json.c_str(), "w")) {
        std::fprintf(file, "{\n  \"repetitions\": %d,\n  \"table\": [\n", repeat);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            // The three states of met become null, true and false. JSON allows no comma after the
            // last element, so the last row gets none.
            std::fprintf(
                file,
                "    {\"work\": %s, \"value\": %.6g, \"unit\": %s, \"limit\": %s, \"met\": %s, \"floor\": %s}%s\n",
                Quoted(row.work).c_str(), row.value, Quoted(row.unit).c_str(), Quoted(row.limit).c_str(),
                row.met < 0 ? "null"
                : row.met   ? "true"
                            : "false",
                row.anchor > 0 ? std::to_string(row.anchor).c_str() : "null", i + 1 < rows.size() ? "," : "");
        }
        std::fprintf(file, "  ],\n  \"readxml_growth\": [");
        for (std::size_t i = 0; i < figures.growth.size(); ++i) {
            std::fprintf(file, "%s{\"variables\": %.0f, \"readxml_ms\": %.4f, \"expat_ms\": %.4f}", i ? ", " : "",
                         figures.growth[i][0], figures.growth[i][1], figures.growth[i][2]);
        }
        std::fprintf(file, "],\n  \"transaction_curve\": [");
        for (std::size_t i = 0; i < exports.curve.size(); ++i) {
            std::fprintf(file, "%s{\"call\": %u, \"microseconds\": %.3f}", i ? ", " : "", exports.curve[i].call,
                         exports.curve[i].microseconds);
        }
        std::fprintf(file, "]\n}\n");
        std::fclose(file);
    }
    // Plain columns separated by spaces, one point per line, under a header line that starts with
    // #.
    if (FILE* file = std::fopen((outFolder + "/growth.dat").c_str(), "w")) {
        std::fprintf(file, "# variables ReadXml_ms Expat_ms\n");
        for (const auto& point : figures.growth) std::fprintf(file, "%.0f %.4f %.4f\n", point[0], point[1], point[2]);
        std::fclose(file);
    }
    if (FILE* file = std::fopen((outFolder + "/transaction.dat").c_str(), "w")) {
        std::fprintf(file, "# call microseconds\n");
        for (const auto& point : exports.curve) std::fprintf(file, "%u %.3f\n", point.call, point.microseconds);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Options are taken in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        // atoi gives 0 for text that is not a number; the maximum lifts that, and negative counts,
        // to 1.
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--max-variables") == 0)
            maxVariables = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--transaction-calls") == 0)
            transactionCalls = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--export-calls") == 0)
            exportCalls = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
        if (std::strcmp(argv[i], "--out") == 0) outFolder = argv[i + 1];
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    std::printf("medians of %d repetitions\n\n", repeat);

    // With --max-variables 5000 this is 5000; with the default it stays at 20,000, below the end
    // of the growth curve.
    const std::uint32_t variableCount = std::min<std::uint32_t>(20000, maxVariables);
    CEConfigData variables, values, faults;
    FillVariables(variables, variableCount);
    FillValues(values, 1500, 1000);
    FillFaults(faults, 8000);
    // The texts are made once, before any timing, so that every measurement of a shape reads the
    // same bytes.
    const std::string variableText = TextOf(variables);
    const std::string valueText = TextOf(values);
    const std::string faultText = TextOf(faults);
    const std::string scalarText = ScalarText(40000);

    // Stands in for the names of the last two texts, whose floor is then practically the Expat
    // time alone.
    const CEConfigData none;
    std::printf("%-30s %10s %12s %12s %12s %12s %8s %12s %8s\n", "ReadXml", "size", "ReadXml", "Expat", "sort keys",
                "floor", "ratio", "Expat+calls", "ratio");
    ReportRead(("forced variables x" + std::to_string(variableCount)).c_str(), variableText, variables);
    ReportRead("1000-byte values x1500", valueText, values);
    ReportRead("faults x8000", faultText, none);
    ReportRead("scalar properties x40000", scalarText, none);
    // Leaves before the table and the output files, so earlier results in the folder stay
    // untouched.
    if (only == "read") return 0;

    std::printf("\n%-34s %12s %13s %13s %9s\n", "ReadXml growth", "size", "ReadXml", "Expat", "x/doubling");
    // 0 marks the first size, which has no smaller one to be compared with.
    double previous = 0;
    // By default this runs seven sizes from 400 to 25,600. A cap between two steps ends the curve
    // below it: 5000 stops at 3200.
    for (std::uint32_t n = 400; n <= maxVariables; n *= 2) {
        CEConfigData document;
        FillVariables(document, n);
        const std::string text = TextOf(document);
        const double read = ReadSeconds(text);
        const double expat = ExpatSeconds(text);
        std::printf("%-34s %9.2f MB %10.2f ms %10.2f ms", ("forced variables x" + std::to_string(n)).c_str(),
                    text.size() / 1e6, read * 1e3, expat * 1e3);
        if (previous > 0) {
            // The number of variables doubles each time, so linear cost shows as about 2 and
            // quadratic cost as about 4. The worst step is kept for the table.
            std::printf(" %8.2fx", read / previous);
            figures.worstDoubling = std::max(figures.worstDoubling, read / previous);
        }
        figures.growth.push_back({static_cast<double>(n), read * 1e3, expat * 1e3});
        std::printf("\n");
        previous = read;
    }

    std::printf("\n%-34s %12s %15s %15s\n", "Writer", "size", "GetXml", "GetXmlChecksum");
    ReportWrite(("forced variables x" + std::to_string(variableCount)).c_str(), variables);
    ReportWrite("1000-byte values x1500", values);
    ReportWrite("faults x8000", faults);

    std::printf("\nChecksum of 2 MiB\n");
    ReportChecksum();

    // The curve, the memory readings and the traced calls are all taken in this one call, which
    // leaves loaded false if the exports could not be used.
    const qv::bench::ExportFigures exports = qv::bench::MeasureExports(transactionCalls, exportCalls, repeat);
    std::printf("\n%-34s %12s\n", "ForceVariable in one transaction", "us per call");
    for (const auto& point : exports.curve)
        std::printf("%-34s %12.2f\n", ("call " + std::to_string(point.call)).c_str(), point.microseconds);

    // Has to follow all the reports above, because it reads the shared figures they fill.
    const std::vector<Row> rows = Rows(exports);
    PrintTable(rows);
    WriteOutputs(rows, exports);
    // Missed limits do not change the exit code; they show only in the table and in the JSON.
    return 0;
}
