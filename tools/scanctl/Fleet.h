// plan and apply: a desired-state document against many controllers, each read and changed by
// worker threads of this process, a target's changes in one transaction.
//   the targets and the commands        Fleet.cpp
//   one target's read and transaction   FleetWork.cpp
//   what is printed                     FleetOutput.cpp
//   the configurations kept before      Backup.cpp
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Host.h"
#include "Library.h"
#include "ScanCtl.h"

namespace scanctl {

// Exit code of plan and apply: differences remain (plan: changes pending; apply: settings that
// cannot be set from here), like a diff's "differences found".
constexpr int ExitDifferences = 3;

struct FleetOptions {
    std::vector<std::string> targets;  // --target, as often as given
    std::string targetsFile;           // --targets LIST_FILE, or empty
    std::string parallel;              // --parallel N as typed, or empty
    bool stopOnError = false;
    bool json = false;
    bool lenient = false;              // --lenient: the reader's reading of a document with findings
    std::string backup;                // --backup DIR, or empty for the dated folder
    bool noBackup = false;             // --no-backup
    std::vector<std::string> ignored;  // --ignore SETTING, as often as given
};

// The commands: `arguments` is the document's path. Answer the exit code; throw UsageError for
// bad input.
int RunPlan(Library& library, const FleetOptions& options, const std::vector<std::string>& arguments);
int RunApply(Library& library, const FleetOptions& options, const std::vector<std::string>& arguments);

// The names of a list file: one a line, '#' to the end of a line a comment, blank lines and
// white space around a name ignored, a UTF-8 byte-order mark at the start skipped. A name is
// one word of UTF-8 text: a line whose name holds white space, a comma, a semicolon or a control
// character, or that is not UTF-8, is a UsageError naming `path` and the line.
std::vector<std::string> ListedTargets(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The names without the repeats: names compare without regard to case, the first one stays.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& names);

// ---- One target (FleetWork.cpp): the host library's plan and apply ---------------------------

using tq::quorvel::host::TargetOutcome;
using tq::quorvel::host::TargetState;

class BackupFolder;

// How a plan or an apply runs its targets: the host library's engine, with the exports found in
// `library`, scanctl's variant of a forced value, its texts of a failure and, when `live`, a line
// per target as it goes; apply keeps each configuration in `backups` unless it is null.
struct FleetRun {
    Library& library;
    const Document& desired;
    const std::vector<std::string>& ignored;
    std::atomic<bool>& interrupted;
    bool live;
    BackupFolder* backups;
};

enum class FleetWork { Plan, Apply };

// Every target, `parallel` at a time; the outcomes in the order named.
std::vector<TargetOutcome> RunTargets(const FleetRun& run, FleetWork work, const std::vector<std::string>& targets,
                                      std::uint32_t parallel, bool stopOnError);

// ---- Output (FleetOutput.cpp) -----------------------------------------------------------------

// A live line, "plc7: done": whole lines, one writer at a time, flushed.
void LiveLine(const std::string& target, const std::string& text);
// The line of how the target ended, and its hint.
void LiveLines(const TargetOutcome& outcome);
std::string PlanText(const TargetOutcome& outcome);
std::string PlanJson(const TargetOutcome& outcome, bool applied);
// The table of apply's targets, and the closing line: the targets counted by how they ended, the
// names of those that did not, and the time that the whole apply took.
std::string SummaryText(const std::vector<TargetOutcome>& outcomes, double seconds);
// "applying 4 changes", "done", ...: the state's words in a live line and the summary.
std::string StateText(const TargetOutcome& outcome);

}  // namespace scanctl
