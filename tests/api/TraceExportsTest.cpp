// The trace as a host switches it on (QUORVEL_TRACE, QUORVEL_TRACE_LEVEL), read by each load of
// the library at its first export call: the typical request against the stand-in's journal,
// injected failures named by their step, the levels, a trace that is off or cannot be opened,
// an allocation sweep that must see the same task memory with the trace on as off, a trace file
// that another handle locks while many threads call, and the fatal path.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationSweep.h"
#include "OperationFixture.h"
#include "TaskMemorySpy.h"
#include "TempDirectory.h"
#include "TraceFile.h"
#include "api/Status.h"
#include "foundation/HostBinding.h"

namespace {

using namespace qv::test;
using namespace tq::quorvel;

const Utf16 Target = u"10.0.0.5";
// Refused is injected as a status the target reports, Failed as the result of the call itself. The
// two values differ so that a trace line shows which of them came through.
constexpr std::int32_t Refused = static_cast<std::int32_t>(0x80DE0F01u);  // a status of our own
constexpr std::int32_t Failed = static_cast<std::int32_t>(0x80070005u);   // a framework result
const char ConfigurationName[] = "{D532FE0C-786E-4EFA-BE34-0CC1692B653A}";

// Widens char by char without a code page conversion, so ASCII text comes out unchanged.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The registry form of the 16 bytes of a GUID structure as they lie in memory.
std::string GuidText(const std::uint8_t (&bytes)[16]) {
    // Copied into a GUID so that Data1 to Data3 are read as little-endian integers while Data4
    // stays in byte order: leading bytes 01 02 03 04 print as 04030201.
    GUID guid;
    std::memcpy(&guid, bytes, 16);
    // Two braces, 32 digits and four hyphens make 38 characters, 39 with the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// The registry form of the GUID whose 16 bytes lie in network byte order, as the trace names a
// lock identifier: "{...} in network order".
std::string NetworkGuidText(const std::uint8_t* bytes) {
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text) + " in network order";
}

std::string Hex(std::int32_t value) {
    char text[12];
    // The cast keeps a negative result at eight digits: -2147024891 becomes 0x80070005.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// compare clamps the count to the length of the text, so a text shorter than the start is unequal
// rather than out of range.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

class TraceExports : public OperationFixture {
protected:
    // The trace file closes with the library, before the folder goes.
    ~TraceExports() override { library.reset(); }

    // The library loaded afresh, tracing into `destination` (null: the variable unset) at
    // `level` (null: unset).
    void LoadTracingInto(const std::string* destination, const wchar_t* level = nullptr) {
        library.reset();
        const std::wstring wide = destination != nullptr ? Wide(*destination) : std::wstring();
        SetEnvironmentVariableW(L"QUORVEL_TRACE", destination != nullptr ? wide.c_str() : nullptr);
        SetEnvironmentVariableW(L"QUORVEL_TRACE_LEVEL", level);
        Load();
    }
    void LoadTracing(const wchar_t* level = nullptr) { LoadTracingInto(&path, level); }
    // The library loaded afresh, tracing into an empty file.
    void RestartTracing(const wchar_t* level) {
        library.reset();
        DeleteFileA(path.c_str());
        seen_ = 0;
        LoadTracing(level);
    }

    // Each row at level 1 and then at level 2, the library loaded afresh for each level: the
    // stand-in reset, the row's setup run and the lines written so far set aside, then `check`.
    template <class Row, std::size_t Count, class Check>
    void AtLevelsOneAndTwo(const Row (&rows)[Count], Check check) {
        for (const wchar_t* level : {L"1", L"2"}) {
            RestartTracing(level);
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.name) + ", level " + (level[0] == L'1' ? "1" : "2"));
                sim.Reset();
                row.setup();
                NewLines();
                check(row);
            }
        }
    }

    // The lines written since the last call.
    std::vector<TraceLine> NewLines() {
        const Trace trace = ReadTrace(path);
        EXPECT_TRUE(trace.malformed.empty());
        // The whole file is read again and the part already returned is skipped: with 5 lines seen
        // and 9 in the file, the last 4 come back. The file must not shrink between two calls, or
        // the start would lie past the end.
        std::vector<TraceLine> lines(trace.lines.begin() + static_cast<std::ptrdiff_t>(seen_), trace.lines.end());
        seen_ = trace.lines.size();
        return lines;
    }

    ScopedVariable destination_{L"QUORVEL_TRACE", nullptr};
    ScopedVariable level_{L"QUORVEL_TRACE_LEVEL", nullptr};
    TempDirectory folder;
    // Initialised from folder, so it must stay declared after it.
    const std::string path = folder.File("trace.log");

private:
    std::size_t seen_ = 0;
};

// Answers the first line that begins with the given start, or null. The pointer leads into the
// vector passed in, so that vector must outlive it unchanged.
const TraceLine* Find(const std::vector<TraceLine>& lines, const std::string& start) {
    for (const TraceLine& line : lines) {
        if (StartsWith(line.text, start)) return &line;
    }
    return nullptr;
}

TEST_F(TraceExports, TypicalRequestAtLevelTwoNamesTheJournalsCallsInOrder) {
    LoadTracing();
    ASSERT_EQ(setMode(Target.c_str(), 3), 0);
    library.reset();

    const Trace trace = ReadTrace(path);
    EXPECT_TRUE(trace.malformed.empty());
    EXPECT_TRUE(UnpairedCalls(trace).empty());
    ASSERT_GE(trace.lines.size(), 3u);
    EXPECT_EQ(trace.lines[0].text, StartLine(2));
    EXPECT_EQ(trace.lines[1].text, "> SetIOScanMode(target=\"10.0.0.5\", mode=3)");
    EXPECT_TRUE(StartsWith(trace.lines.back().text, "< SetIOScanMode -> StatusOk (0) ["));

    const std::vector<const TraceLine*> calls = FrameworkCallLines(trace);
    const std::vector<Call> journal = Journal(sim);
    ASSERT_EQ(calls.size(), journal.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i]->text);
        EXPECT_EQ(CallName(*calls[i]), journal[i].Name());
        EXPECT_NE(calls[i]->text.find(") -> " + Hex(journal[i].entry.result)), std::string::npos);
        EXPECT_EQ(calls[i]->call, trace.lines[1].call) << "the export's call number";
        if (journal[i].Name() == "AssemblyPackageSender.Send") {
            // The lock request goes under the identifier in network order, the others under the
            // identifier granted.
            const std::int32_t command = journal[i].entry.command;
            const std::string conversation = command == 10 ? NetworkGuidText(journal[i].entry.conversation)
                                                           : GuidText(journal[i].entry.conversation);
            EXPECT_NE(
                calls[i]->text.find("(command=" + std::to_string(command) + ", conversation=" + conversation + ")"),
                std::string::npos);
        }
    }
    // The lock identifier as the utility assembly carries it, and the commands as sent.
    const std::vector<Call> data = CallsOf(sim, "IylAssembly.SetData");
    ASSERT_EQ(data.size(), 2u);
    ASSERT_EQ(data[1].data.size(), 16u);
    EXPECT_NE(Find(trace.lines,
                   "  IylAssembly.SetData(lock identifier " + NetworkGuidText(data[1].data.data()) + ", 16 bytes)"),
              nullptr);
    const Utf16 checksum = CallsOf(sim, "AssemblyPackageSender.Send")[1].ChecksumText();  // the document's
    EXPECT_NE(Find(trace.lines, "  IylAssembly.SetData(" + std::to_string(data[0].data.size()) + " bytes, CRC-32 " +
                                    std::string(checksum.begin(), checksum.end()) + ")"),
              nullptr);
    EXPECT_EQ(SentCommands(sim), (std::vector<std::int32_t>{10, 8, 11}));
}

// A status as the trace writes it: "StatusTargetFailure (-66305)", "0x0000000C (12)", a failure
// that the system has a text for with the text: "0x80070005 (-2147024891, Access is denied)".
std::string Said(std::int32_t status) {
    static const std::pair<std::int32_t, const char*> names[] = {
        {StatusTargetFailure, "StatusTargetFailure"}, {StatusInvalidArgument, "StatusInvalidArgument"},
        {StatusUnexpected, "StatusUnexpected"},       {StatusNotOnTarget, "StatusNotOnTarget"},
        {StatusInvalidRefnum, "StatusInvalidRefnum"}, {StatusParseFailure, "StatusParseFailure"},
    };
    for (const auto& name : names) {
        if (name.first == status) return std::string(name.second) + " (" + std::to_string(status) + ")";
    }
    const std::string text = status < 0 ? SystemText(static_cast<DWORD>(status)) : std::string();
    return Hex(status) + " (" + std::to_string(status) + (text.empty() ? "" : ", " + text) + ")";
}

// One identifier in one form: the lock identifier the utility assembly carries, the
// conversation the sender opens and the lock request goes under, the identifier the target
// grants (another here) and the conversation of the command and the release under it, each in
// registry form, marked where its bytes travel in network order.
TEST_F(TraceExports, TheLockIdentifierReadsTheSameInEveryLine) {
    const std::uint8_t other[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    sim.LockGrantOther(reinterpret_cast<const std::uint16_t*>(Target.c_str()), other);
    LoadTracing();
    ASSERT_EQ(setMode(Target.c_str(), 3), 0);
    library.reset();

    const std::vector<Call> data = CallsOf(sim, "IylAssembly.SetData");
    const std::vector<Call> sends = CallsOf(sim, "AssemblyPackageSender.Send");
    ASSERT_EQ(data.size(), 2u);
    ASSERT_EQ(data[1].data.size(), 16u);
    ASSERT_EQ(sends.size(), 3u);
    const std::string requested = NetworkGuidText(data[1].data.data());
    const std::string granted = NetworkGuidText(other).substr(0, 38);
    ASSERT_NE(requested.substr(0, 38), granted);
    EXPECT_EQ(GuidText(sends[1].entry.conversation), granted) << "the form is that of the GUID sent";
    const Trace trace = ReadTrace(path);
    const std::vector<TraceLine>& lines = trace.lines;
    EXPECT_NE(Find(lines, "  IylAssembly.SetData(lock identifier " + requested + ", 16 bytes) -> "), nullptr);
    EXPECT_NE(Find(lines, "  AssemblyPackageSender.Open(conversation=" + requested + ") -> "), nullptr);
    const TraceLine* request =
        Find(lines, "  AssemblyPackageSender.Send(command=10, conversation=" + requested + ") -> ");
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request->text.find(", reply=16 bytes " + NetworkGuidText(other) + " ["), std::string::npos)
        << request->text;
    for (const char* command : {"8", "11"}) {
        EXPECT_NE(Find(lines, "  AssemblyPackageSender.Send(command=" + std::string(command) +
                                  ", conversation=" + granted + ") -> "),
                  nullptr)
            << command;
    }
}

TEST_F(TraceExports, InjectedFailuresNameTheStepTheResultAndTheStatus) {
    enum Export { Mode, Period, Properties };
    struct Row {
        const char* call;
        bool status;  // injected as a reported status, else as the call's result
        std::int32_t nth, value;
        Export run;
        std::int32_t expected;
        std::string callLine;  // the start of the failing call's line, and what it answered
        std::string answered;
        std::string step;  // the step line, from "! " to the status
        std::string exit;
    };
    const std::string target = "\"10.0.0.5\"";
    const std::string failed = CodeText(Failed);
    const Row rows[] = {
        {"CreateAssemblyHostEndPoint", false, 1, Failed, Period, StatusTargetFailure,
         "  CreateAssemblyHostEndPoint(\"Industrial\", " + target + ")", " -> " + failed,
         "  ! the host end point for " + target + " could not be created: " + failed +
             " -> StatusTargetFailure (-66305)",
         "< SetIOScanPeriod -> StatusTargetFailure (-66305)"},
        {"AssemblyPackageSender.Open", false, 1, Failed, Mode, Failed, "  AssemblyPackageSender.Open(conversation=",
         " -> " + failed, "  ! the sender for " + target + " did not open: " + failed + " -> " + Said(Failed),
         "< SetIOScanMode -> " + Said(Failed)},
        {"AssemblyPackageSender.Send", true, 1, Refused, Mode, Refused, "  AssemblyPackageSender.Send(command=10,",
         "status=0x80DE0F01 (-2132930815)",
         "  ! the lock request to " + target + " was refused by the target -> 0x80DE0F01 (-2132930815)",
         "< SetIOScanMode -> 0x80DE0F01 (-2132930815)"},
        {"AssemblyPackageSender.Send", false, 2, Failed, Mode, StatusTargetFailure,
         "  AssemblyPackageSender.Send(command=8,", " -> " + failed,
         "  ! the framework's Send of command 8 to " + target + " failed: " + failed +
             " -> StatusTargetFailure (-66305)",
         "< SetIOScanMode -> StatusTargetFailure (-66305)"},
        {"AssemblyHostEndPoint.Deploy", false, 1, Failed, Period, Failed, "  AssemblyHostEndPoint.Deploy(mode=2)",
         " -> " + failed,
         "  ! the framework's Deploy of \"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}\" to " + target +
             " (mode 2) failed: " + failed + " -> " + Said(Failed),
         "< SetIOScanPeriod -> " + Said(Failed)},
        {"AssemblyHostEndPoint.Fetch", false, 1, Failed, Properties, StatusTargetFailure,
         std::string("  AssemblyHostEndPoint.Fetch(\"") + ConfigurationName + "\")", " -> " + failed,
         std::string("  ! the framework's Fetch of \"") + ConfigurationName + "\" from " + target +
             " failed: " + failed + " -> StatusTargetFailure (-66305)",
         "< GetIOScanProperties -> StatusTargetFailure (-66305)"},
        // The read-back hands over no bytes: there is no text to parse.
        {"IylAssembly.GetData", false, 1, 1, Properties, StatusTargetFailure, "  IylAssembly.GetData()",
         " -> 0x00000001",
         "  ! the configuration read back from " + target +
             " does not parse (0 bytes): no text was given -> StatusTargetFailure (-66305)",
         "< GetIOScanProperties -> StatusTargetFailure (-66305)"},
    };
    LoadTracing();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.call) + " #" + std::to_string(row.nth));
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        row.status ? sim.InjectStatus(row.call, row.nth, row.value) : sim.InjectResult(row.call, row.nth, row.value);
        std::uint32_t outputs[4] = {};
        const std::int32_t status =
            row.run == Mode     ? setMode(Target.c_str(), 2)
            : row.run == Period ? setPeriod(0, Target.c_str(), 20)
                                : getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3]);
        EXPECT_EQ(status, row.expected);

        const std::vector<TraceLine> lines = NewLines();
        const TraceLine* failing = Find(lines, row.callLine);
        ASSERT_NE(failing, nullptr);
        EXPECT_NE(failing->text.find(row.answered), std::string::npos) << failing->text;
        const TraceLine* step = Find(lines, row.step);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->text, row.step);
        EXPECT_GT(step, failing) << "the step follows the call";
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(StartsWith(lines.back().text, row.exit + " [")) << lines.back().text;
    }
}

// "line L, column C (byte B)" of the byte at `byte` of the text.
std::string Position(const std::string& text, std::size_t byte) {
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < byte; ++i) {
        if (text[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(byte - start + 1) + " (byte " +
           std::to_string(byte) + ")";
}

const ConfFault Seven = {7, 2, 3, 1000, -1};
const ConfFault Nine = {9, 4, 5, 500, 0};

// Each injected failure, at level 1 and at level 2: the call answers its status, and exactly
// one line of the call is a deciding "!" line, which says where the status was born in these
// words, names the target and ends in that status. A failure the call recovered from, or one
// after the deciding one, is marked "~"; a call that succeeds has no "!" line.
TEST_F(TraceExports, EveryFailingCallHasOneDecidingLineAndSuccessNone) {
    using Run = std::function<std::int32_t()>;
    using Setup = std::function<void()>;
    struct Row {
        const char* name;
        Setup setup;  // before the call (its lines are not the call's)
        Run run;
        std::int32_t expected;
        std::string deciding;        // from "! " up to " -> "; empty: the call succeeds
        std::string target = {};     // how the deciding line names the target
        std::string recovered = {};  // a "~" line the call must also have, or empty
    };
    const std::string target = "\"10.0.0.5\"";
    const std::string configuration = std::string("\"") + ConfigurationName + "\"";
    const Setup configured = [this] {
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        ASSERT_EQ(addFault(0, Target.c_str(), &Seven), 0);
        ASSERT_EQ(addFault(0, Target.c_str(), &Nine), 0);
    };
    const Setup preloaded = [this] { Preload(sim, Target, Document(Property("CPUBasePeriod", 5))); };
    const Setup empty = [] {};
    const auto inject = [this](Setup before, const char* call, std::int32_t nth, std::int32_t status) {
        return Setup([=] {
            before();
            sim.InjectStatus(call, nth, status);
        });
    };
    const auto injectResult = [this](Setup before, const char* call, std::int32_t nth, std::int32_t result) {
        return Setup([=] {
            before();
            sim.InjectResult(call, nth, result);
        });
    };
    // The target's configuration handed over cut short, without its end tag (the framework
    // answers a size that much smaller than its block): where the parser stopped, and why.
    sim.Reset();
    Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
    std::string whole(sim.GetConfiguration(W(Target), nullptr, 0), '\0');
    sim.GetConfiguration(W(Target), &whole[0], static_cast<std::uint32_t>(whole.size()));
    const std::string cut = whole.substr(0, whole.rfind("</CEConfig>"));
    const Setup cutShort = [this, whole, cut] {
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        sim.InjectSizeExcess("IylAssembly.GetData", 1, static_cast<std::uint32_t>(cut.size() - whole.size()));
    };
    const std::string cutAt =
        " (" + std::to_string(cut.size()) + " bytes): no element found at " + Position(cut, cut.size());
    // A transaction holding a new scan period, applied.
    const Run applyPeriod = [this] {
        std::uint32_t refnum = 0;
        if (start(Target.c_str(), &refnum) != 0 || setPeriod(refnum, Target.c_str(), 20) != 0) return -1;
        return apply(refnum);
    };
    const Run allFaultsNoHandle = [this] { return allFaults(0, Target.c_str(), nullptr); };
    const Run allFaultsNoBlock = [this] {
        _ConfFaultArray* none = nullptr;
        return allFaults(0, Target.c_str(), &none);
    };
    const Run addSeven = [this] { return addFault(0, Target.c_str(), &Seven); };
    const Run runPeriod = [this] { return setPeriod(0, Target.c_str(), 20); };
    const Run runMode = [this] { return setMode(Target.c_str(), 2); };
    const Run runCount = [this] {
        std::uint32_t n = 0;
        return faultCount(0, Target.c_str(), &n);
    };
    const Run runProperties = [this] {
        std::uint32_t o[4] = {};
        return getProperties(0, Target.c_str(), &o[0], &o[1], &o[2], &o[3]);
    };
    const std::string refusedDeployment = "  ! the target " + target + " refused the deployment of " + configuration;
    const Row rows[] = {
        {"a null handle", configured, allFaultsNoHandle, StatusInvalidArgument,
         "  ! the handle is null, but " + target + " holds fault configurations to return: 2", target},
        {"a handle to no block", configured, allFaultsNoBlock, StatusInvalidArgument,
         "  ! the handle names no block, but " + target + " holds fault configurations to return: 2", target},
        // The target answered the fetch; the framework's own failure is the call's.
        {"Fetch -77 in AddOneConfigurableFault", inject(preloaded, "AssemblyHostEndPoint.Fetch", 1, -77), addSeven, -77,
         "  ! the fetch of " + configuration + " from " + target + " was refused by the target", target},
        {"Fetch failing in AddOneConfigurableFault", injectResult(preloaded, "AssemblyHostEndPoint.Fetch", 1, Failed),
         addSeven, Failed,
         "  ! the framework's Fetch of " + configuration + " from " + target + " failed: " + CodeText(Failed), target},
        {"BeginResults 12 after a target without a configuration",
         inject(empty, "AssemblyHostEndPoint.BeginResults", 1, 12), addSeven, 12,
         refusedDeployment + " in its results (BeginResults)", target},
        {"BeginResults 1234 in an apply", inject(preloaded, "AssemblyHostEndPoint.BeginResults", 1, 1234), applyPeriod,
         1234, refusedDeployment + " in its results (BeginResults)", target},
        {"FinalStatus -777 in an apply", inject(preloaded, "AssemblyHostEndPoint.FinalStatus", 1, -777), applyPeriod,
         -777, refusedDeployment + " in its results (FinalStatus)", target},
        {"a deploy refused with 55 and FinalStatus 66 in an apply",
         inject(inject(preloaded, "AssemblyHostEndPoint.Deploy", 1, 55), "AssemblyHostEndPoint.FinalStatus", 1, 66),
         applyPeriod, 55, refusedDeployment + " in its results (NextResult)", target},
        {"Open failing in an apply", injectResult(preloaded, "AssemblyHostEndPoint.Open", 1, Failed), applyPeriod,
         Failed, "  ! the host end point for " + target + " did not open: " + CodeText(Failed), target},
        {"Open failing in GetConfiguredFaultCount", injectResult(preloaded, "AssemblyHostEndPoint.Open", 1, Failed),
         runCount, Failed, "  ! the host end point for " + target + " did not open: " + CodeText(Failed), target},
        // The two Deploys of an edit told apart; a failing Deploy is the framework call's own.
        {"the first Deploy of an edit failing", injectResult(preloaded, "AssemblyHostEndPoint.Deploy", 1, Failed),
         addSeven, Failed,
         "  ! the framework's first Deploy of the edit to " + target +
             " (mode 2), before its revision is checked, failed: " + CodeText(Failed),
         target},
        {"the second Deploy of an edit failing", injectResult(preloaded, "AssemblyHostEndPoint.Deploy", 2, Failed),
         addSeven, Failed,
         "  ! the framework's Deploy of " + configuration + " to " + target + " (mode 2) failed: " + CodeText(Failed),
         target},
        {"FindDeployed failing in SetIOScanPeriod",
         injectResult(preloaded, "AssemblyHostEndPoint.FindDeployed", 1, Failed), runPeriod, Failed,
         "  ! the framework's FindDeployed of " + configuration + " on " + target + " failed: " + CodeText(Failed),
         target},
        // The result statuses of SetIOScanPeriod, one from each call that reports them.
        {"BeginResults 3 in SetIOScanPeriod", inject(preloaded, "AssemblyHostEndPoint.BeginResults", 1, 3), runPeriod,
         3, refusedDeployment + " in its results (BeginResults)", target},
        {"a deploy refused with -5 in SetIOScanPeriod", inject(preloaded, "AssemblyHostEndPoint.Deploy", 1, -5),
         runPeriod, -5, refusedDeployment + " in its results (NextResult)", target},
        {"FinalStatus -9 in SetIOScanPeriod", inject(preloaded, "AssemblyHostEndPoint.FinalStatus", 1, -9), runPeriod,
         -9, refusedDeployment + " in its results (FinalStatus)", target},
        // A document read back that does not parse: where the reader stopped, and why.
        {"GetIOScanProperties of a configuration cut short", cutShort, runProperties, StatusTargetFailure,
         "  ! the configuration read back from " + target + " does not parse" + cutAt, target},
        {"AddOneConfigurableFault on a configuration cut short", cutShort, addSeven, StatusParseFailure,
         "  ! the document of the configuration read back from " + target + " does not parse" + cutAt, target},
        {"_ForceVariableW with no variable after the host", preloaded,
         [this] { return forceVariableHost(0, u"\\\\10.0.0.5\\", 0, nullptr); }, StatusUnexpected,
         "  ! the variable \"\" of " + target + " cannot be put into the document: " + CodeText(0x80070057u), target},
        {"_ForceVariableW with a host and no variable", preloaded,
         [this] { return forceVariableHost(0, u"\\\\10.0.0.5", 0, nullptr); }, StatusInvalidArgument,
         "  ! the reference \"\\\\\\\\10.0.0.5\" names a host but no variable after it", "\"\\\\\\\\10.0.0.5\""},
        {"a locked send with a null target", preloaded, [this] { return lockedSend(nullptr, nullptr, 12); },
         StatusInvalidArgument, "  ! the send was given no target", "no target"},
        // A null pointer: the target named, or said to be missing.
        {"GetConfiguredFaultCount without a count", preloaded,
         [this] { return faultCount(0, Target.c_str(), nullptr); }, StatusInvalidArgument,
         "  ! a required pointer given with the target " + target + " is null", target},
        {"SetIOScanMode without a target", preloaded, [this] { return setMode(nullptr, 2); }, StatusInvalidArgument,
         "  ! no target was given", "no target"},
        // The first failure wins: the command's, not the release's after it.
        {"command refused with 66, release with 88",
         inject(inject(preloaded, "AssemblyPackageSender.Send", 2, 66), "AssemblyPackageSender.Send", 3, 88), runMode,
         66, "  ! the send of command 8 to " + target + " was refused by the target", target,
         "  ~ the release of the lock on " + target + " was refused by the target -> " + Said(88)},
        {"the release's Send failing", injectResult(preloaded, "AssemblyPackageSender.Send", 3, Failed), runMode,
         StatusTargetFailure,
         "  ! the framework's Send of the release of the lock on " + target + " failed: " + CodeText(Failed), target},
        {"GetIOScanProperties of a target without a configuration", empty, runProperties, StatusNotOnTarget,
         "  ! " + target + " holds no configuration to read the scan properties from", target},
        // Successful calls on a target without a configuration.
        {"GetConfiguredFaultCount, no configuration", empty, runCount, 0, ""},
        {"GetAllConfiguredFaults, no configuration", empty, allFaultsNoHandle, 0, ""},
        {"ClearOneConfigurableFault, no configuration", empty, [this] { return clearConfigured(0, Target.c_str(), 7); },
         0, ""},
        {"AddOneConfigurableFault, no configuration", empty, addSeven, 0, ""},
        {"GetIOScanProperties inside a transaction, no configuration", empty,
         [this] {
             std::uint32_t refnum = 0;
             std::uint32_t o[4] = {};
             if (start(Target.c_str(), &refnum) != 0 || setPeriod(refnum, Target.c_str(), 20) != 0) return -1;
             const std::int32_t status = getProperties(refnum, Target.c_str(), &o[0], &o[1], &o[2], &o[3]);
             return cancel(refnum) != 0 ? -2 : status;
         },
         0, ""},
    };
    AtLevelsOneAndTwo(rows, [&](const Row& row) {
        EXPECT_EQ(row.run(), row.expected);
        const std::vector<TraceLine> lines = NewLines();
        if (lines.empty()) {
            ADD_FAILURE() << "no lines";
            return;
        }
        std::vector<const TraceLine*> deciding;
        for (const TraceLine& line : lines) {
            if (StartsWith(line.text, "  ! ")) deciding.push_back(&line);
        }
        if (row.deciding.empty()) {
            EXPECT_TRUE(deciding.empty()) << deciding.front()->text;
            return;
        }
        std::string all;
        for (const TraceLine& line : lines) all += line.text + "\n";
        EXPECT_EQ(deciding.size(), 1u) << all;
        if (deciding.size() != 1) return;
        // Its words, its target, its status.
        EXPECT_EQ(deciding[0]->text, row.deciding + " -> " + Said(row.expected));
        const std::string words = deciding[0]->text.substr(0, deciding[0]->text.rfind(" -> "));
        EXPECT_NE(words.find(row.target), std::string::npos) << "names " << row.target << ": " << words;
        // The line belongs to the call that answered the status.
        const TraceLine& exit = lines.back();
        EXPECT_TRUE(StartsWith(exit.text, "< ")) << exit.text;
        EXPECT_NE(exit.text.find(" -> " + Said(row.expected)), std::string::npos) << exit.text;
        EXPECT_EQ(deciding[0]->call, exit.call);
        if (!row.recovered.empty()) {
            EXPECT_NE(Find(lines, row.recovered), nullptr) << row.recovered;
        }
    });
}

// A host block of `room` fault records, its count set to the room.
std::vector<std::uint32_t> FaultBlock(std::uint32_t room) {
    std::vector<std::uint32_t> storage((sizeof(std::uint32_t) + room * sizeof(ConfFault)) / sizeof(std::uint32_t), 0);
    storage[0] = room;
    return storage;
}

// The exit line of an export shows what it handed out when it succeeds (the refnum, the count,
// the periods and modes, the number of fault records), and nothing when it fails; the apply's
// entry line says what the transaction holds, and its exit whether the refnum is still open.
TEST_F(TraceExports, ExitLinesShowWhatTheCallHandedOut) {
    struct Row {
        const char* name;
        std::function<void()> setup;
        std::function<std::int32_t()> run;
        std::function<std::string()> entry;  // the export's entry line, or empty
        std::function<std::string()> exit;   // its exit line up to the duration
    };
    const std::string target = "\"10.0.0.5\"";
    std::uint32_t refnum = 0;
    std::vector<std::uint32_t> block;
    _ConfFaultArray* handle = nullptr;
    const auto configured = [this] {
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        ASSERT_EQ(addFault(0, Target.c_str(), &Seven), 0);
        ASSERT_EQ(addFault(0, Target.c_str(), &Nine), 0);
    };
    const auto allFaultsInto = [&, this](std::uint32_t room) {
        return [&, this, room] {
            block = FaultBlock(room);
            handle = reinterpret_cast<_ConfFaultArray*>(block.data());
            return allFaults(0, Target.c_str(), &handle);
        };
    };
    // A transaction holding a scan period, a forced variable and forcing enabled.
    const auto applyHolding = [&, this] {
        const std::int32_t value = 42;
        if (start(Target.c_str(), &refnum) != 0 || setPeriod(refnum, Target.c_str(), 20) != 0 ||
            forceVariable(refnum, u"\\\\10.0.0.5\\Mod1/AI0", true, &value, sizeof value) != 0 ||
            enableForcing(refnum, Target.c_str(), 1) != 0) {
            return -1;
        }
        return apply(refnum);
    };
    const auto holding = [&] {
        return "> ApplyTransaction(refnum=" + std::to_string(refnum) + ", target=" + target +
               ", configurations=1, commands=[9, 10])";
    };
    const auto none = [] { return std::string(); };
    const Row rows[] = {
        {"StartTransaction", [] {}, [&, this] { return start(Target.c_str(), &refnum); }, none,
         [&] { return "< StartTransaction -> StatusOk (0), refnum=" + std::to_string(refnum); }},
        {"GetConfiguredFaultCount", configured,
         [&, this] {
             std::uint32_t count = 0;
             return faultCount(0, Target.c_str(), &count);
         },
         none, [] { return std::string("< GetConfiguredFaultCount -> StatusOk (0), count=2"); }},
        {"GetConfiguredFaultCount failing",
         [&, this] {
             configured();
             sim.InjectResult("AssemblyHostEndPoint.Open", 1, Failed);
         },
         [&, this] {
             std::uint32_t count = 0;
             return faultCount(0, Target.c_str(), &count);
         },
         none, [] { return std::string("< GetConfiguredFaultCount -> " + Said(Failed)); }},
        {"GetAllConfiguredFaults into a block of 4", configured, allFaultsInto(4), none,
         [] { return std::string("< GetAllConfiguredFaults -> StatusOk (0), faults=2"); }},
        {"GetAllConfiguredFaults into a block of 1", configured, allFaultsInto(1), none,
         [] { return std::string("< GetAllConfiguredFaults -> StatusOk (0), faults=1"); }},
        {"GetAllConfiguredFaults without a block of a target without any", [] {},
         [&, this] { return allFaults(0, Target.c_str(), nullptr); }, none,
         [] { return std::string("< GetAllConfiguredFaults -> StatusOk (0), faults=0"); }},
        {"GetIOScanProperties",
         [this] {
             Preload(sim, Target,
                     Document(Property("CPUBasePeriod", 5) + Property("NetVarPublishingPeriod", 100) +
                              "<Property Name=\"IOScanPriority\">-5</Property>" + Property("IOScanPowerupMode", 1)));
         },
         [&, this] {
             std::uint32_t o[4] = {};
             return getProperties(0, Target.c_str(), &o[0], &o[1], &o[2], &o[3]);
         },
         none,
         [] {
             return std::string(
                 "< GetIOScanProperties -> StatusOk (0), basePeriod=5, publishingPeriod=100, priority=-5, "
                 "powerupMode=1");
         }},
        {"ApplyTransaction", [this] { Preload(sim, Target, Document(Property("CPUBasePeriod", 5))); }, applyHolding,
         holding, [&] { return "< ApplyTransaction -> StatusOk (0), refnum " + std::to_string(refnum) + " not open"; }},
        // The end point cannot be created: the transaction stays open (and is cancelled below).
        {"ApplyTransaction failing before its delivery",
         [this] {
             Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
             sim.InjectResult("CreateAssemblyHostEndPoint", 1, Failed);
         },
         applyHolding, holding,
         [&] {
             return "< ApplyTransaction -> " + Said(StatusTargetFailure) + ", refnum " + std::to_string(refnum) +
                    " open";
         }},
        {"ApplyTransaction of a refnum that names none", [] {}, [this] { return apply(77); },
         [] { return std::string("> ApplyTransaction(refnum=77, transaction=none)"); },
         [] { return "< ApplyTransaction -> " + Said(StatusInvalidRefnum) + ", refnum 77 not open"; }},
    };
    AtLevelsOneAndTwo(rows, [&](const Row& row) {
        row.run();
        const std::vector<TraceLine> lines = NewLines();
        const TraceLine* entry = nullptr;
        const TraceLine* exit = nullptr;
        for (const TraceLine& line : lines) {
            if (StartsWith(line.text, "> ")) entry = &line;
            if (StartsWith(line.text, "< ")) exit = &line;
        }
        ASSERT_NE(exit, nullptr);
        EXPECT_EQ(exit->text.substr(0, exit->text.rfind(" [")), row.exit());
        if (!row.entry().empty()) {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->text, row.entry());
        }
        if (refnum != 0) {
            cancel(refnum);
            refnum = 0;
        }
    });
}

// The plain-named exports with bodies of their own call the traced C++ exports: each call is
// still one entry and one exit under one number, and a failing one has its one deciding line
// inside that call.
TEST_F(TraceExports, AnExportThatCallsAnotherWritesOneEntry) {
    Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
    LoadTracing(L"1");
    std::uint32_t refnum = 0;
    ASSERT_EQ(start(Target.c_str(), &refnum), 0);
    EXPECT_EQ(enableForcing(refnum, Target.c_str(), 1), 0);
    EXPECT_EQ(enableForcingDecorated(refnum, Target.c_str(), false), 0);
    EXPECT_EQ(forceVariableHost(refnum, u"\\\\10.0.0.5\\Pump1", 0, nullptr), 0);
    EXPECT_EQ(enableForcing(refnum + 100, Target.c_str(), 1), StatusInvalidRefnum);
    EXPECT_EQ(cancel(refnum), 0);
    library.reset();

    const Trace trace = ReadTrace(path);
    EXPECT_TRUE(trace.malformed.empty());
    EXPECT_TRUE(UnpairedCalls(trace).empty());
    std::vector<std::string> entered;
    std::vector<std::uint32_t> numbers;
    for (const TraceLine& line : trace.lines) {
        if (!StartsWith(line.text, "> ")) continue;
        entered.push_back(line.text.substr(2, line.text.find('(') - 2));
        numbers.push_back(line.call);
    }
    EXPECT_EQ(entered, (std::vector<std::string>{"StartTransaction", "_EnableForcingW", "EnableForcing",
                                                 "_ForceVariableW", "_EnableForcingW", "CancelTransaction"}));
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << entered[i];
    ASSERT_EQ(numbers.size(), 6u);
    std::vector<const TraceLine*> deciding;
    for (const TraceLine& line : trace.lines) {
        if (StartsWith(line.text, "  ! ")) deciding.push_back(&line);
    }
    ASSERT_EQ(deciding.size(), 1u);
    EXPECT_EQ(deciding[0]->call, numbers[4]) << deciding[0]->text;
}

TEST_F(TraceExports, LevelsChooseExportsCallsOrDocuments) {
    struct Row {
        const wchar_t* level;
        int shown;  // 1, 2 or 3
    };
    const Row rows[] = {{L"1", 1}, {L"2", 2}, {L"3", 3}, {nullptr, 2}, {L"", 2}, {L"9", 2}, {L"two", 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level != nullptr ? std::string(row.level, row.level + wcslen(row.level)) : "unset");
        DeleteFileA(path.c_str());
        LoadTracing(row.level);
        sim.Reset();
        Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
        std::uint32_t outputs[4] = {};
        ASSERT_EQ(setPeriod(0, Target.c_str(), 70), 0);
        ASSERT_EQ(getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3]), 0);
        library.reset();

        const Trace trace = ReadTrace(path);
        EXPECT_TRUE(trace.malformed.empty());
        EXPECT_TRUE(UnpairedCalls(trace).empty());
        ASSERT_FALSE(trace.lines.empty());
        EXPECT_EQ(trace.lines[0].text, StartLine(row.shown));
        EXPECT_EQ(FrameworkCallLines(trace).empty(), row.shown == 1);
        std::size_t documents = 0;
        for (const TraceLine& line : trace.lines) documents += line.document.empty() ? 0 : 1;
        EXPECT_EQ(documents, row.shown == 3 ? 2u : 0u) << "the period sent, the configuration read back";
        if (row.shown == 3) {
            const std::vector<Call> sent = CallsOf(sim, "IylAssembly.SetData");
            ASSERT_FALSE(sent.empty());
            const TraceLine* line = Find(trace.lines, "  IylAssembly.SetData(");
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->document, std::string(sent[0].data.begin(), sent[0].data.end())) << "the bytes as sent";
            const TraceLine* read = Find(trace.lines, "  IylAssembly.GetData()");
            ASSERT_NE(read, nullptr);
            std::string configuration(sim.GetConfiguration(W(Target), nullptr, 0), '\0');
            sim.GetConfiguration(W(Target), &configuration[0], static_cast<std::uint32_t>(configuration.size()));
            EXPECT_EQ(read->document, configuration) << "the bytes as read";
        }
    }
}

// The calls of a short session, as statuses and the journal's call names and results.
std::vector<std::string> Session(TraceExports& t, const SimClient& sim) {
    // Collects whatever the calls answer, without judging it: two runs are equal when the exports
    // and the framework calls beneath them behaved alike.
    std::vector<std::string> seen;
    // Without the reset the journal would still hold the calls of the previous session, and the
    // two lists could not match.
    sim.Reset();
    std::uint32_t refnum = 0;
    std::uint32_t outputs[4] = {};
    seen.push_back(std::to_string(t.start(Target.c_str(), &refnum)));
    seen.push_back(std::to_string(t.setPeriod(refnum, Target.c_str(), 70)));
    seen.push_back(std::to_string(t.apply(refnum)));
    seen.push_back(std::to_string(t.setMode(Target.c_str(), 1)));
    seen.push_back(
        std::to_string(t.getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3])));
    // The value read is recorded as well, since an equal status alone would not show a changed
    // output.
    seen.push_back(std::to_string(outputs[0]));
    // One send is made to fail so that the comparison covers an error path too.
    sim.InjectResult("AssemblyPackageSender.Send", 1, Failed);
    seen.push_back(std::to_string(t.clearAllFaults(Target.c_str())));
    seen.push_back(std::to_string(t.cancel(refnum)));
    for (const Call& call : Journal(sim)) seen.push_back(call.Name() + " " + std::to_string(call.entry.result));
    return seen;
}

TEST_F(TraceExports, OffOrUnopenableTheExportsBehaveAsWithoutATrace) {
    // The reference run uses the library as the fixture set it up, with the trace variable unset.
    const std::vector<std::string> untraced = Session(*this, sim);
    const std::string missingFolder = folder.File("missing");
    // An empty name, a folder in place of a file, and a file in a folder that does not exist.
    const std::string unopenable[] = {"", folder.Path(), missingFolder + "\\trace.log"};
    for (const std::string& destination : unopenable) {
        SCOPED_TRACE("destination \"" + destination + "\"");
        LoadTracingInto(&destination);
        EXPECT_EQ(Session(*this, sim), untraced);
    }
    LoadTracingInto(nullptr);
    EXPECT_EQ(Session(*this, sim), untraced);
    library.reset();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder.Path() + "\\*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // The comparison counts as 1 or 0, so the folder's own two entries add nothing.
            entries += std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0;
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(entries, 0) << "nothing was created";

    // Traced last, because this load creates the file that the count above must not find.
    LoadTracing();
    EXPECT_EQ(Session(*this, sim), untraced) << "traced";
}

TEST_F(TraceExports, AllocationSweepSeesTheSameTaskMemoryTraced) {
    // Per attempt of each sweep: the status, the task-memory allocations of the call and
    // whether it left a block.
    const auto sweep = [&] {
        std::vector<std::string> attempts;
        // Pass 0 sweeps setMode and pass 1 getProperties; the attempts of both go into one list.
        for (int which = 0; which < 2; ++which) {
            SweepAllocations(Allocator::TaskMemory, FailOnce, [&](AllocationFailure& failure) {
                sim.Reset();
                Preload(sim, Target, Document(Property("CPUBasePeriod", 5)));
                std::uint32_t outputs[4] = {};
                // Both counters are read after the preload, so its allocations do not enter the
                // differences.
                const std::uint32_t live = LiveBlocks();
                const std::uint32_t before = AllocationCount();
                // The failure is armed just around the export call; the preparation and the text
                // built afterwards lie outside it.
                const std::int32_t status = failure.During([&] {
                    return which == 0
                               ? setMode(Target.c_str(), 4)
                               : getProperties(0, Target.c_str(), &outputs[0], &outputs[1], &outputs[2], &outputs[3]);
                });
                attempts.push_back(std::to_string(status) + " " + std::to_string(AllocationCount() - before) + " " +
                                   std::to_string(LiveBlocks() - live));
            });
        }
        return attempts;
    };
    // The untraced sweep must come first, as the reload below switches the trace on at level 3,
    // where documents are written too.
    const std::vector<std::string> untraced = sweep();
    LoadTracing(L"3");
    const std::vector<std::string> traced = sweep();
    // Equality covers the number of attempts as well: a task-memory allocation made by the trace
    // would raise a count or add an attempt.
    EXPECT_EQ(traced, untraced);
    library.reset();
    const Trace trace = ReadTrace(path);
    EXPECT_TRUE(trace.malformed.empty());
    EXPECT_TRUE(UnpairedCalls(trace).empty());
    // Each traced attempt writes at least an entry and an exit line, so n attempts give more than
    // n lines.
    EXPECT_GT(trace.lines.size(), untraced.size());
}

// The number in "... N lines dropped (", 0 for any other line.
std::uint64_t Dropped(const TraceLine& line) {
    if (!StartsWith(line.text, "... ")) return 0;
    const std::size_t end = line.text.find(" lines dropped (");
    return end == std::string::npos ? 0 : std::strtoull(line.text.c_str() + 4, nullptr, 10);
}

// Another handle locks the whole trace file while 16 threads make traced calls: every call
// returns while the lock is still held, and once it is gone every line of those calls is in
// the file or counted as dropped, each written call whole. The guard's minute is for a build
// whose calls wait for the lock: the lock is then let go, so that they end and the test fails.
TEST_F(TraceExports, AWholeFileLockHoldsNoCall) {
    constexpr int Threads = 16;
    constexpr int CallsEach = 150;  // more lines than are kept while the file cannot be written
    struct Row {
        const char* name;
        bool shared;
    };
    for (const Row row : {Row{"shared.log", true}, Row{"own-%p.log", false}}) {
        SCOPED_TRACE(row.name);
        const std::string name = folder.File(row.name);
        LoadTracingInto(&name, L"1");
        ASSERT_EQ(setMode(Target.c_str(), 1), 0);  // the trace starts and makes its file
        const std::string file =
            row.shared ? name : folder.File("own-" + std::to_string(GetCurrentProcessId()) + ".log");
        HANDLE other = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        OVERLAPPED whole{};
        ASSERT_TRUE(
            LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));

        // Calls that meet another thread's lock on the controller fail, and a failing call has
        // one line more: the one that decides its status.
        std::atomic<std::uint64_t> failed{0};
        std::vector<std::thread> threads;
        std::vector<HANDLE> done;
        for (int t = 0; t < Threads; ++t) {
            done.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            threads.emplace_back([&, t] {
                for (int i = 0; i < CallsEach; ++i) failed += setMode(Target.c_str(), i & 1) != 0;
                SetEvent(done[t]);
            });
        }
        const DWORD waited = WaitForMultipleObjects(Threads, done.data(), TRUE, 60000);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "calls waited for the lock";
        UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(other);
        for (std::thread& thread : threads) thread.join();
        for (HANDLE event : done) CloseHandle(event);
        ASSERT_EQ(setMode(Target.c_str(), 0), 0);
        library.reset();  // the unload writes what is still kept

        const Trace trace = ReadTrace(file);
        EXPECT_TRUE(trace.malformed.empty());
        EXPECT_TRUE(UnpairedCalls(trace).empty());
        std::uint64_t written = 0, dropped = 0;
        for (const TraceLine& line : trace.lines) {
            written += StartsWith(line.text, "> SetIOScanMode(") || StartsWith(line.text, "< SetIOScanMode ") ||
                       StartsWith(line.text, "  ! ");
            dropped += Dropped(line);
        }
        EXPECT_EQ(written + dropped, 2u * (Threads * CallsEach + 2) + failed.load())
            << written << " written, " << dropped << " dropped, " << failed.load() << " calls failed";
        // Writes to a region another handle locks fail on Windows and not under Wine: only the
        // shared file's turn is sure to be refused.
        if (row.shared) {
            EXPECT_GT(dropped, 0u);
        }
    }
}

// The fatal path of the host binding (a conversion in a process without a host) writes the
// lines of the call that ends the process, and a line that says why it ends.
TEST_F(TraceExports, TheFatalPathWritesTheLinesOfTheCallThatEndsTheProcess) {
    // The child of the death test runs this body again with a fixture of its own: the file's
    // name is the parent's, which the child finds in the environment it inherits.
    ASSERT_EQ(GetModuleHandleW(L"vlhost.dll"), nullptr);
    const wchar_t* const Name = L"QV_TEST_FATAL_TRACE";
    if (GetEnvironmentVariableW(Name, nullptr, 0) == 0) SetEnvironmentVariableW(Name, Wide(path).c_str());
    EXPECT_EXIT(
        {
            wchar_t name[MAX_PATH];
            GetEnvironmentVariableW(Name, name, MAX_PATH);
            const std::string parentPath(name, name + wcslen(name));
            LoadTracingInto(&parentPath);
            const std::uintptr_t variant = 1;
            forceVariableHost(0, u"\\\\10.0.0.5\\x", 1, &variant);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    SetEnvironmentVariableW(Name, nullptr);
    const Trace trace = ReadTrace(path);
    EXPECT_TRUE(trace.malformed.empty());
    ASSERT_GE(trace.lines.size(), 3u);
    EXPECT_TRUE(StartsWith(trace.lines[1].text, "> _ForceVariableW(")) << trace.lines[1].text;
    EXPECT_EQ(trace.lines.back().text, std::string("the process ends: \"") + tq::pql::host::NoHostText + "\"");
    EXPECT_EQ(trace.lines.back().call, trace.lines[1].call);
}

}  // namespace
