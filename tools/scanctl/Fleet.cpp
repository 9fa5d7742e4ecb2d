// plan and apply: the targets named, the desired document, the workers that take the targets
// one after the other, and the exit code.
#include "Fleet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <windows.h>

#include "Backup.h"
#include "Commands.h"
#include "Framework.h"

namespace scanctl {

namespace {

// Plan and apply run one desired document against many targets with a small pool of threads. Both
// first go through Prepare, which settles the document, the target list and the degree of
// parallelism, then through RunAll, which installs the Ctrl+C handler and hands each target to
// PlanTarget or ApplyTarget. Workers draw target indexes from a shared counter and write into
// their own slots, so the results keep the order named. An atomic interrupt flag and a stop flag
// keep further targets from starting. The outcomes are printed and reduced to one exit code after
// all workers have finished.
constexpr std::uint32_t DefaultParallel = 4;
constexpr std::uint32_t MostParallel = 64;

// Set by Ctrl+C or Ctrl+Break while plan or apply runs.
std::atomic<bool> interruptedFlag{false};

// Windows calls this on a thread of its own, which is why the flag is atomic. FALSE passes events
// such as closing the console to the next handler; TRUE keeps Ctrl+C from ending the process.
BOOL WINAPI OnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // exchange returns the old value, so repeated key presses print the message once.
    if (!interruptedFlag.exchange(true)) {
        static const char text[] =
            "scanctl: interrupted: no new target starts; transactions not yet applied are cancelled\n";
        DWORD written = 0;
        // One less than the array's size, so that the terminating zero is not written.
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    }
    return TRUE;
}

// Ctrl+C is this process's own while plan or apply runs.
class InterruptHandler {
public:
    // Registration lasts as long as the object. Copies are forbidden because each copy's
    // destructor would remove the handler again.
    InterruptHandler() { SetConsoleCtrlHandler(OnInterrupt, TRUE); }
    ~InterruptHandler() { SetConsoleCtrlHandler(OnInterrupt, FALSE); }
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;
};

std::string Trimmed(const std::string& text) {
    const char* const space = " \t\r\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // For "  plc1 " the first kept index is 2 and the last is 5, so the length is 5 - 2 + 1 = 4.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool IsUtf8(const std::string& text) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) >
           0;
}

// Names compare as the library compares targets.
bool SameTarget(const std::string& a, const std::string& b) {
    return tq::quorvel::host::SameTarget(Utf16(a), Utf16(b));
}

std::vector<std::string> Targets(const FleetOptions& options) {
    std::vector<std::string> names = options.targets;
    if (!options.targetsFile.empty()) {
        const std::vector<std::string> listed = ListedTargets(options.targetsFile, ReadFileBytes(options.targetsFile));
        if (listed.empty()) throw UsageError("'" + options.targetsFile + "' names no target");
        names.insert(names.end(), listed.begin(), listed.end());
    }
    if (names.empty()) throw UsageError("no target: give --target NAME (repeated) or --targets LIST_FILE");
    return WithoutRepeats(names);
}

std::uint32_t Parallel(const FleetOptions& options) {
    // Without the option the default applies; 0 and 65 are refused, not clamped.
    if (options.parallel.empty()) return DefaultParallel;
    const std::uint32_t n = ParseUnsigned(options.parallel, "--parallel");
    if (n < 1 || n > MostParallel) {
        throw UsageError("--parallel takes 1 to " + std::to_string(MostParallel) + ", not " + options.parallel);
    }
    return n;
}

std::string At(const std::string& path, const Finding& finding) {
    return path + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) + ": " + finding.text;
}

// The desired document; bad input when the library's reader refuses it, and when it holds
// anything that the reader ignores or reads as something else (what doc check --strict lists),
// unless --lenient takes the reader's reading: then the findings are printed first.
void ReadDesired(const FleetOptions& options, const std::vector<std::string>& arguments, Document& desired) {
    if (arguments.empty()) throw UsageError("missing argument FILE");
    if (arguments.size() > 1) throw UsageError("unexpected argument '" + Printable(arguments[1]) + "'");
    const std::string& path = arguments[0];
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    std::vector<Finding> findings;
    try {
        findings = ReadDocument(path, bytes, desired).findings;
    } catch (const DetailedError& error) {
        throw UsageError(error.what());
    }
    if (findings.empty()) return;
    // Lenient: each finding as a warning. Refused: the first in the error, every one listed
    // above it when there are more.
    if (options.lenient || findings.size() > 1) {
        for (const Finding& finding : findings) {
            std::fprintf(stderr, "scanctl: %s%s\n", options.lenient ? "warning: " : "",
                         Printable(At(path, finding)).c_str());
        }
    }
    if (options.lenient) return;
    const std::string count =
        findings.size() == 1 ? std::string() : " (the first of " + std::to_string(findings.size()) + ", listed above)";
    throw UsageError(At(path, findings[0]) + count +
                     ": plan and apply refuse a document that the reader does not read as written (doc check "
                     "--strict); --lenient takes the reader's reading");
}

// --ignore names a setting of the document's table, or FaultConfigurations.
void CheckIgnored(const std::vector<std::string>& ignored) {
    std::vector<std::string> known = tq::quorvel::host::SettingNames();
    known.push_back("FaultConfigurations");
    for (const std::string& name : ignored) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            std::string list;
            for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
            throw UsageError("--ignore takes a setting of a document (" + list + "), not '" + Printable(name) + "'");
        }
    }
}

// The worst outcome decides: a failure or a target left undone 1, a difference 3, else 0.
int ExitCode(const std::vector<TargetOutcome>& outcomes) {
    int code = ExitOk;
    for (const TargetOutcome& o : outcomes) {
        if (o.state == TargetState::Failed || o.state == TargetState::NotStarted || o.state == TargetState::Cancelled) {
            return ExitFailure;
        }
        // The loop goes on after a difference, because a later failure outranks it.
        if (o.state == TargetState::Pending || o.state == TargetState::Differs) code = ExitDifferences;
    }
    return code;
}

// What plan and apply share: the document, the targets, the exports and the framework, all
// checked before the first target is read.
struct FleetInput {
    Document desired;
    std::vector<std::string> targets;
    std::uint32_t parallel = DefaultParallel;
};

void Prepare(const FleetOptions& options, const std::vector<std::string>& arguments, FleetInput& input) {
    CheckIgnored(options.ignored);
    ReadDesired(options, arguments, input.desired);
    input.targets = Targets(options);
    input.parallel = Parallel(options);
    LoadFramework();
}

std::vector<TargetOutcome> RunAll(Library& library, const FleetOptions& options, const FleetInput& input, bool live,
                                  BackupFolder* backups, FleetWork work) {
    interruptedFlag = false;
    const InterruptHandler handler;
    const FleetRun run{library, input.desired, options.ignored, interruptedFlag, live, backups};
    return RunTargets(run, work, input.targets, input.parallel, options.stopOnError);
}

}  // namespace

std::vector<std::string> ListedTargets(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> names;
    const std::vector<std::string> lines = TextLines(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1) + ": ";
        const std::string name = Trimmed(lines[i].substr(0, lines[i].find('#')));
        if (name.empty()) continue;
        if (!IsUtf8(name)) throw UsageError(where + "the line is not UTF-8 text");
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == ' ' || c == ',' || c == ';') {
                throw UsageError(where + "'" + Printable(name) +
                                 "' is not one name: a name holds no white space, comma, semicolon or control "
                                 "character (one name a line, '#' starts a comment)");
            }
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        bool seen = false;
        // The first spelling wins and the order is kept: "PLC1", "plc2", "plc1" becomes "PLC1",
        // "plc2".
        for (const std::string& k : kept) seen = seen || SameTarget(k, name);
        if (!seen) kept.push_back(name);
    }
    return kept;
}

int RunPlan(Library& library, const FleetOptions& options, const std::vector<std::string>& arguments) {
    FleetInput input;
    Prepare(options, arguments, input);
    const std::vector<TargetOutcome> outcomes = RunAll(library, options, input, false, nullptr, FleetWork::Plan);
    for (const TargetOutcome& o : outcomes) {
        const std::string text = options.json ? PlanJson(o, false) + "\n" : PlanText(o);
        std::fputs(text.c_str(), stdout);
    }
    return ExitCode(outcomes);
}

int RunApply(Library& library, const FleetOptions& options, const std::vector<std::string>& arguments) {
    FleetInput input;
    Prepare(options, arguments, input);
    BackupFolder backups(options.backup);
    const auto began = std::chrono::steady_clock::now();
    const std::vector<TargetOutcome> outcomes =
        RunAll(library, options, input, !options.json, options.noBackup ? nullptr : &backups, FleetWork::Apply);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (options.json) {
        for (const TargetOutcome& o : outcomes) std::printf("%s\n", PlanJson(o, true).c_str());
    } else {
        std::fputs(SummaryText(outcomes, seconds).c_str(), stdout);
        if (backups.Count() > 0) {
            std::printf("%s\n",
                        Printable("Configurations as they were before: " + Counted(backups.Count(), "file", "files") +
                                  " in " + backups.Folder() + " (apply one to go back).")
                            .c_str());
        }
    }
    return ExitCode(outcomes);
}

}  // namespace scanctl
