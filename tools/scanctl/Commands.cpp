// The command table, the commands that call the library's exports, and help.
//
// Sections: calling the exports, the commands (scan settings, forcing, faults, passthrough),
// the table, finding a command, help.
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Framework.h"
#include "HostRuntime.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

// ---- Calling the exports -------------------------------------------------------------------

using Target = const qv_wchar*;

// Turns a failed status into an exception. The commands below fill their report after this call,
// so a failing export leaves no success text behind.
void Check(qv_status status) {
    if (status != QV_STATUS_OK) throw StatusError(status);
}

// The target as the exports take it; the text lives in `holder`.
Target WideTarget(const Context& context, std::u16string& holder) {
    // The returned pointer is valid only while holder lives and keeps this text, so callers
    // declare holder next to the call and keep it in scope until the export has returned.
    holder = Utf16(context.target);
    return reinterpret_cast<Target>(holder.c_str());
}

// "Scan period 5 set on plc1.", or "Scan period 5 set (in transaction 1)." for a change that a
// transaction gathers.
std::string Done(const Context& context, const std::string& what) {
    // A refnum of 0 stands for no transaction. RunBatch also sets it to 0 around commands that
    // take no refnum, so mode set inside a batch transaction still reads "Scan mode 2 set on
    // plc1."
    if (context.refnum != 0) return what + " (in transaction " + std::to_string(context.refnum) + ").\n";
    return what + " on " + context.target + ".\n";
}

// The arguments are `names`, the last `optional` of them may be left out; an error names the
// first argument missing.
void Expect(const std::vector<std::string>& arguments, std::initializer_list<const char*> names,
            std::size_t optional = 0) {
    const std::size_t most = names.size();
    // For fault add with three arguments, 3 + 0 < 5 holds and the error names entry 3, SAMPLETIME.
    // With one name that is optional, 0 + 1 < 1 is false and an empty list passes. Whenever this
    // throws, the argument count is below the number of names, so the index is in range.
    if (arguments.size() + optional < most)
        throw UsageError(std::string("missing argument ") + names.begin()[arguments.size()]);
    if (arguments.size() > most) throw UsageError("unexpected argument '" + Printable(arguments[most]) + "'");
}

// ---- Scan settings -------------------------------------------------------------------------

Prepared PrepareModeSet(const std::vector<std::string>& arguments) {
    Expect(arguments, {"MODE"});
    const std::uint32_t mode = ParseUnsigned(arguments[0], "MODE");
    return [mode](Context& context, Report& report) {
        auto setMode = context.library.Find(SCANCTL_EXPORT(_SetIOScanModeW));
        std::u16string target;
        Check(setMode(WideTarget(context, target), static_cast<std::int32_t>(mode)));
        report.text = Done(context, "Scan mode " + std::to_string(mode) + " set");
        report.json.Add("mode", static_cast<std::int64_t>(mode));
    };
}

Prepared PreparePeriodSet(const std::vector<std::string>& arguments) {
    Expect(arguments, {"PERIOD"});
    const std::uint32_t period = ParseUnsigned(arguments[0], "PERIOD");
    return [period](Context& context, Report& report) {
        auto setPeriod = context.library.Find(SCANCTL_EXPORT(_SetIOScanPeriodW));
        std::u16string target;
        Check(setPeriod(context.refnum, WideTarget(context, target), period));
        report.text = Done(context, "Scan period " + std::to_string(period) + " set");
        report.json.Add("period", static_cast<std::int64_t>(period));
    };
}

// The outputs of _GetIOScanPropertiesW in its order: the document setting that each one carries,
// its field in JSON and its row in the table.
struct PropertyOutput {
    const char* setting;
    const char* key;
    const char* label;
};

constexpr PropertyOutput PropertyOutputs[] = {
    {"CPUBasePeriod", "basePeriod", "base period"},
    {"NetVarPublishingPeriod", "publishingPeriod", "publishing period"},
    {"IOScanPriority", "priority", "priority"},
    {"IOScanPowerupMode", "powerupMode", "power-up mode"},
};
// Sizes the arrays that receive the outputs. The calls pass the four pointers one by one, so
// another output would need PropertiesFn, the initial values and those calls changed as well, not
// just this number.
constexpr int OutputCount = 4;
static_assert(std::size(PropertyOutputs) == OutputCount, "one row per output of the export");

// What the export gives for each output, and whether the configuration holds its setting.
struct PropertyValues {
    // The raw bits of the first read. They mean something only where present is true; elsewhere
    // they are still the initial 0xFFFFFFFF.
    std::uint32_t value[OutputCount];
    bool present[OutputCount];
};

// An output whose setting the configuration lacks keeps what the caller put there: a second
// read with other initial values tells such outputs apart from values that equal the first.
PropertyValues ReadProperties(Context& context) {
    auto get = context.library.Find(SCANCTL_EXPORT(_GetIOScanPropertiesW));
    std::u16string target;
    PropertyValues read = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {true, true, true, true}};
    std::uint32_t* first = read.value;
    Check(get(context.refnum, WideTarget(context, target), &first[0], &first[1], &first[2], &first[3]));
    bool unsure = false;
    for (std::uint32_t v : read.value) unsure = unsure || v == 0xFFFFFFFFu;
    if (unsure) {
        std::uint32_t second[OutputCount] = {0, 0, 0, 0};
        Check(get(context.refnum, WideTarget(context, target), &second[0], &second[1], &second[2], &second[3]));
        for (int i = 0; i < OutputCount; ++i) read.present[i] = first[i] == second[i];
    }
    return read;
}

Prepared PrepareProperties(const std::vector<std::string>& arguments) {
    Expect(arguments, {});
    return [](Context& context, Report& report) {
        const PropertyValues read = ReadProperties(context);
        Table table({"Setting", "Value"});
        for (int i = 0; i < OutputCount; ++i) {
            const PropertyOutput& output = PropertyOutputs[i];
            // A signed setting is carried in the same 32 bits.
            const bool isSigned = tq::quorvel::host::IsSignedSetting(output.setting);
            const std::int64_t value = isSigned ? static_cast<std::int64_t>(static_cast<std::int32_t>(read.value[i]))
                                                : static_cast<std::int64_t>(read.value[i]);
            table.Row({output.label, read.present[i] ? std::to_string(value) : "(not set)"});
            if (read.present[i]) {
                report.json.Add(output.key, value);
            } else {
                report.json.AddNull(output.key);
            }
        }
        report.text = table.Text();
    };
}

// ---- Forcing -------------------------------------------------------------------------------

Prepared PrepareForcing(const std::vector<std::string>& arguments) {
    Expect(arguments, {"on|off"});
    if (arguments[0] != "on" && arguments[0] != "off")
        throw UsageError("expected on or off, not '" + arguments[0] + "'");
    const bool enable = arguments[0] == "on";
    return [enable](Context& context, Report& report) {
        auto enableForcing = context.library.Find(SCANCTL_EXPORT(_EnableForcingW));
        std::u16string target;
        Check(enableForcing(context.refnum, WideTarget(context, target), enable ? 1 : 0));
        report.text = Done(context, enable ? "Forcing enabled" : "Forcing disabled");
        report.json.AddBool("enabled", enable);
    };
}

// The library cannot tell whether a released variable was forced: the text says what was sent.
std::string ForceText(const Context& context, bool forced, const std::string& variable, const std::string& hex) {
    // A release of x outside a transaction reads "Release of x sent; a variable that was not
    // forced stays as it was." The value appears only for a force; one attached to a release shows
    // up in the JSON alone.
    const std::string what = forced ? "Variable " + variable + " forced to " + hex : "Release of " + variable + " sent";
    const std::string where = context.refnum != 0 ? " (in transaction " + std::to_string(context.refnum) + ")" : "";
    return what + where + (forced ? "" : "; a variable that was not forced stays as it was") + ".\n";
}

// force 1 forces with the value; 2 releases with the value attached; 0 releases without one.
Prepared PrepareForceVariable(std::int32_t force, const std::vector<std::string>& arguments) {
    const std::string variable = arguments.empty() ? std::string() : arguments[0];
    if (variable.empty()) throw UsageError("missing argument VAR");
    std::vector<std::uint8_t> value;
    if (force == 1 || arguments.size() > 1) {
        if (arguments.size() != 3) throw UsageError("expected VAR and a value such as --int32 5");
        value = ParseValue(arguments[1], arguments[2]);
    }
    if (force != 1 && !value.empty()) force = 2;
    return [force, variable, value](Context& context, Report& report) {
        auto forceVariable = context.library.Find(SCANCTL_EXPORT(_ForceVariableW));
        const HostValue host{value.data(), static_cast<std::uint32_t>(value.size())};
        const std::uintptr_t variant = reinterpret_cast<std::uintptr_t>(&host);
        const std::u16string reference = VariableOnTarget(context.target, variable);
        Check(forceVariable(context.refnum, reinterpret_cast<Target>(reference.c_str()), force, &variant));
        const std::string hex = HexBytes(value.data(), static_cast<std::uint32_t>(value.size()));
        report.text = ForceText(context, force == 1, variable, hex);
        report.json.Add("variable", Utf8(reference)).AddBool("force", force == 1).Add("value", hex);
    };
}

Prepared PrepareForce(const std::vector<std::string>& arguments) { return PrepareForceVariable(1, arguments); }
Prepared PrepareUnforce(const std::vector<std::string>& arguments) { return PrepareForceVariable(0, arguments); }

// A command of one target argument and no output: an export typed as _ClearAllForcesW.
using TargetCall = Export<decltype(&_ClearAllForcesW)>;

Prepared TargetOnly(TargetCall function, const char* what, const std::vector<std::string>& arguments) {
    Expect(arguments, {});
    return [function, what](Context& context, Report& report) {
        auto call = context.library.Find(function);
        std::u16string target;
        Check(call(WideTarget(context, target)));
        report.text = std::string(what) + " on " + context.target + ".\n";
    };
}

Prepared PrepareForcesClear(const std::vector<std::string>& arguments) {
    return TargetOnly(SCANCTL_EXPORT(_ClearAllForcesW), "All forces released", arguments);
}

Prepared PreparePublish(const std::vector<std::string>& arguments) {
    return TargetOnly(SCANCTL_EXPORT(_UpdateAutoPublishedVariablesW), "Published variables updated", arguments);
}

// ---- Faults --------------------------------------------------------------------------------

Prepared PrepareFaultsClear(const std::vector<std::string>& arguments) {
    Expect(arguments, {"CODE"}, 1);
    if (arguments.empty()) return TargetOnly(SCANCTL_EXPORT(_ClearAllFaultsW), "All faults cleared", arguments);
    const std::int32_t code = ParseSigned(arguments[0], "CODE");
    return [code](Context& context, Report& report) {
        auto clear = context.library.Find(SCANCTL_EXPORT(_ClearFaultW));
        std::u16string target;
        Check(clear(WideTarget(context, target), code));
        report.text = "Fault " + std::to_string(code) + " cleared on " + context.target + ".\n";
        report.json.Add("code", static_cast<std::int64_t>(code));
    };
}

// Shared by fault add and faults list, so that a fault has the same fields in the output of both.
std::string FaultJson(const ConfFault& f) {
    JsonObject json;
    return AddFaultFields(json, f).Text();
}

Prepared PrepareFaultAdd(const std::vector<std::string>& arguments) {
    Expect(arguments, {"CODE", "LEVEL", "THRESHOLD", "SAMPLETIME", "AFTERLEVEL"});
    const ConfFault fault{ParseSigned(arguments[0], "CODE"), ParseSigned(arguments[1], "LEVEL"),
                          ParseUnsigned(arguments[2], "THRESHOLD"), ParseUnsigned(arguments[3], "SAMPLETIME"),
                          ParseSigned(arguments[4], "AFTERLEVEL")};
    return [fault](Context& context, Report& report) {
        auto add = context.library.Find(SCANCTL_EXPORT(_AddOneConfigurableFaultW));
        std::u16string target;
        ConfFault record = fault;
        Check(add(context.refnum, WideTarget(context, target), &record));
        report.text = Done(context, "Fault configuration " + std::to_string(fault.Code) + " added");
        report.json.AddRaw("fault", FaultJson(fault));
    };
}

std::uint32_t FaultCount(Context& context) {
    auto count = context.library.Find(SCANCTL_EXPORT(_GetConfiguredFaultCountW));
    std::u16string target;
    std::uint32_t n = 0;
    Check(count(context.refnum, WideTarget(context, target), &n));
    return n;
}

// A count of 0 looks the same for a target without a configuration: the properties tell.
bool HoldsNoConfiguration(Context& context) {
    if (context.refnum != 0) return false;
    auto get = context.library.Find(SCANCTL_EXPORT(_GetIOScanPropertiesW));
    std::u16string target;
    std::uint32_t outputs[OutputCount] = {0, 0, 0, 0};
    return get(0, WideTarget(context, target), &outputs[0], &outputs[1], &outputs[2], &outputs[3]) ==
           QV_STATUS_NOT_ON_TARGET;
}

Prepared PrepareFaultsCount(const std::vector<std::string>& arguments) {
    Expect(arguments, {});
    return [](Context& context, Report& report) {
        const std::uint32_t n = FaultCount(context);
        // The order of the conditions matters: the extra library call is made only for a count of
        // 0, so a target with faults is asked once.
        const std::string note = n == 0 && HoldsNoConfiguration(context) ? NoConfigurationNote(context.target) : "";
        // Reads "1 configured fault on plc1." or "3 configured faults on plc1."; with a count of 0
        // the note, if there is one, follows in parentheses and is repeated in JSON as the hint.
        report.text = std::to_string(n) + (n == 1 ? " configured fault" : " configured faults") + " on " +
                      context.target + (note.empty() ? "" : " (" + note + ")") + ".\n";
        report.json.Add("count", static_cast<std::int64_t>(n));
        if (!note.empty()) report.json.Add("hint", note);
    };
}

// The fault configurations as the list call gives them, in a block with room for the faults
// counted just before.
std::vector<ConfFault> ReadFaults(Context& context) {
    auto all = context.library.Find(SCANCTL_EXPORT(_GetAllConfiguredFaultsW));
    const std::uint32_t room = FaultCount(context);
    std::vector<std::uint32_t> storage(1 + 5 * (room == 0 ? 1 : room), 0);
    auto* block = reinterpret_cast<_ConfFaultArray*>(storage.data());
    block->count = room;
    _ConfFaultArray* handle = block;
    std::u16string target;
    Check(all(context.refnum, WideTarget(context, target), &handle));
    return std::vector<ConfFault>(block->faults, block->faults + std::min(block->count, room));
}

Prepared PrepareFaultsList(const std::vector<std::string>& arguments) {
    Expect(arguments, {});
    return [](Context& context, Report& report) {
        Table table({"Code", "Level", "Threshold", "SampleTime", "AfterLevel"});
        std::vector<std::string> items;
        // Each fault is put into both forms in one pass, so the table and the JSON array show the
        // same faults in the same order.
        for (const ConfFault& f : ReadFaults(context)) {
            table.Row({std::to_string(f.Code), std::to_string(f.Level), std::to_string(f.FailureThreshold),
                       std::to_string(f.SampleTime), std::to_string(f.AfterLevel)});
            items.push_back(FaultJson(f));
        }
        // An empty list gets a sentence in place of a table without rows. JSON still receives the
        // faults field, made from an empty list.
        report.text = items.empty() ? "No configured faults on " + context.target + ".\n" : table.Text();
        report.json.AddRaw("faults", JsonArray(items));
    };
}

// The library answers 0 for a code that is not configured as for one it removed: the list read
// first tells which it was.
Prepared PrepareFaultRemove(const std::vector<std::string>& arguments) {
    Expect(arguments, {"CODE"});
    const std::int32_t code = ParseSigned(arguments[0], "CODE");
    return [code](Context& context, Report& report) {
        auto remove = context.library.Find(SCANCTL_EXPORT(_ClearOneConfigurableFaultW));
        const std::vector<ConfFault> before = ReadFaults(context);
        const bool configured =
            std::any_of(before.begin(), before.end(), [code](const ConfFault& f) { return f.Code == code; });
        std::u16string target;
        Check(remove(context.refnum, WideTarget(context, target), code));
        const std::string place =
            context.refnum != 0 ? "in transaction " + std::to_string(context.refnum) : "on " + context.target;
        report.text = configured
                          ? Done(context, "Fault configuration " + std::to_string(code) + " removed")
                          : "No fault configuration " + std::to_string(code) + " " + place + "; nothing changed.\n";
        report.json.Add("code", static_cast<std::int64_t>(code)).AddBool("removed", configured);
    };
}

// ---- Passthrough ---------------------------------------------------------------------------

// The sends have no plain names: they take a C++ interface of the framework, and are found by
// their decorated names with the type that the header gives them.
constexpr Export<qv_send_passthrough_fn> Send{"_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi"};
constexpr Export<qv_send_passthrough_fn> LockedSend{
    "_ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi"};

Prepared PrepareSend(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest = arguments;
    const bool locked = !rest.empty() && rest[0] == "--locked";
    if (locked) rest.erase(rest.begin());
    Expect(rest, {"COMMAND", "FILE"});
    const std::int32_t command = ParseSigned(rest[0], "COMMAND");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(rest[1]);
    return [locked, command, bytes](Context& context, Report& report) {
        auto send = context.library.Find(locked ? LockedSend : Send);
        PassthroughAssembly assembly;
        Check(tq::quorvel::host::CreatePassthroughAssembly(bytes, assembly));
        std::u16string target;
        Check(send(WideTarget(context, target), assembly.Get(), command));
        report.text = "Command " + std::to_string(command) + (locked ? " sent under the lock" : " sent") + " to " +
                      context.target + " (" + std::to_string(bytes.size()) + " bytes).\n";
        report.json.Add("commandNumber", static_cast<std::int64_t>(command))
            .AddBool("locked", locked)
            .Add("bytes", static_cast<std::int64_t>(bytes.size()));
    };
}

// Used by plan, begin, apply and cancel. It still rejects arguments, so "begin x" fails the check
// of a batch file. For begin, apply and cancel, RunBatch puts the closure from TransactionStep in
// place of this empty one.
Prepared PrepareNothing(const std::vector<std::string>& arguments) {
    Expect(arguments, {});
    return [](Context&, Report&) {};
}

// Only checks that exactly one FILE is given; the prepared closure does no work. The lines
// themselves are run by RunBatch.
Prepared PrepareBatch(const std::vector<std::string>& arguments) {
    Expect(arguments, {"FILE"});
    const std::string path = arguments[0];
    return [path](Context&, Report&) { (void)path; };
}

// ---- The table -----------------------------------------------------------------------------

constexpr const char* ByTarget = "or a status reported by the target";

// The remark is kept as a pointer, so it should be a literal. Its default is an empty text and not
// null, because StatusNames looks at its first character without testing the pointer.
StatusList Listed(std::initializer_list<ListedStatus> named, const char* remark = "") { return {named, remark}; }

// The statuses of a command that loads the deployment framework: the two of the loading, then
// `named`.
StatusList Loading(std::initializer_list<ListedStatus> named, const char* remark = "") {
    // The two loading statuses go first and the command's own are appended, which is also the
    // order in which the help prints them.
    StatusList list = Listed({QV_STATUS_FRAMEWORK_NOT_LOADED, QV_STATUS_FRAMEWORK_INCOMPLETE}, remark);
    list.named.insert(list.named.end(), named.begin(), named.end());
    return list;
}

// Statuses that several commands share. A change deployed at once, without a transaction: mode
// set, faults clear.
const StatusList DeployStatuses = Loading(
    {QV_STATUS_INVALID_ARGUMENT, QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_TARGET_FAILURE},
    ByTarget);
// A change of the target's configuration, or of a transaction's: period set, fault add, fault remove.
const StatusList EditStatuses =
    Loading({QV_STATUS_INVALID_ARGUMENT, QV_STATUS_INVALID_REFNUM, QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE,
             QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_TARGET_FAILURE},
            ByTarget);
// The fault configurations read: faults count, faults list.
const StatusList ReadStatuses = Loading({QV_STATUS_INVALID_ARGUMENT, QV_STATUS_INVALID_REFNUM,
                                         QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_PARSE_FAILURE, QV_STATUS_TARGET_FAILURE},
                                        ByTarget);
// A variable forced or released: force, unforce.
const StatusList ForceStatuses = Loading({{QV_STATUS_INVALID_ARGUMENT, "malformed reference"},
                                          QV_STATUS_INVALID_REFNUM,
                                          QV_STATUS_ASSEMBLY_FAILURE,
                                          QV_STATUS_UNEXPECTED,
                                          QV_STATUS_SERIALIZE_FAILURE,
                                          QV_STATUS_TARGET_FAILURE},
                                         ByTarget);
// A command sent to the target: forces clear, publish, send.
const StatusList SendStatuses =
    Loading({QV_STATUS_INVALID_ARGUMENT, QV_STATUS_ASSEMBLY_FAILURE, QV_STATUS_TARGET_FAILURE}, ByTarget);

// plan and apply with a file.
#define FleetOptionsText                                                                              \
    "The targets are every --target NAME and the names of --targets LIST_FILE (one a line, '#'\n"     \
    "comments; a name given twice is taken once; a name holds no white space, comma, semicolon or\n"  \
    "control character), else SCANCTL_TARGET. --parallel N (1 to 64, default 4) reads or changes N\n" \
    "targets at a time; --stop-on-error starts no new target after the first failure. --ignore\n"     \
    "SETTING (as often as needed; FaultConfigurations for the faults) leaves that setting of FILE\n"  \
    "out of the comparison."

const char* const FleetDetails =
    "FILE is a CEConfig document that doc check --strict passes: a document with anything that the\n"
    "reader ignores or reads as something else is refused (exit code 2, each finding with its line\n"
    "and column); --lenient takes the reader's reading and prints the findings first. Each target's\n"
    "configuration is read as doc fetch reads it and compared with FILE; the changes are listed as the\n"
    "calls that would make them, in their order: + a fault added, ~ a fault or the period changed,\n"
    "- a fault removed. Forcing (> lines) is sent at every apply: no export reads it back. Other\n"
    "settings cannot be set from here; one that differs is listed with !. --json prints one object\n"
    "per target. Exit code 0 when every target is in the desired state, 3 when changes are pending,\n"
    "1 on a failure, 2 on bad input.\n" FleetOptionsText;

const std::vector<CommandSpec> Table_ = {
    {"mode set", "MODE", "Switch the scan engine to mode MODE (a number the engine defines).",
     "MODE is a value as the controller defines it; the library passes it on unchanged.", DeployStatuses, Kind::Plain,
     true, PrepareModeSet},
    {"period set", "PERIOD", "Set the scan engine's base period.",
     "PERIOD is in the engine's unit, as the controller defines it; the library passes it on unchanged.\n"
     "In a batch transaction the change waits for apply.",
     EditStatuses, Kind::Transaction, true, PreparePeriodSet},
    {"properties", "", "Read the scan settings from the target's configuration.",
     "A setting that the configuration lacks shows as (not set), null in JSON. Values are in the units\n"
     "the controller defines; the library passes them on unchanged.",
     Loading({QV_STATUS_INVALID_REFNUM,
              QV_STATUS_ASSEMBLY_FAILURE,
              QV_STATUS_PARSE_FAILURE,
              QV_STATUS_TARGET_FAILURE,
              {QV_STATUS_NOT_ON_TARGET, "nothing configured yet"}}),
     Kind::Transaction, true, PrepareProperties},
    {"forcing", "on|off", "Enable or disable forcing on the target.",
     "In a batch transaction the change waits for apply.",
     Loading({QV_STATUS_INVALID_ARGUMENT, QV_STATUS_INVALID_REFNUM, QV_STATUS_ASSEMBLY_FAILURE,
              QV_STATUS_SERIALIZE_FAILURE, QV_STATUS_TARGET_FAILURE},
             ByTarget),
     Kind::Transaction, true, PrepareForcing},
    {"force", "VAR VALUE", "Force the I/O variable VAR to VALUE.",
     "VALUE is --int32 N, --uint32 N, --float F, --double D, --bool true|false or --hex BYTES (numbers\n"
     "little-endian, a bool one byte). VAR is \\\\host\\path, or a path taken on the target (on this\n"
     "machine without a target).",
     ForceStatuses, Kind::Transaction, false, PrepareForce},
    {"unforce", "VAR [VALUE]", "Release the I/O variable VAR (VALUE attached when given).",
     "VAR and VALUE as for force.", ForceStatuses, Kind::Transaction, false, PrepareUnforce},
    {"forces clear", "", "Release every forced variable on the target.", "", SendStatuses, Kind::Plain, true,
     PrepareForcesClear},
    {"faults clear", "[CODE]", "Clear the faults present on the target, or only fault CODE.", "", DeployStatuses,
     Kind::Plain, true, PrepareFaultsClear},
    {"fault add", "CODE LEVEL THRESHOLD SAMPLETIME AFTERLEVEL",
     "Add a fault configuration (replaces one of the same CODE).",
     "CODE, LEVEL and AFTERLEVEL are signed 32-bit numbers, THRESHOLD and SAMPLETIME unsigned ones; their\n"
     "meaning and units are as the controller defines them (the library passes them on unchanged).\n"
     "In a batch transaction the change waits for apply.",
     EditStatuses, Kind::Transaction, true, PrepareFaultAdd},
    {"fault remove", "CODE", "Remove the fault configuration CODE.",
     "A CODE that is not configured changes nothing (scanctl reads the list first to say so).\n"
     "In a batch transaction the change waits for apply.",
     EditStatuses, Kind::Transaction, true, PrepareFaultRemove},
    {"faults count", "", "Count the fault configurations of the target.",
     "A target that holds no configuration yet has none.", ReadStatuses, Kind::Transaction, true, PrepareFaultsCount},
    {"faults list", "", "List the fault configurations of the target.", "", ReadStatuses, Kind::Transaction, true,
     PrepareFaultsList},
    {"publish", "", "Update the automatically published variables.", "", SendStatuses, Kind::Plain, true,
     PreparePublish},
    {"send", "[--locked] COMMAND FILE", "Send an assembly of FILE's bytes with command COMMAND.",
     "--locked sends it under the target's lock. The assembly is built with the deployment framework\n"
     "that the registry names, as a host builds it.",
     SendStatuses, Kind::Plain, true, PrepareSend},
    {"doc check", "[--strict] FILE", "Say whether FILE is well-formed and what the library's reader makes of it.",
     "A document that is not well-formed is named with the line and column of the fault. --strict also\n"
     "lists, one line each with its position, what the reader ignores or reads as something else:\n"
     "another root, unknown elements or settings, a value that is not a number where one is expected.\n"
     "Exit code 0 when the reader reads it (with --strict: when nothing was found), 1 otherwise, 2 when\n"
     "FILE cannot be read.",
     Listed({}, "none (the library's reader runs in scanctl)"), Kind::Plain, false, PrepareDocCheck},
    {"doc show", "FILE", "Show a CEConfig document's settings, variables and faults.", "",
     Listed({}, "none (the library's reader runs in scanctl)"), Kind::Plain, false, PrepareDocShow},
    {"doc checksum", "FILE", "Print the checksum an assembly of the document carries.",
     "The checksum is taken over the document as the library writes it.",
     Listed({}, "none (the library's writer runs in scanctl)"), Kind::Plain, false, PrepareDocChecksum},
    {"doc fetch", "FILE", "Write the target's configuration document to FILE.",
     "Fetched through the deployment framework that the registry names.",
     Loading({QV_STATUS_TARGET_FAILURE, {QV_STATUS_NOT_ON_TARGET, "nothing configured yet"}}, ByTarget), Kind::Plain,
     true, PrepareDocFetch},
    {"batch", "FILE", "Run the commands of FILE, one per line, in one process.",
     "'begin' opens a transaction on the target; the commands that take one go into it until 'apply'\n"
     "delivers or 'cancel' drops it. '#' starts a comment; double quotes group words. Every line is\n"
     "checked before the first runs; the first failure stops the file and cancels an open transaction.",
     Listed({}, "those of its commands, and of begin/apply/cancel"), Kind::Batch, false, PrepareBatch},
    {"plan", "FILE", "Show what it takes to bring each target to the desired state in FILE.", FleetDetails,
     Loading({QV_STATUS_TARGET_FAILURE}, "or a status reported by a target"), Kind::Plan, false, PrepareNothing},
    {"begin", "", "(batch files only) Open a transaction on the target.", "", Listed({QV_STATUS_ASSEMBLY_FAILURE}),
     Kind::Begin, true, PrepareNothing},
    {"apply", "[FILE]", "Bring each target to the desired state in FILE (in a batch file: deliver the transaction).",
     "With FILE: the plan, then each target's changes in one transaction of their own (start, the\n"
     "calls, apply), --parallel N targets at a time, a line per target as it goes and a table at the\n"
     "end; a read-back after each transaction tells whether the target is in the desired state.\n"
     "Exit code 0 when every target is, 3 when settings that cannot be set from here still differ,\n"
     "1 when a target failed or was not done. Ctrl+C starts no new target and cancels the\n"
     "transactions not yet applied. Before a target is changed, its configuration as read is kept in\n"
     "a file of its own (TARGET.xml) in --backup DIR, else in a new folder scanctl-backup-DATE-TIME of\n"
     "the current folder; doc show reads it, and apply of it goes back. --no-backup keeps none.\n"
     "In a batch file, without FILE: deliver the open transaction and end it.\n" FleetOptionsText,
     Loading({QV_STATUS_INVALID_REFNUM, QV_STATUS_UNEXPECTED, QV_STATUS_TARGET_FAILURE}, ByTarget), Kind::Apply, false,
     PrepareNothing},
    {"cancel", "", "(batch files only) Drop the open transaction.", "", Listed({QV_STATUS_INVALID_REFNUM}),
     Kind::Cancel, false, PrepareNothing},
};

// Counts the spaces and adds one, so it relies on single spaces between the words in the table:
// "faults clear" gives 2. The result is never below 1, and FindCommand depends on that when it
// reads the first word.
std::size_t WordCount(const char* words) {
    std::size_t n = 1;
    for (const char* p = words; *p != '\0'; ++p) n += *p == ' ' ? 1 : 0;
    return n;
}

}  // namespace

// The table lives as long as the program, so references and pointers to its entries, such as those
// held by the steps of a batch, stay valid.
const std::vector<CommandSpec>& Commands() { return Table_; }

const CommandSpec& FindCommand(const std::vector<std::string>& words, std::size_t& used) {
    const CommandSpec* best = nullptr;
    for (const CommandSpec& spec : Table_) {
        const std::size_t n = WordCount(spec.words);
        // Skips commands with more words than were typed, and those no longer than the best match
        // so far. The longest match therefore wins, and between equal lengths the first row does.
        // An empty input skips every row, so words[0] below is not reached without a word.
        if (n > words.size() || (best != nullptr && n <= WordCount(best->words))) continue;
        std::string joined = words[0];
        for (std::size_t i = 1; i < n; ++i) joined += " " + words[i];
        // For "period set 5" the first two words join to "period set" and match that row. The
        // caller then takes the words from index 2, here "5", as the arguments.
        if (joined == spec.words) best = &spec;
    }
    if (best == nullptr) {
        // Two words are quoted at most, as no command in the table is longer than that. Both the
        // empty input and a single word are handled.
        std::string shown = words.empty() ? std::string() : words[0];
        if (words.size() > 1) shown += " " + words[1];
        throw UsageError("unknown command '" + Printable(shown) + "' (scanctl --help lists the commands)");
    }
    // Tells the caller how many leading words belonged to the command. It is set only on success,
    // since an unknown command has already thrown.
    used = WordCount(best->words);
    return *best;
}

std::string GeneralHelp() {
    std::string text =
        "usage: scanctl [--target NAME] [--json] [--library PATH] [--trace FILE | -v] COMMAND [ARGUMENTS]\n"
        "\n"
        "Drives one controller through quorvel.dll. The target is --target NAME, else the environment\n"
        "variable SCANCTL_TARGET. --json prints one JSON object per command. quorvel.dll is taken from\n"
        "--library PATH, else SCANCTL_LIBRARY, else beside scanctl.exe, else from ..\\bin.\n"
        "--trace FILE appends the library's trace of every call to FILE, -v (--verbose) writes it to\n"
        "stderr (QUORVEL_TRACE_LEVEL 1 to 3 sets how much; the command's own output is unchanged).\n"
        "plan and apply take a desired-state document to many targets: --target NAME as often as\n"
        "needed, or --targets LIST_FILE, with --parallel N, --stop-on-error, --lenient, --ignore SETTING,\n"
        "--backup DIR and --no-backup ('scanctl plan --help', 'scanctl apply --help').\n"
        "Exit codes: 0 success, 1 the library returned a failure (stderr names the status and its\n"
        "code), 2 a usage error, 3 differences found (plan, apply). 'scanctl COMMAND --help' tells\n"
        "more about a command, 'scanctl doc --help' about the commands of one word; 'scanctl --version'\n"
        "prints scanctl's version and the library's.\n"
        "\n"
        "Commands:\n";
    Table table({"  Command", "What it does"});
    for (const CommandSpec& spec : Table_) {
        std::string usage = std::string("  ") + spec.words + (*spec.arguments != '\0' ? " " : "") + spec.arguments;
        table.Row({usage, spec.summary});
    }
    std::string rows = table.Text();
    return text + rows.substr(rows.find('\n') + 1);
}

std::string TypedName(const CommandSpec& spec, const std::vector<std::string>& arguments) {
    // Recognises a switch by its placeholder on|off in the table, so changing that text there also
    // changes this result. "forcing on" keeps its second word as part of the name; with any other
    // argument, or none, the name is just "forcing".
    const bool switchWord = std::strcmp(spec.arguments, "on|off") == 0 && !arguments.empty() &&
                            (arguments[0] == "on" || arguments[0] == "off");
    return switchWord ? std::string(spec.words) + " " + arguments[0] : spec.words;
}

std::string GroupHelp(const std::string& word) {
    Table table({"  Command", "What it does"});
    std::vector<const CommandSpec*> group;
    for (const CommandSpec& spec : Table_) {
        const std::string words = spec.words;
        // The space is part of the comparison, so the word "fault" finds fault add and fault
        // remove but not faults list. Commands of a single word, such as publish, never match.
        if (words.compare(0, word.size() + 1, word + " ") != 0) continue;
        group.push_back(&spec);
        table.Row({"  " + words + (*spec.arguments != '\0' ? " " : "") + spec.arguments, spec.summary});
    }
    // An empty text tells the caller that no command begins with this word.
    if (group.empty()) return {};
    // A group of one gets that command's full help in place of a table with a single row: "mode"
    // shows the help of mode set.
    if (group.size() == 1) return CommandHelp(*group[0]);
    const std::string rows = table.Text();
    return "usage: scanctl [--target NAME] [--json] " + word + " COMMAND [ARGUMENTS]\n\nCommands:\n" +
           rows.substr(rows.find('\n') + 1) + "\n'scanctl " + word + " COMMAND --help' tells more about one.\n";
}

namespace {

// "StatusOk, StatusX, StatusY (note), remark": the names are those of the header's table.
std::string StatusNames(const StatusList& list) {
    // Success comes first for every command, so the lists in the table name only the failures.
    std::string text = KnownStatusName(QV_STATUS_OK);
    for (const ListedStatus& listed : list.named) {
        const char* name = KnownStatusName(listed.status);
        // A status without a known name falls back to StatusName. If that returns a temporary
        // string, it lasts until the end of this statement, long enough for the pointer to be
        // appended.
        text += std::string(", ") + (name != nullptr ? name : StatusName(listed.status).c_str());
        if (listed.note != nullptr) text += std::string(" (") + listed.note + ")";
    }
    // The remark follows the names after a comma. doc check has no listed statuses, so its line is
    // StatusOk's name followed directly by the remark.
    if (*list.remark != '\0') text += std::string(", ") + list.remark;
    return text;
}

}  // namespace

std::string CommandHelp(const CommandSpec& spec) {
    std::string text = std::string("usage: scanctl [--target NAME] [--json] ") + spec.words +
                       (*spec.arguments != '\0' ? " " : "") + spec.arguments + "\n\n" + spec.summary + "\n";
    // Details are optional, and an empty text adds no blank line. They contain their own line
    // breaks, so only the final one is added here.
    if (*spec.details != '\0') text += std::string(spec.details) + "\n";
    // Taken from the kind in the table, so the help agrees with what RunBatch does: it leaves the
    // open refnum in the context for these commands and puts it aside for plain ones.
    if (spec.kind == Kind::Transaction) text += "Takes part in a batch file's transaction.\n";
    return text + "\nStatuses: " + StatusNames(spec.statuses) + ".\n";
}

}  // namespace scanctl
