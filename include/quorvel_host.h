// quorvel_host.h - the host side of quorvel.dll, for host programs written in C++ (scanctl is
// one): a static library (qv_host) that a host links beside loading quorvel.dll.
//
// It holds what a host does in its own process besides calling the exports: the read of a
// target's configuration (through the same deployment-framework loader and the same steps as
// the library's exports, so with the same statuses), the passthrough assembly that
// QvSendPassthroughCommand takes, why the framework or a module does not load, the names that
// the stand-in framework gives its statuses, configuration documents read by the library's own
// reader with what it finds in them, and the plan of the export calls that bring a controller
// from its configuration to a desired one.
//
// The trace. Each function below is a call of its own in the trace that QUORVEL_TRACE and
// QUORVEL_TRACE_LEVEL switch on (the library's; read at the first call of this library in the
// process): "> host.Name(...)" and "< host.Name -> status [N us]" around the framework calls it
// makes, in the lines and wording of the library's. The library in the same process counts its
// export calls from 1; the calls of this library are numbered from 1000000001, so that a line's
// number says whose call it belongs to.
//
// Every function may be called from any thread. Those that answer a status throw nothing (memory
// running out is QV_STATUS_ASSEMBLY_FAILURE); those that answer a text throw only std::bad_alloc.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel.h"

namespace tq::quorvel::host {

// ---- The deployment framework in the host's process --------------------------------------------

// Loads the framework (<shared directory>\DeploymentFramework\tqdp_host_end.dll, its own imports
// taken from beside it) as the library loads it, once per process; a failed load is tried again
// by the next call. QV_STATUS_OK, QV_STATUS_FRAMEWORK_NOT_LOADED or
// QV_STATUS_FRAMEWORK_INCOMPLETE.
qv_status LoadFramework();

// The target's configuration document as the controller holds it, its bytes into `bytes`
// (emptied first): through an end point of its own, opened, fetched and closed as the library
// reads it. QV_STATUS_OK; QV_STATUS_NOT_ON_TARGET when the target holds none; LoadFramework's
// failure; QV_STATUS_INVALID_ARGUMENT for an empty target; QV_STATUS_TARGET_FAILURE when the end
// point cannot be made or the fetch fails; QV_STATUS_ASSEMBLY_FAILURE when no assembly can be
// made to fetch into or its data cannot be read; else what the target answered.
qv_status ReadConfiguration(const std::u16string& target, std::vector<std::uint8_t>& bytes);

// A passthrough assembly of the framework loaded here, holding one reference; the host passes
// Get() to QvSendPassthroughCommand or QvSendPassthroughCommandWhileLocked, which take it
// without keeping it.
class PassthroughAssembly {
public:
    PassthroughAssembly() = default;
    ~PassthroughAssembly();
    PassthroughAssembly(const PassthroughAssembly&) = delete;
    PassthroughAssembly& operator=(const PassthroughAssembly&) = delete;

    IylAssembly* Get() const noexcept { return assembly_; }

private:
    friend qv_status CreatePassthroughAssembly(const std::vector<std::uint8_t>&, PassthroughAssembly&);
    IylAssembly* assembly_ = nullptr;
};

// A new passthrough assembly (its name and type as the library's) holding `bytes`, into
// `assembly` (which lets go of what it held first). LoadFramework's failure, or
// QV_STATUS_ASSEMBLY_FAILURE when it cannot be made or filled.
qv_status CreatePassthroughAssembly(const std::vector<std::uint8_t>& bytes, PassthroughAssembly& assembly);

// ---- Why something does not load ----------------------------------------------------------------

// What stands behind QV_STATUS_FRAMEWORK_NOT_LOADED or QV_STATUS_FRAMEWORK_INCOMPLETE, in UTF-8:
// the registry value, the module looked for and why it did not load.
std::string FrameworkHint(qv_status status);
// "error 126: <the system's text>", without the text's line end.
std::string SystemError(std::uint32_t code);
// "cannot load PATH (error N: text)", and for a missing module (error 126) the import that was
// not found: "; it imports a.dll, which imports b.dll, which is neither beside it nor in the
// system folder".
std::string LoadFailure(const std::wstring& path, std::uint32_t error);

// A module loaded by its full path, its imports searched for in its own folder and the system
// folder only (as the library loads the framework): the module's handle (an HMODULE, which the
// caller frees with FreeLibrary), or null with the system's error in `error`.
void* LoadFromOwnFolder(const std::wstring& path, std::uint32_t& error);

// Whether two target names name the same controller, as the library compares them (without
// regard to case).
bool SameTarget(const std::u16string& a, const std::u16string& b);

// ---- Configuration documents --------------------------------------------------------------------

// What the library's reader ignores in a document or reads as something else, or refuses, at a
// line and column (from 1).
struct Finding {
    unsigned long line = 0;
    unsigned long column = 0;
    std::string text;
    bool refuses = false;  // the reader refuses the document for it
};

// The findings kept of one document; those beyond are only counted, so that the findings of a
// document of a million unknown elements take no more memory than those of one of a thousand.
constexpr std::size_t MaxFindings = 1000;

// What a read of a document found: whether it is well-formed (with the position of the fault),
// whether the reader refuses it and why, and everything that it ignored or read as something else.
struct DocumentCheck {
    bool wellFormed = true;
    bool toTheEnd = true;                 // false: the reader stopped parsing where it refused
    Finding fault{0, 0, "", true};        // where and why it is not well-formed
    std::vector<Finding> findings;        // the first MaxFindings, in document order
    std::uint64_t moreFindings = 0;       // the findings after those
    std::optional<Finding> firstRefusal;  // the first finding for which the reader refuses it
    bool reads = false;                   // the library's reader reads it
};

// A setting that a document holds: its name as the Property element spells it, and its value
// (a flag as 1 or 0).
struct DocumentSetting {
    const char* name;
    bool flag;  // "True" or "False" in the document
    std::int64_t value;
};

// A forced variable of a document.
struct DocumentVariable {
    std::string url;  // UTF-8
    bool enabled;
    std::vector<std::uint8_t> value;  // the bytes, in the controller's order
    std::string text;                 // the value as the document writes it
};

// A CEConfig document, as the library's reader reads it.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Reads `bytes` (an empty file as the empty text) with the reader's findings; what was read
    // before goes. Throws only std::bad_alloc.
    DocumentCheck Read(const std::vector<std::uint8_t>& bytes);
    // The settings it holds, in the order of the reader's table of settings.
    std::vector<DocumentSetting> Settings() const;
    std::vector<DocumentVariable> Variables() const;
    // Its fault configurations into `faults`; false when it has no list.
    bool Faults(std::vector<ConfFault>& faults) const;
    // The CRC-32 of the document as the library writes it; false when it cannot be written.
    bool Checksum(std::uint32_t& checksum) const;

    struct Data;
    const Data& Held() const { return *data_; }

private:
    std::unique_ptr<Data> data_;
};

// The names of the settings a document may hold, in the order of the reader's table.
std::vector<std::string> SettingNames();
// Whether the setting of that name is a signed one (carried in 32 bits by the exports' outputs).
bool IsSignedSetting(const char* name);

// ---- The desired state of a controller ------------------------------------------------------------

// What differs between a desired document and a controller's configuration, as the export calls
// that would make the controller match, in the order in which they would be made. What the
// document holds falls into three kinds:
//   compared  the fault configurations (when the document has a list) and CPUBasePeriod: read
//             back from the controller's configuration and changed through a transaction;
//   sent      ForcingEnabled and the forced variables: the exports set them, but no export
//             reads them back, so they are sent at every apply and never count as a difference;
//   fixed     every other setting: no export changes it, so a difference is reported as one that
//             cannot be set from here.

// One export call of a plan.
struct Change {
    enum class Call { AddFault, RemoveFault, SetPeriod, ForceVariable, EnableForcing };
    Change(Call c, char s, std::string t) : call(c), sign(s), text(std::move(t)) {}
    Call call;
    char sign;                 // '+' added, '-' removed, '~' changed, '>' sent at every apply
    std::string text;          // "fault 17 (level 2, threshold 3, sample time 100, after level 1)"
    ConfFault fault{};         // AddFault; RemoveFault takes its Code
    std::uint32_t period = 0;  // SetPeriod
    bool enable = false;       // EnableForcing; ForceVariable: force (else release)
    std::string variable;      // ForceVariable: the path, UTF-8
    std::vector<std::uint8_t> value;
};

// A setting that differs and that no export can change.
struct FixedDifference {
    std::string setting;  // "NetVarPublishingPeriod"
    std::string current;  // "100", or "(not set)"
    std::string desired;
};

struct TargetPlan {
    bool configured = true;              // the controller holds a configuration
    std::vector<Change> changes;         // compared settings that differ, in call order
    std::vector<Change> sent;            // forcing, in call order
    std::vector<FixedDifference> fixed;  // settings that cannot be set from here

    // Nothing that can be read back differs.
    bool InDesiredState() const { return changes.empty() && fixed.empty(); }
};

// The plan that brings `current` (an empty document for a controller without configuration)
// to `desired`. Faults come first, then the period (the order a plan is read in; the apply keeps
// the transaction's changes in whatever order they come); the forced variables come before
// ForcingEnabled, so that the transaction delivers them as a command of their own. Settings
// named in `ignored` (and "FaultConfigurations" for the faults) are left out.
TargetPlan PlanChanges(const Document& desired, const Document& current, bool configured,
                       const std::vector<std::string>& ignored = {});

// The bytes in upper-case hexadecimal digits, in memory order: how a plan shows a forced value.
std::string HexBytes(const std::uint8_t* data, std::uint32_t size);
// "+ fault 17 (...)" and the like: the change's line of a plan.
std::string ChangeLine(const Change& change);
// The export that makes the change ("_AddOneConfigurableFaultW").
const char* ExportOf(const Change& change);

// ---- Plan and apply: many controllers brought to a desired state --------------------------------

// How a target ended.
enum class TargetState {
    NotStarted,      // stopped before it began (stop on error, an interrupt)
    InDesiredState,  // nothing to change
    Pending,         // plan: changes pending, or settings that cannot be set from here differ
    Done,            // apply: the transaction was applied and a read-back matched
    Differs,         // apply: only settings that cannot be set from here still differ
    Failed,          // a status of the library or the target, or changes that did not take
    Cancelled,       // interrupted before its transaction was applied: nothing was delivered
};

struct TargetOutcome {
    std::string target;  // UTF-8
    TargetState state = TargetState::NotStarted;
    bool planned = false;  // the target was read and `plan` holds what it found
    TargetPlan plan;
    TargetPlan after;        // apply: what the read-back after the transaction found
    bool verified = false;   // `after` was read
    std::string backup;      // apply: what `keep` answered for the configuration as it was
    bool hasStatus = false;  // the failure is `status`, which the host names (`error` is empty)
    qv_status status = 0;
    std::string error;  // the text of a failure that is not a status; the host's own for a status
    std::string hint;   // the host's
    double seconds = 0;
};

// The exports that plan and apply call, typed as quorvel.h declares them: the host fills them
// from the library it loaded, before any worker starts.
struct DesiredStateExports {
    decltype(&_StartTransactionW) start = nullptr;
    decltype(&_ApplyTransaction) apply = nullptr;
    decltype(&_CancelTransaction) cancel = nullptr;
    decltype(&_AddOneConfigurableFaultW) addFault = nullptr;
    decltype(&_ClearOneConfigurableFaultW) removeFault = nullptr;
    decltype(&_SetIOScanPeriodW) setPeriod = nullptr;
    decltype(&_ForceVariableW) forceVariable = nullptr;
    decltype(&_EnableForcingW) enableForcing = nullptr;
    // The host's variant word that carries a forced value's bytes (what its host run-time's
    // YlVarToPQLFlex reads): used for one _ForceVariableW call on the calling thread, while
    // `value` lives.
    std::function<std::uintptr_t(const std::vector<std::uint8_t>& value)> variant;
};

// What the workers of one plan or apply share. The functions are called on the workers.
struct DesiredStateRun {
    const Document& desired;
    const DesiredStateExports& exports;
    const std::atomic<bool>& interrupted;     // set: no transaction is applied from then on
    const std::vector<std::string>& ignored;  // settings left out of the comparison
    // apply: keeps the configuration as read (its bytes) before the target changes, and answers
    // where (TargetOutcome::backup); a throw fails the target before anything is sent. Empty:
    // nothing is kept.
    std::function<std::string(const std::string& target, const std::vector<std::uint8_t>& bytes)> keep;
    // apply: the target's transaction begins (its plan is in the outcome).
    std::function<void(const TargetOutcome& outcome)> applying;
    // The target ended: the host may add its texts (error, hint) to the outcome.
    std::function<void(TargetOutcome& outcome)> ended;
};

// plan: reads the target (ReadConfiguration) and compares (PlanChanges).
void PlanTarget(const DesiredStateRun& run, TargetOutcome& outcome);
// apply: the plan; then, when anything is to be called, the configuration kept, the changes and
// forcing in one transaction (cancelled on a failed call or an interrupt, so that nothing of it
// reaches the controller), applied, and read back: a target whose read-back still differs in a
// compared setting failed.
void ApplyTarget(const DesiredStateRun& run, TargetOutcome& outcome);
// Runs `work` on every target, `parallel` threads at a time (this one among them), in the order
// named; the outcomes in that order. No new target starts once `interrupted` is set, or after a
// failed one with `stopOnError`.
std::vector<TargetOutcome> ForEachTarget(const std::vector<std::string>& targets, std::uint32_t parallel,
                                         bool stopOnError, const std::atomic<bool>& interrupted,
                                         const std::function<void(TargetOutcome&)>& work);

// The reference of a variable on `target` (UTF-8 both): a variable that names no host
// ("\\\\host\\path") is taken on the target (as it stands when there is none).
std::u16string VariableOnTarget(const std::string& target, const std::string& variable);

// ---- The stand-in framework ---------------------------------------------------------------------

// The stand-in's export SimStatusText: for a status that it reports, 1 with its name and meaning
// (texts that live as long as the module), else 0.
typedef std::int32_t(__cdecl* SimStatusTextFn)(std::int32_t status, const char** name, const char** meaning);

// Whether the framework loaded in this process is the stand-in (it has the stand-in's control
// exports).
bool IsStandIn();
// The stand-in's own name and meaning of a status that it reports, when the loaded framework is
// the stand-in; false for another status or framework.
struct StandInStatus {
    const char* name = nullptr;
    const char* meaning = nullptr;
};
bool FindStandIn(qv_status status, StandInStatus& found);
// The folder that QUORVEL_SIM_STORE names for the stand-in's controllers (UTF-8), or empty.
std::string StoreFolder();

}  // namespace tq::quorvel::host
