// scanctl plan and apply: a desired-state document against many simulated controllers, scanctl
// in a process of its own, the controllers in the stand-in's store.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostProgramFixture.h"
#include "TraceFile.h"
#include "config/CEConfigData.h"

namespace {

using qv::test::Document;
using qv::test::Outcome;
using qv::test::Property;
using qv::test::Utf16;

// The text of the one trace file that a process wrote for `pattern` (a path whose file name
// holds "%p"), or empty when there is not exactly one.
std::string ReadTraceOfProcess(const std::string& pattern) {
    const std::size_t mark = pattern.find("%p");
    const std::string wildcard = pattern.substr(0, mark) + "*" + pattern.substr(mark + 2);
    const std::string folder = pattern.substr(0, pattern.find_last_of("\\/") + 1);
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(wildcard.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    const std::string name = found.cFileName;
    const bool more = FindNextFileA(search, &found) != FALSE;
    FindClose(search);
    return more ? std::string() : qv::test::ReadAll(folder + name);
}

// Builds one fault element. Sample time 1000 and after level -1 are fixed here, which is why the
// expected plan texts end in "sample time 1000, after level -1"; a caller that names no threshold
// gets 3.
std::string Fault(std::int32_t code, std::int32_t level, std::uint32_t threshold = 3) {
    // The 64-bit parameter holds both the signed code and level and the unsigned threshold without
    // changing their values.
    auto property = [](const char* name, std::int64_t value) {
        return std::string("\t\t\t<Property Name=\"") + name + "\">" + std::to_string(value) + "</Property>\n";
    };
    return "\t\t<Fault>\n" + property("Code", code) + property("Level", level) +
           property("FailureThreshold", threshold) + property("SampleTime", 1000) + property("AfterLevel", -1) +
           "\t\t</Fault>\n";
}

// No faults still gives an element, an empty one. That differs from leaving the element out: an
// empty list asks for the removal of the faults held, a document without the list leaves them
// alone.
std::string Faults(const std::string& faults) {
    return faults.empty() ? "\t<FaultConfigurations />\n"
                          : "\t<FaultConfigurations>\n" + faults + "\t</FaultConfigurations>\n";
}

// What a controller's stored configuration holds of the settings that apply sets.
struct Settled {
    bool hasPeriod = false;
    std::uint32_t period = 0;
    std::vector<std::string> faults;  // "code/level/threshold", sorted
};

// Reads the stored text back through the library's own document class. A text that does not parse
// is recorded as a failure together with its content, and reading goes on, as EXPECT does not
// leave the function.
Settled Read(const std::string& text) {
    Settled settled;
    tq::pql::CEConfigData document;
    EXPECT_EQ(document.ReadXml(text.data(), static_cast<std::uint32_t>(text.size())), S_OK) << text;
    // A result other than S_OK counts as "no period set", which keeps a missing period apart from
    // a stored 0.
    settled.hasPeriod = document.GetCPUBasePeriod(&settled.period) == S_OK;
    tq::pql::ConfFaultList faults;
    document.GetFaultConfigurations(&faults);
    for (const tq::pql::ConfFault& f : faults) {
        settled.faults.push_back(std::to_string(f.Code) + "/" + std::to_string(f.Level) + "/" +
                                 std::to_string(f.FailureThreshold));
    }
    // The order is that of text, not of numbers: "17/2/3" comes before "18/1/3", but "9/1/3" would
    // come after both. Expected lists must be written in the same order.
    std::sort(settled.faults.begin(), settled.faults.end());
    return settled;
}

// The cells of the target's row in apply's summary table (the words of its line), or none.
std::vector<std::string> RowOf(const std::string& out, const std::string& target) {
    // The search starts at the table's heading, past the live lines that name the same targets.
    // The line feed before the name and the space after it make the match exact: "fleet1" does not
    // find the row of "fleet10".
    const std::size_t table = out.find("\n\nTarget");
    const std::size_t start = table == std::string::npos ? table : out.find("\n" + target + " ", table + 1);
    if (start == std::string::npos) return {};
    // If the row is the last line and has no line feed, the length wraps to a huge number and
    // substr takes the rest of the text.
    const std::string line = out.substr(start + 1, out.find('\n', start + 1) - start - 1);
    std::vector<std::string> cells;
    // Two or more spaces part the cells, a single one belongs to its cell: "plcA  -  not started
    // 0.00 s" gives four cells, "not started" being one of them. Spaces at the end of the line add
    // no cell, because find_first_not_of then answers npos and the loop stops.
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t gap = line.find("  ", i);
        cells.push_back(line.substr(i, gap - i));
        i = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
    }
    return cells;
}

using Row = std::vector<std::string>;

class ScanctlFleet : public qv::test::HostProgramTest {
protected:
    // The exit codes the tests below expect: 0 when all is well, 1 when a target failed, 2 for a
    // usage error and 3 when a plan found differences.
    Outcome Run(const std::string& arguments) const { return RunProgram("scanctl.exe", arguments); }

    // The file name is the same at each call, so a path from an earlier call leads to the newest
    // document. The path comes back already quoted, ready for a command line.
    std::string Desired(const std::string& body) const { return Quoted(work_.Write("desired.xml", Document(body))); }
    static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    // The member hides the function of the same name, so the call has to be qualified; without
    // that it would look up this member again.
    void Preload(const Utf16& target, const std::string& body) const {
        qv::test::Preload(Sim(), target, Document(body));
    }
    std::string StoredOf(const Utf16& target) const { return qv::test::ConfigurationOf(Sim(), target); }

    // Empties the journal, so that the next run's calls are the only ones in it.
    void DrainJournal() const {
        // Takes up to 256 entries at a time until a call yields none: 300 entries would go as 256,
        // then 44, then 0.
        std::vector<SimJournalEntry> entries(256);
        while (Sim().JournalTake(entries.data(), static_cast<std::int32_t>(entries.size())) > 0) {}
    }
    std::size_t CallCount(const std::string& name) const { return qv::test::CallsOf(Sim(), name).size(); }
};

// The controller "plc" before each plan: period 20000, faults 17 and 21, publishing period 100.
const std::string Current =
    Property("CPUBasePeriod", 20000) + Property("NetVarPublishingPeriod", 100) + Faults(Fault(17, 2) + Fault(21, 1));

// Compares the whole output of each plan. Settings that the desired document does not name are no
// difference: "only a period" says nothing of the two faults held, and "no change" nothing of the
// publishing period.
TEST_F(ScanctlFleet, PlansListTheCallsThatWouldMakeEachChange) {
    struct Case {
        const char* name;
        bool configured;
        std::string desired;
        std::string out;
        DWORD code;
    };
    // Forcing is listed but not counted as a change, so a plan with nothing else to do still says
    // "in the desired state" and exits with 0.
    const std::string sentNote = "  (forcing is sent at every apply: no export reads it back)\n";
    // The signs in the expected texts: ~ changes a value, + adds a fault, - removes one, > is sent
    // at every apply, ! differs but cannot be set. The last kind is not counted among the changes,
    // yet it makes the exit code 3 as they do.
    const Case cases[] = {
        {"no change", true, Property("CPUBasePeriod", 20000) + Faults(Fault(21, 1) + Fault(17, 2)),
         "plc: in the desired state\n", 0},
        {"only a period", true, Property("CPUBasePeriod", 10000), "plc: 1 change\n  ~ period 20000 → 10000\n", 3},
        {"faults added, removed and changed", true, Faults(Fault(17, 3, 4) + Fault(18, 1)),
         "plc: 3 changes\n"
         "  ~ fault 17: level 2 → 3, threshold 3 → 4\n"
         "  + fault 18 (level 1, threshold 3, sample time 1000, after level -1)\n"
         "  - fault 21\n",
         3},
        {"an empty list removes every fault", true, Faults(""), "plc: 2 changes\n  - fault 17\n  - fault 21\n", 3},
        {"forced variables", true,
         "\t<Property Name=\"ForcingEnabled\">True</Property>\n"
         "\t<Variable URL=\"Mod1/AI0\" Enable=\"True\">&amp;!!_A!</Variable>\n"
         "\t<Variable URL=\"Mod1/AO1\" Enable=\"False\" />\n",
         "plc: in the desired state\n  > force Mod1/AI0 to 14003E80\n  > release Mod1/AO1\n  > forcing on\n" + sentNote,
         0},
        {"settings that cannot be set from here", true,
         Property("NetVarPublishingPeriod", 200) + "\t<Property Name=\"IOScanPriority\">-5</Property>\n",
         "plc: 2 settings that cannot be set from here\n"
         "  ! NetVarPublishingPeriod 100 → 200: cannot be set from here\n"
         "  ! IOScanPriority (not set) → -5: cannot be set from here\n",
         3},
        {"a target without configuration", false, Property("CPUBasePeriod", 10000) + Faults(Fault(17, 2)),
         "plc: 2 changes (it holds no configuration yet)\n"
         "  + fault 17 (level 2, threshold 3, sample time 1000, after level -1)\n"
         "  ~ period (not set) → 10000\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim().Reset();
        if (c.configured) Preload(u"plc", Current);
        // Taken after the preload, so that the comparison at the end shows what the plan alone did
        // to the store.
        const std::string before = StoredOf(u"plc");
        const Outcome plan = Run("--target plc plan " + Desired(c.desired));
        EXPECT_EQ(plan.code, c.code) << plan.err;
        EXPECT_EQ(plan.out, c.out);
        EXPECT_EQ(plan.err, "");
        // A plan changes nothing.
        EXPECT_EQ(CallCount("AssemblyHostEndPoint.Deploy") + CallCount("AssemblyPackageSender.Send"), 0u);
        EXPECT_EQ(StoredOf(u"plc"), before);
    }
}

// "other" is not preloaded, so its object says configured false and "(not set)". Both objects have
// status 0: holding no configuration is a state to plan from, not a failure.
TEST_F(ScanctlFleet, PlanInJsonIsOneObjectPerTarget) {
    Preload(u"plc", Current);
    const Outcome plan = Run("--json --target plc --target other plan " + Desired(Property("CPUBasePeriod", 10000)));
    EXPECT_EQ(plan.code, 3u);
    EXPECT_EQ(plan.out,
              "{\"target\":\"plc\",\"status\":0,\"configured\":true,\"inDesiredState\":false,\"changes\":[{\"sign\":"
              "\"~\",\"call\":\"_SetIOScanPeriodW\",\"text\":\"period 20000 → 10000\",\"period\":10000}],"
              "\"sentAtEveryApply\":[],\"cannotBeSet\":[]}\n"
              "{\"target\":\"other\",\"status\":0,\"configured\":false,\"inDesiredState\":false,\"changes\":[{"
              "\"sign\":\"~\",\"call\":\"_SetIOScanPeriodW\",\"text\":\"period (not set) → 10000\",\"period\":"
              "10000}],\"sentAtEveryApply\":[],\"cannotBeSet\":[]}\n");
}

// Twenty controllers in four starting states; every one ends with the desired period and faults,
// and a second apply only reads.
TEST_F(ScanctlFleet, ApplyBringsManyControllersToTheDesiredStateAndASecondApplyOnlyReads) {
    const std::string desired = Property("CPUBasePeriod", 10000) + Faults(Fault(17, 2) + Fault(18, 1));
    std::string list;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "fleet" + std::to_string(i);
        list += name + "\n";
        const Utf16 target(name.begin(), name.end());
        if (i % 4 == 1) Preload(target, Property("CPUBasePeriod", 20000) + Faults(Fault(21, 1)));
        if (i % 4 == 2) Preload(target, desired);
        if (i % 4 == 3) Preload(target, Property("NetVarPublishingPeriod", 100) + Faults(Fault(17, 5)));
    }
    const std::string targets = Quoted(work_.Write("fleet.txt", list));
    const Outcome first = Run("--targets " + targets + " --parallel 8 apply " + Desired(desired));
    ASSERT_EQ(first.code, 0u) << first.out << first.err;
    for (int i = 1; i <= 20; ++i) {
        const std::string name = "fleet" + std::to_string(i);
        SCOPED_TRACE(name);
        const Settled settled = Read(StoredOf(Utf16(name.begin(), name.end())));
        EXPECT_TRUE(settled.hasPeriod);
        EXPECT_EQ(settled.period, 10000u);
        EXPECT_EQ(settled.faults, (std::vector<std::string>{"17/2/3", "18/1/3"}));
        const char* const changes[] = {"3", "4", "0", "3"};
        const Row row = RowOf(first.out, name);
        ASSERT_EQ(row.size(), 4u) << first.out;
        EXPECT_EQ(row[1], changes[i % 4]);
        EXPECT_EQ(row[2], i % 4 == 2 ? "in the desired state" : "done");
        EXPECT_NE(first.out.find(name + ": " + (i % 4 == 2 ? "in the desired state; nothing changed" : "done")),
                  std::string::npos);
    }
    EXPECT_EQ(CallCount("AssemblyHostEndPoint.Deploy"), 15u);  // one transaction each, for the fifteen that differed
    EXPECT_NE(first.out.find("\n20 targets: 15 done, 5 in the desired state in "), std::string::npos) << first.out;

    DrainJournal();
    const Outcome second = Run("--targets " + targets + " --parallel 8 apply " + Desired(desired));
    EXPECT_EQ(second.code, 0u) << second.out << second.err;
    EXPECT_NE(second.out.find("\n20 targets: 20 in the desired state in "), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("Nothing changed: every target was in the desired state already.\n"), std::string::npos)
        << second.out;
    EXPECT_EQ(CallCount("AssemblyHostEndPoint.Fetch"), 20u);
    EXPECT_EQ(CallCount("AssemblyHostEndPoint.Deploy"), 0u);
    EXPECT_EQ(CallCount("AssemblyPackageSender.Send"), 0u);
}

// -v traces every framework call that plan and apply make in scanctl's process: each call of the
// stand-in's journal has its line, in order, inside a call. The reads are the host library's
// calls (numbered from 1000000001, so that they never share a number with the library's export
// calls in the same process); the transaction is the library's.
TEST_F(ScanctlFleet, VerbosePlanAndApplyTraceEveryFrameworkCall) {
    const qv::test::ScopedVariable destination(L"QUORVEL_TRACE", nullptr);
    const qv::test::ScopedVariable level(L"QUORVEL_TRACE_LEVEL", nullptr);
    const std::string fetch = "  AssemblyHostEndPoint.Fetch(\"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}\") -> 0x00000000";
    struct Case {
        const char* command;
        DWORD code;
        std::size_t hostFetches;  // the plan's read; apply's read-back too
        bool exports;             // the library's exports are called
    };
    const Case cases[] = {{"plan", 3, 1, false}, {"apply --no-backup", 0, 2, true}};
    // Standard error, and a file of the process: the library and the host library in scanctl's
    // process each write into it, and neither may write over the other's lines.
    for (const Case& c : cases)
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + (toFile ? ", into a file of the process" : ", on stderr"));
            Preload(u"plc", Current);
            DrainJournal();
            const std::string traceName =
                work_.File(std::string("trace-") + (c.code == 0 ? "apply" : "plan") + "-%p.log");
            const std::string option = toFile ? "--trace " + Quoted(traceName) : std::string("-v");
            const Outcome outcome = Run(std::string("--target plc ") + option + " " + c.command + " " +
                                        Desired(Property("CPUBasePeriod", 10000)));
            EXPECT_EQ(outcome.code, c.code) << outcome.out << outcome.err;
            const std::string text = toFile ? ReadTraceOfProcess(traceName) : outcome.err;
            const qv::test::Trace trace = qv::test::ParseTrace(text);
            EXPECT_TRUE(trace.malformed.empty()) << text;
            EXPECT_TRUE(qv::test::UnpairedCalls(trace).empty()) << text;
            const std::vector<const qv::test::TraceLine*> lines = qv::test::FrameworkCallLines(trace);
            const std::vector<qv::test::Call> journal = qv::test::Journal(Sim());
            ASSERT_EQ(lines.size(), journal.size()) << outcome.err;
            std::size_t hostFetches = 0;
            std::size_t exportLines = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(lines[i]->text);
                EXPECT_EQ(qv::test::CallName(*lines[i]), journal[i].Name());
                EXPECT_NE(lines[i]->call, 0u) << "inside a call";
                const bool host = lines[i]->call > 1000000000u;
                hostFetches += host && lines[i]->text.compare(0, fetch.size(), fetch) == 0 ? 1 : 0;
                exportLines += host ? 0 : 1;
            }
            EXPECT_EQ(hostFetches, c.hostFetches) << outcome.err;
            EXPECT_EQ(exportLines != 0, c.exports) << outcome.err;
            for (const qv::test::TraceLine& line : trace.lines) {
                if (line.text.compare(0, 2, "> ") != 0) continue;
                EXPECT_EQ(line.call > 1000000000u, line.text.compare(0, 7, "> host.") == 0) << line.text;
            }
        }
}

// Forcing cannot be read back: apply sends it, the controller is forced, and a second apply sends
// the same forcing again and nothing else.
TEST_F(ScanctlFleet, ApplySendsForcingInTheTransactionEveryTime) {
    const std::string desired =
        work_.Write("forcing.xml", Document("\t<Property Name=\"ForcingEnabled\">True</Property>\n"
                                            "\t<Variable URL=\"Mod1/AI0\" Enable=\"True\">"
                                            "&amp;!!_A!</Variable>\n"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        DrainJournal();
        const Outcome apply = Run("--target plc apply " + Quoted(desired));
        EXPECT_EQ(apply.code, 0u) << apply.err;
        EXPECT_EQ(apply.out.substr(0, apply.out.find("\n\n")),
                  "plc: sending forcing (2 calls)\nplc: in the desired state; forcing sent (2 calls)");
        // Forced variables first, then forcing on: two commands of their own.
        EXPECT_EQ(qv::test::SentCommands(Sim()), (std::vector<std::int32_t>{9, 10}));
        EXPECT_EQ(CallCount("AssemblyHostEndPoint.Deploy"), 0u);
        const SimControllerState state = qv::test::StateOf(Sim(), u"plc");
        EXPECT_EQ(state.forcingEnabled, 1);
        EXPECT_EQ(state.forcedCount, 1u);
    }
}

TEST_F(ScanctlFleet, AListFileIsReadOnceANameWithCommentsBlankLinesAndRepeatsLeftOut) {
    // The list mixes a byte order mark, both kinds of line end, leading spaces, a comment after a
    // name, and PLCA, which repeats plcA in other case. The d of the last name is written \x64
    // because a plain d after \xBC would be read as a further hex digit.
    const std::string list = work_.Write("list.txt",
                                         "\xEF\xBB\xBF# plant A\n\nplcA\r\n  plcB   # the second\nPLCA\n"
                                         "anlage-s\xC3\xBC\x64\n#plcX\nplcC\n");
    // plcC is named both here and in the file, and must still be delivered to once.
    const Outcome apply =
        Run("--targets " + Quoted(list) + " --target plcC --parallel 2 apply " + Desired(Property("CPUBasePeriod", 5)));
    EXPECT_EQ(apply.code, 0u) << apply.err;
    std::vector<std::u16string> deployed;
    for (const qv::test::Call& call : qv::test::CallsOf(Sim(), "AssemblyHostEndPoint.Deploy")) {
        deployed.push_back(call.Target());
    }
    // With two targets at a time the order of the deliveries is not fixed, so the names are sorted
    // before comparing.
    std::sort(deployed.begin(), deployed.end());
    EXPECT_EQ(deployed, (std::vector<std::u16string>{u"anlage-s\u00fcd", u"plcA", u"plcB", u"plcC"}));
    EXPECT_EQ(Read(StoredOf(u"anlage-s\u00fcd")).period, 5u);
    // The summary lists the targets in the order named: --target first, then the file.
    const std::string rows = apply.out.substr(apply.out.find("\n\nTarget"));
    // A name that is not found gives npos, the largest value. The rising chain together with u !=
    // npos therefore proves that all four rows are there as well as in order.
    const std::size_t c = rows.find("\nplcC "), a = rows.find("\nplcA "), b = rows.find("\nplcB "),
                      u = rows.find("\nanlage-s\xC3\xBC\x64 ");
    EXPECT_TRUE(c < a && a < b && b < u && u != std::string::npos) << rows;
    EXPECT_EQ(rows.find("\nPLCA "), std::string::npos);
}

// Sets an environment variable of this process, which the programs it starts inherit, for as
// long as it lives.
class EnvironmentSetting {
public:
    // Has to be set before the program is started, since a new process gets its copy of the
    // environment at that moment.
    EnvironmentSetting(const char* name, const char* value) : name_(name) { SetEnvironmentVariableA(name, value); }
    // Removes the variable; a value it had before is not put back.
    ~EnvironmentSetting() { SetEnvironmentVariableA(name_, nullptr); }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
};

// One controller cannot be reached, one refuses every change: both are reported with their
// statuses and keep what they had, the eight others end in the desired state.
TEST_F(ScanctlFleet, FailuresArePerTargetAndTheOthersGoOn) {
    const std::string desired = Property("CPUBasePeriod", 10000) + Faults(Fault(17, 2));
    std::string list;
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "site" + std::to_string(i);
        list += name + "\n";
        Preload(Utf16(name.begin(), name.end()), Property("CPUBasePeriod", 20000) + Faults(Fault(21, 1)));
    }
    const std::string held = StoredOf(u"site3");
    Outcome apply;
    {
        const EnvironmentSetting unreachable("QUORVEL_SIM_UNREACHABLE", "site3");
        const EnvironmentSetting refusing("QUORVEL_SIM_REFUSE", "site7=0x80DE0106");
        apply = Run("--targets " + Quoted(work_.Write("sites.txt", list)) + " --parallel 4 apply " + Desired(desired));
    }
    EXPECT_EQ(apply.code, 1u) << apply.out << apply.err;
    // Live lines come in the order the targets get there: any of them may be the first.
    const std::string lines = "\n" + apply.out;
    EXPECT_NE(lines.find("\nsite3: StatusTargetFailure (-66305)\nsite3: hint: a call of the deployment framework "
                         "to site3 failed"),
              std::string::npos)
        << apply.out;
    EXPECT_NE(lines.find("\nsite7: SimStatusLocked (0x80DE0106), reported by the stand-in controller: another "
                         "conversation holds the target's lock; none of its changes took\n"),
              std::string::npos)
        << apply.out;
    EXPECT_NE(apply.out.find("\n10 targets: 8 done, 2 failed (site3, site7) in "), std::string::npos) << apply.out;
    const Row site3 = RowOf(apply.out, "site3"), site7 = RowOf(apply.out, "site7");
    ASSERT_EQ(site3.size(), 4u);
    ASSERT_EQ(site7.size(), 4u);
    EXPECT_EQ(Row(site3.begin(), site3.begin() + 3), (Row{"site3", "-", "StatusTargetFailure"}));
    EXPECT_EQ(Row(site7.begin(), site7.begin() + 3), (Row{"site7", "3", "SimStatusLocked"}));
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "site" + std::to_string(i);
        SCOPED_TRACE(name);
        const std::string stored = StoredOf(Utf16(name.begin(), name.end()));
        if (i == 3 || i == 7) {
            EXPECT_EQ(stored, held);
            continue;
        }
        EXPECT_EQ(RowOf(apply.out, name)[2], "done");
        const Settled settled = Read(stored);
        EXPECT_EQ(settled.period, 10000u);
        EXPECT_EQ(settled.faults, (std::vector<std::string>{"17/2/3"}));
    }
}

TEST_F(ScanctlFleet, StopOnErrorStartsNoTargetAfterTheFirstFailure) {
    // A name too long for the store's file names makes the stand-in's controller unreadable.
    const std::string unreadable(64, 'x');
    // One target at a time makes the order certain: the unreadable one, named first, has failed
    // before plcA could start. With more in parallel, plcA might already be under way.
    const Outcome apply =
        Run("--target " + unreadable + " --target plcA --target plcB --parallel 1 --stop-on-error apply " +
            Desired(Property("CPUBasePeriod", 5)));
    EXPECT_EQ(apply.code, 1u);
    EXPECT_NE(apply.out.find(unreadable + ": SimStatusStoreUnreadable (0x80DE0108)"), std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find(unreadable + ": hint: the stand-in keeps each controller in a file"), std::string::npos);
    // The time can be compared here, unlike in other rows, because a target that was not started
    // shows exactly 0.00 s.
    EXPECT_EQ(RowOf(apply.out, "plcA"), (Row{"plcA", "-", "not started", "0.00 s"})) << apply.out;
    EXPECT_EQ(RowOf(apply.out, "plcB"), (Row{"plcB", "-", "not started", "0.00 s"}));
    EXPECT_EQ(StoredOf(u"plcA"), "");
}

TEST_F(ScanctlFleet, BadInputIsAUsageError) {
    const std::string desired = Desired(Property("CPUBasePeriod", 5));
    const std::string empty = Quoted(work_.Write("empty.txt", "# nothing\n\n"));
    const std::string notADocument = Quoted(work_.Write("bad.xml", "<CEConfig><Property"));
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--target plc plan", "missing argument FILE"},
        {"--target plc plan " + desired + " extra", "unexpected argument 'extra'"},
        {"plan " + desired, "no target: give --target NAME (repeated) or --targets LIST_FILE"},
        {"--target plc --parallel 0 apply " + desired, "--parallel takes 1 to 64, not 0"},
        {"--target plc --parallel many apply " + desired, "malformed"},
        {"--targets " + empty + " plan " + desired, "names no target"},
        {"--target plc plan " + notADocument, "not well-formed"},
        {"--target plc --parallel 2 properties",
         "--targets, --parallel, --stop-on-error, --lenient, --ignore, --backup "
         "and --no-backup belong to plan and apply"},
        {"--target plc --ignore Period plan " + desired, "--ignore takes a setting of a document ("},
        {"--target plc batch " + Quoted(work_.Write("plan.txt", "plan " + desired + "\n")),
         "plan.txt:1: plan FILE runs on its own, not in a batch file"},
        {"--target plc batch " + Quoted(work_.Write("apply.txt", "begin\napply " + desired + "\n")),
         "apply.txt:2: apply FILE runs on its own, not in a batch file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.code, 2u);
        EXPECT_EQ(outcome.out, "");
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    }
}

// A desired state must mean what it says: every document in which the reader ignores something
// or reads it as something else is refused by plan and apply, at its position, and nothing is
// read or changed; --lenient takes the reader's reading, the findings printed first.
TEST_F(ScanctlFleet, DesiredDocumentsWithTyposAreRefusedAtTheirPosition) {
    Preload(u"plc", Current);
    const std::string before = StoredOf(u"plc");
    const struct {
        const char* name;
        std::string text;
        const char* where;  // after the file's name
    } typos[] = {
        {"a period that is not a number", Document("\t<Property Name=\"CPUBasePeriod\">fast</Property>\n"),
         ":3:2: CPUBasePeriod 'fast' is not an unsigned number: the reader reads 0"},
        {"a negative period", Document("\t<Property Name=\"CPUBasePeriod\">-1</Property>\n"),
         ":3:2: CPUBasePeriod '-1' is not an unsigned number: the reader reads 4294967295"},
        {"a fault with fields missing",
         Document("\t<FaultConfigurations>\n\t\t<Fault><Property Name=\"Code\">17</Property></Fault>\n"
                  "\t</FaultConfigurations>\n"),
         ":4:3: a Fault without Level, FailureThreshold, SampleTime, AfterLevel"},
        {"another root element",
         "<?xml version=\"1.0\"?>\n<Config>\n\t<Property Name=\"CPUBasePeriod\">5</Property>\n</Config>\n",
         ":2:1: root element <Config> is not CEConfig"},
        {"a variable's Enable as a number", Document("\t<Variable URL=\"Mod1/AI0\" Enable=\"1\">+A!!!!</Variable>\n"),
         ":3:2: Enable '1' of Variable 'Mod1/AI0' is not True or False: the reader reads False"},
        {"a value written as force prints it",
         Document("\t<Variable URL=\"Mod1/AI0\" Enable=\"True\">2A000000</Variable>\n"),
         ":3:2: the value of Variable 'Mod1/AI0' looks like hexadecimal bytes, but a value is written in the "
         "document's own encoding: the reader reads the bytes 4603CF3CF3CF; the bytes 2A000000 are written +A!!!!"},
    };
    for (const auto& typo : typos) {
        const std::string file = work_.Write("typo.xml", typo.text);
        for (const char* command : {"plan", "apply"}) {
            SCOPED_TRACE(std::string(typo.name) + ", " + command);
            DrainJournal();
            const Outcome outcome = Run(std::string("--target plc ") + command + " " + Quoted(file));
            EXPECT_EQ(outcome.code, 2u) << outcome.out << outcome.err;
            EXPECT_EQ(outcome.out, "");
            EXPECT_NE(outcome.err.find(file + typo.where), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.err.find("--lenient takes the reader's reading"), std::string::npos) << outcome.err;
            EXPECT_EQ(CallCount("AssemblyHostEndPoint.Fetch"), 0u);
            EXPECT_EQ(StoredOf(u"plc"), before);
        }
    }
    // --lenient: the reader's reading, each finding first as a warning.
    const std::string file = work_.Write("typo.xml", typos[0].text);
    const Outcome lenient = Run("--target plc --lenient plan " + Quoted(file));
    EXPECT_EQ(lenient.code, 3u) << lenient.err;
    EXPECT_EQ(lenient.err, "scanctl: warning: " + file + typos[0].where + "\n");
    EXPECT_EQ(lenient.out, "plc: 1 change\n  ~ period 20000 \xE2\x86\x92 0\n");
}

// A name of a list file is one word of UTF-8 text; any other line is refused with its place.
TEST_F(ScanctlFleet, AListFileLineThatIsNotOneNameIsRefusedWithItsLine) {
    const std::string desired = Desired(Property("CPUBasePeriod", 5));
    const struct {
        std::string line;
        const char* message;
    } lines[] = {
        {"plc 2", "'plc 2' is not one name: a name holds no white space, comma, semicolon or control character"},
        {"plc1,plc2", "'plc1,plc2' is not one name"},
        {"plc1;plc2", "'plc1;plc2' is not one name"},
        {"plc\x01", "'plc\\x01' is not one name"},
        {"plc\xC3(", "the line is not UTF-8 text"},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        const std::string list = work_.Write("list.txt", "# the line\nplcA\n" + l.line + "  # comment\n");
        const Outcome plan = Run("--targets " + Quoted(list) + " plan " + desired);
        EXPECT_EQ(plan.code, 2u);
        EXPECT_EQ(plan.out, "");
        EXPECT_NE(plan.err.find(list + ":3: " + l.message), std::string::npos) << plan.err;
    }
}

// Before apply changes a target, what it held is kept in a file of its own: doc show reads it,
// and apply of it brings the target back. Nothing is kept for a target that needs nothing.
TEST_F(ScanctlFleet, ApplyKeepsABackupThatGoesBack) {
    Preload(u"plc", Current);
    Preload(u"same", Property("CPUBasePeriod", 10000) + Faults(Fault(18, 1)));
    const std::string held = StoredOf(u"plc");
    const std::string backups = work_.File("backups");
    const Outcome apply = Run("--target plc --target same --backup " + Quoted(backups) + " apply " +
                              Desired(Property("CPUBasePeriod", 10000) + Faults(Fault(18, 1))));
    ASSERT_EQ(apply.code, 0u) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("Configurations as they were before: 1 file in " + backups + " (apply one to go back).\n"),
              std::string::npos)
        << apply.out;
    const std::string backup = backups + "\\plc.xml";
    EXPECT_EQ(qv::test::ReadAll(backup), held);
    EXPECT_EQ(qv::test::ReadAll(backups + "\\same.xml"), "");
    const Outcome show = Run("doc show " + Quoted(backup));
    EXPECT_EQ(show.code, 0u) << show.err;
    EXPECT_NE(show.out.find("NetVarPublishingPeriod  100\n"), std::string::npos) << show.out;

    const Outcome back = Run("--target plc --no-backup apply " + Quoted(backup));
    EXPECT_EQ(back.code, 0u) << back.out << back.err;
    const Settled before = Read(held), after = Read(StoredOf(u"plc"));
    EXPECT_EQ(after.period, before.period);
    EXPECT_EQ(after.faults, before.faults);
    EXPECT_EQ(back.out.find("Configurations as they were before"), std::string::npos) << back.out;

    // Without --backup: a dated folder of the current folder.
    ASSERT_EQ(Run("--target plc apply " + Desired(Property("CPUBasePeriod", 7))).code, 0u);
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((work_.Path() + "\\scanctl-backup-*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(Read(qv::test::ReadAll(work_.Path() + "\\" + found.cFileName + "\\plc.xml")).period, 20000u);
}

// --ignore takes a setting out of the comparison; the JSON of apply says how each target ended.
TEST_F(ScanctlFleet, IgnoredSettingsAndTheJsonOfApply) {
    Preload(u"plc", Current);
    const std::string desired = Desired(Property("CPUBasePeriod", 10000) + Property("NetVarPublishingPeriod", 200));
    EXPECT_EQ(Run("--target plc plan " + desired).code, 3u);
    const Outcome ignored = Run("--target plc --ignore NetVarPublishingPeriod --ignore CPUBasePeriod plan " + desired);
    EXPECT_EQ(ignored.code, 0u) << ignored.err;
    EXPECT_EQ(ignored.out, "plc: in the desired state\n");
    const Outcome apply = Run("--json --no-backup --target plc --ignore NetVarPublishingPeriod apply " + desired);
    EXPECT_EQ(apply.code, 0u) << apply.err;
    EXPECT_EQ(apply.out.rfind("{\"target\":\"plc\",\"status\":0,\"configured\":true,\"inDesiredState\":true,", 0), 0u)
        << apply.out;
    EXPECT_NE(apply.out.find("\"result\":\"done\""), std::string::npos) << apply.out;
    EXPECT_EQ(Read(StoredOf(u"plc")).period, 10000u);
}

// The value of a forced variable as doc show prints it in the document's encoding is what plan
// reads back.
TEST_F(ScanctlFleet, AForcedValueAsDocShowWritesItIsReadBackTheSame) {
    const std::string file = Desired("\t<Variable URL=\"Mod1/AI0\" Enable=\"True\">+A!!!!</Variable>\n");
    const Outcome show = Run("doc show " + file);
    EXPECT_NE(show.out.find("Variable  Enabled  Value     In the document\nMod1/AI0  True     2A000000  +A!!!!\n"),
              std::string::npos)
        << show.out;
    const Outcome plan = Run("--target plc plan " + file);
    EXPECT_EQ(plan.code, 0u) << plan.err;
    EXPECT_NE(plan.out.find("  > force Mod1/AI0 to 2A000000\n"), std::string::npos) << plan.out;
}

}  // namespace
