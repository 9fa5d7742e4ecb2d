// The command table, the commands that call the library's exports, and help.
//
// Sections: calling the exports, the commands (scan settings, forcing, faults, passthrough),
// the table, finding a command, help.
#include "Commands.h"

#include <cstdio>
#include <cstring>

#include "Framework.h"
#include "HostRuntime.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

// ---- Calling the exports -------------------------------------------------------------------

using Target = const qv_wchar*;

void Check(qv_status status) {
    if (status != QV_STATUS_OK) throw StatusError(status);
}

// The target as the exports take it; the text lives in `holder`.
Target WideTarget(const Context& context, std::u16string& holder) {
    holder = Utf16(context.target);
    return reinterpret_cast<Target>(holder.c_str());
}

// "Scan period 5 set on plc1.", or "Scan period 5 set (in transaction 1)." for a change that a
// transaction gathers.
std::string Done(const Context& context, const std::string& what) {
    if (context.refnum != 0) return what + " (in transaction " + std::to_string(context.refnum) + ").\n";
    return what + " on " + context.target + ".\n";
}

void Expect(const std::vector<std::string>& arguments, std::size_t least, std::size_t most) {
    if (arguments.size() < least) throw UsageError("missing argument");
    if (arguments.size() > most) throw UsageError("unexpected argument '" + arguments[most] + "'");
}

// ---- Scan settings -------------------------------------------------------------------------

Prepared PrepareModeSet(const std::vector<std::string>& arguments) {
    Expect(arguments, 1, 1);
    const std::uint32_t mode = ParseUnsigned(arguments[0], "MODE");
    return [mode](Context& context, Report& report) {
        auto setMode = context.library.Find<qv_status (*)(Target, std::int32_t)>("_SetIOScanModeW");
        std::u16string target;
        Check(setMode(WideTarget(context, target), static_cast<std::int32_t>(mode)));
        report.text = Done(context, "Scan mode " + std::to_string(mode) + " set");
        report.json.Add("mode", static_cast<std::int64_t>(mode));
    };
}

Prepared PreparePeriodSet(const std::vector<std::string>& arguments) {
    Expect(arguments, 1, 1);
    const std::uint32_t period = ParseUnsigned(arguments[0], "PERIOD");
    return [period](Context& context, Report& report) {
        auto setPeriod = context.library.Find<qv_status (*)(std::uint32_t, Target, std::uint32_t)>("_SetIOScanPeriodW");
        std::u16string target;
        Check(setPeriod(context.refnum, WideTarget(context, target), period));
        report.text = Done(context, "Scan period " + std::to_string(period) + " set");
        report.json.Add("period", static_cast<std::int64_t>(period));
    };
}

using PropertiesFn = qv_status (*)(std::uint32_t, Target, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                   std::uint32_t*);

// An output whose setting the configuration lacks keeps what the caller put there: a second
// read with other initial values tells such outputs apart from values that equal the first.
Prepared PrepareProperties(const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 0);
    return [](Context& context, Report& report) {
        auto get = context.library.Find<PropertiesFn>("_GetIOScanPropertiesW");
        std::u16string target;
        std::uint32_t first[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        Check(get(context.refnum, WideTarget(context, target), &first[0], &first[1], &first[2], &first[3]));
        bool present[4] = {true, true, true, true};
        bool unsure = false;
        for (std::uint32_t v : first) unsure = unsure || v == 0xFFFFFFFFu;
        if (unsure) {
            std::uint32_t second[4] = {0, 0, 0, 0};
            Check(get(context.refnum, WideTarget(context, target), &second[0], &second[1], &second[2], &second[3]));
            for (int i = 0; i < 4; ++i) present[i] = first[i] == second[i];
        }
        static const char* const Names[4] = {"basePeriod", "publishingPeriod", "priority", "powerupMode"};
        static const char* const Labels[4] = {"base period", "publishing period", "priority", "power-up mode"};
        Table table({"Setting", "Value"});
        for (int i = 0; i < 4; ++i) {
            // The priority is signed, carried in the same 32 bits.
            const std::int64_t value = i == 2 ? static_cast<std::int64_t>(static_cast<std::int32_t>(first[i]))
                                              : static_cast<std::int64_t>(first[i]);
            table.Row({Labels[i], present[i] ? std::to_string(value) : "(not set)"});
            if (present[i]) {
                report.json.Add(Names[i], value);
            } else {
                report.json.AddNull(Names[i]);
            }
        }
        report.text = table.Text();
    };
}

// ---- Forcing -------------------------------------------------------------------------------

Prepared PrepareForcing(const std::vector<std::string>& arguments) {
    Expect(arguments, 1, 1);
    if (arguments[0] != "on" && arguments[0] != "off")
        throw UsageError("expected on or off, not '" + arguments[0] + "'");
    const bool enable = arguments[0] == "on";
    return [enable](Context& context, Report& report) {
        auto enableForcing =
            context.library.Find<qv_status (*)(std::uint32_t, Target, std::int32_t)>("_EnableForcingW");
        std::u16string target;
        Check(enableForcing(context.refnum, WideTarget(context, target), enable ? 1 : 0));
        report.text = Done(context, enable ? "Forcing enabled" : "Forcing disabled");
        report.json.AddBool("enabled", enable);
    };
}

// The variable reference: a VAR that names no host ("\\host\path") is taken on the target.
std::u16string VariableReference(const Context& context, const std::string& variable) {
    if (variable.find("\\\\") != std::string::npos || context.target.empty()) return Utf16(variable);
    return Utf16("\\\\" + context.target + "\\" + variable);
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
        auto forceVariable =
            context.library.Find<qv_status (*)(std::uint32_t, Target, std::int32_t, const std::uintptr_t*)>(
                "_ForceVariableW");
        const HostValue host{value.data(), static_cast<std::uint32_t>(value.size())};
        const std::uintptr_t variant = reinterpret_cast<std::uintptr_t>(&host);
        const std::u16string reference = VariableReference(context, variable);
        Check(forceVariable(context.refnum, reinterpret_cast<Target>(reference.c_str()), force, &variant));
        const std::string hex = HexBytes(value.data(), static_cast<std::uint32_t>(value.size()));
        const std::string what =
            force == 1 ? "Variable " + variable + " forced to " + hex : "Variable " + variable + " released";
        report.text =
            context.refnum != 0 ? what + " (in transaction " + std::to_string(context.refnum) + ").\n" : what + ".\n";
        report.json.Add("variable", Utf8(reference)).AddBool("force", force == 1).Add("value", hex);
    };
}

Prepared PrepareForce(const std::vector<std::string>& arguments) { return PrepareForceVariable(1, arguments); }
Prepared PrepareUnforce(const std::vector<std::string>& arguments) { return PrepareForceVariable(0, arguments); }

// A command of one target argument and no output.
Prepared TargetOnly(const char* exportName, const char* what, const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 0);
    return [exportName, what](Context& context, Report& report) {
        auto call = context.library.Find<qv_status (*)(Target)>(exportName);
        std::u16string target;
        Check(call(WideTarget(context, target)));
        report.text = std::string(what) + " on " + context.target + ".\n";
    };
}

Prepared PrepareForcesClear(const std::vector<std::string>& arguments) {
    return TargetOnly("_ClearAllForcesW", "All forces released", arguments);
}

Prepared PreparePublish(const std::vector<std::string>& arguments) {
    return TargetOnly("_UpdateAutoPublishedVariablesW", "Published variables updated", arguments);
}

// ---- Faults --------------------------------------------------------------------------------

Prepared PrepareFaultsClear(const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 1);
    if (arguments.empty()) return TargetOnly("_ClearAllFaultsW", "All faults cleared", arguments);
    const std::int32_t code = ParseSigned(arguments[0], "CODE");
    return [code](Context& context, Report& report) {
        auto clear = context.library.Find<qv_status (*)(Target, std::int32_t)>("_ClearFaultW");
        std::u16string target;
        Check(clear(WideTarget(context, target), code));
        report.text = "Fault " + std::to_string(code) + " cleared on " + context.target + ".\n";
        report.json.Add("code", static_cast<std::int64_t>(code));
    };
}

std::string FaultJson(const ConfFault& f) {
    return JsonObject()
        .Add("code", static_cast<std::int64_t>(f.Code))
        .Add("level", static_cast<std::int64_t>(f.Level))
        .Add("failureThreshold", static_cast<std::int64_t>(f.FailureThreshold))
        .Add("sampleTime", static_cast<std::int64_t>(f.SampleTime))
        .Add("afterLevel", static_cast<std::int64_t>(f.AfterLevel))
        .Text();
}

Prepared PrepareFaultAdd(const std::vector<std::string>& arguments) {
    Expect(arguments, 5, 5);
    const ConfFault fault{ParseSigned(arguments[0], "CODE"), ParseSigned(arguments[1], "LEVEL"),
                          ParseUnsigned(arguments[2], "THRESHOLD"), ParseUnsigned(arguments[3], "SAMPLETIME"),
                          ParseSigned(arguments[4], "AFTERLEVEL")};
    return [fault](Context& context, Report& report) {
        auto add = context.library.Find<qv_status (*)(std::uint32_t, Target, void*)>("_AddOneConfigurableFaultW");
        std::u16string target;
        ConfFault record = fault;
        Check(add(context.refnum, WideTarget(context, target), &record));
        report.text = Done(context, "Fault configuration " + std::to_string(fault.Code) + " added");
        report.json.AddRaw("fault", FaultJson(fault));
    };
}

Prepared PrepareFaultRemove(const std::vector<std::string>& arguments) {
    Expect(arguments, 1, 1);
    const std::int32_t code = ParseSigned(arguments[0], "CODE");
    return [code](Context& context, Report& report) {
        auto remove =
            context.library.Find<qv_status (*)(std::uint32_t, Target, std::int32_t)>("_ClearOneConfigurableFaultW");
        std::u16string target;
        Check(remove(context.refnum, WideTarget(context, target), code));
        report.text = Done(context, "Fault configuration " + std::to_string(code) + " removed");
        report.json.Add("code", static_cast<std::int64_t>(code));
    };
}

std::uint32_t FaultCount(Context& context) {
    auto count =
        context.library.Find<qv_status (*)(std::uint32_t, Target, std::uint32_t*)>("_GetConfiguredFaultCountW");
    std::u16string target;
    std::uint32_t n = 0;
    Check(count(context.refnum, WideTarget(context, target), &n));
    return n;
}

Prepared PrepareFaultsCount(const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 0);
    return [](Context& context, Report& report) {
        const std::uint32_t n = FaultCount(context);
        report.text =
            std::to_string(n) + (n == 1 ? " configured fault" : " configured faults") + " on " + context.target + ".\n";
        report.json.Add("count", static_cast<std::int64_t>(n));
    };
}

Prepared PrepareFaultsList(const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 0);
    return [](Context& context, Report& report) {
        auto all =
            context.library.Find<qv_status (*)(std::uint32_t, Target, _ConfFaultArray**)>("_GetAllConfiguredFaultsW");
        // A block with room for the faults counted now; the list call fills what fits.
        const std::uint32_t room = FaultCount(context);
        std::vector<std::uint32_t> storage(1 + 5 * (room == 0 ? 1 : room), 0);
        auto* block = reinterpret_cast<_ConfFaultArray*>(storage.data());
        block->count = room;
        _ConfFaultArray* handle = block;
        std::u16string target;
        Check(all(context.refnum, WideTarget(context, target), &handle));
        Table table({"Code", "Level", "Threshold", "SampleTime", "AfterLevel"});
        std::vector<std::string> items;
        for (std::uint32_t i = 0; i < block->count && i < room; ++i) {
            const ConfFault& f = block->faults[i];
            table.Row({std::to_string(f.Code), std::to_string(f.Level), std::to_string(f.FailureThreshold),
                       std::to_string(f.SampleTime), std::to_string(f.AfterLevel)});
            items.push_back(FaultJson(f));
        }
        report.text = items.empty() ? "No configured faults on " + context.target + ".\n" : table.Text();
        report.json.AddRaw("faults", JsonArray(items));
    };
}

// ---- Passthrough ---------------------------------------------------------------------------

using SendFn = qv_status (*)(Target, IylAssembly*, std::int32_t);

Prepared PrepareSend(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest = arguments;
    const bool locked = !rest.empty() && rest[0] == "--locked";
    if (locked) rest.erase(rest.begin());
    Expect(rest, 2, 2);
    const std::int32_t command = ParseSigned(rest[0], "COMMAND");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(rest[1]);
    return [locked, command, bytes](Context& context, Report& report) {
        // The sends have no plain names: they take a C++ interface of the framework.
        auto send =
            context.library.Find<SendFn>(locked ? "_ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi"
                                                : "_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi");
        tq::pql::ComPtr<IylAssembly> assembly = CreatePassthroughAssembly(bytes);
        std::u16string target;
        Check(send(WideTarget(context, target), assembly.Get(), command));
        report.text = "Command " + std::to_string(command) + (locked ? " sent under the lock" : " sent") + " to " +
                      context.target + " (" + std::to_string(bytes.size()) + " bytes).\n";
        report.json.Add("commandNumber", static_cast<std::int64_t>(command))
            .AddBool("locked", locked)
            .Add("bytes", static_cast<std::int64_t>(bytes.size()));
    };
}

Prepared PrepareNothing(const std::vector<std::string>& arguments) {
    Expect(arguments, 0, 0);
    return [](Context&, Report&) {};
}

Prepared PrepareBatch(const std::vector<std::string>& arguments) {
    Expect(arguments, 1, 1);
    const std::string path = arguments[0];
    return [path](Context&, Report&) { (void)path; };
}

// ---- The table -----------------------------------------------------------------------------

#define FRAMEWORK "StatusFrameworkNotLoaded, StatusFrameworkIncomplete"
#define TARGET_STATUS "or a status reported by the target"

const std::vector<CommandSpec> Table_ = {
    {"mode set", "MODE", "Switch the scan engine to mode MODE (a number the engine defines).", "",
     FRAMEWORK
     ", StatusInvalidArgument, StatusAssemblyFailure, StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Plain, true, PrepareModeSet},
    {"period set", "PERIOD", "Set the scan engine's base period.", "In a batch transaction the change waits for apply.",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, "
               "StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PreparePeriodSet},
    {"properties", "", "Read the scan settings from the target's configuration.",
     "A setting that the configuration lacks shows as (not set), null in JSON.",
     FRAMEWORK ", StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, StatusTargetFailure, "
               "StatusNotOnTarget (nothing configured yet)",
     Kind::Transaction, true, PrepareProperties},
    {"forcing", "on|off", "Enable or disable forcing on the target.",
     "In a batch transaction the change waits for apply.",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusSerializeFailure, "
               "StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PrepareForcing},
    {"force", "VAR VALUE", "Force the I/O variable VAR to VALUE.",
     "VALUE is --int32 N, --uint32 N, --float F, --double D, --bool true|false or --hex BYTES (numbers\n"
     "little-endian, a bool one byte). VAR is \\\\host\\path, or a path taken on the target (on this\n"
     "machine without a target).",
     FRAMEWORK ", StatusInvalidArgument (malformed reference), StatusInvalidRefnum, StatusAssemblyFailure, "
               "StatusUnexpected, StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, false, PrepareForce},
    {"unforce", "VAR [VALUE]", "Release the I/O variable VAR (VALUE attached when given).",
     "VAR and VALUE as for force.",
     FRAMEWORK ", StatusInvalidArgument (malformed reference), StatusInvalidRefnum, StatusAssemblyFailure, "
               "StatusUnexpected, StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, false, PrepareUnforce},
    {"forces clear", "", "Release every forced variable on the target.", "",
     FRAMEWORK ", StatusInvalidArgument, StatusAssemblyFailure, StatusTargetFailure, " TARGET_STATUS, Kind::Plain, true,
     PrepareForcesClear},
    {"faults clear", "[CODE]", "Clear the faults present on the target, or only fault CODE.", "",
     FRAMEWORK
     ", StatusInvalidArgument, StatusAssemblyFailure, StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Plain, true, PrepareFaultsClear},
    {"fault add", "CODE LEVEL THRESHOLD SAMPLETIME AFTERLEVEL",
     "Add a fault configuration (replaces one of the same CODE).", "In a batch transaction the change waits for apply.",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, "
               "StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PrepareFaultAdd},
    {"fault remove", "CODE", "Remove the fault configuration CODE.",
     "In a batch transaction the change waits for apply.",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, "
               "StatusSerializeFailure, StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PrepareFaultRemove},
    {"faults count", "", "Count the fault configurations of the target.",
     "A target that holds no configuration yet has none.",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, "
               "StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PrepareFaultsCount},
    {"faults list", "", "List the fault configurations of the target.", "",
     FRAMEWORK ", StatusInvalidArgument, StatusInvalidRefnum, StatusAssemblyFailure, StatusParseFailure, "
               "StatusTargetFailure, " TARGET_STATUS,
     Kind::Transaction, true, PrepareFaultsList},
    {"publish", "", "Update the automatically published variables.", "",
     FRAMEWORK ", StatusInvalidArgument, StatusAssemblyFailure, StatusTargetFailure, " TARGET_STATUS, Kind::Plain, true,
     PreparePublish},
    {"send", "[--locked] COMMAND FILE", "Send an assembly of FILE's bytes with command COMMAND.",
     "--locked sends it under the target's lock. The assembly is built with the deployment framework\n"
     "that the registry names, as a host builds it.",
     FRAMEWORK ", StatusInvalidArgument, StatusAssemblyFailure, StatusTargetFailure, " TARGET_STATUS, Kind::Plain, true,
     PrepareSend},
    {"doc check", "FILE", "Say whether FILE parses as a CEConfig document.", "Exit code 1 when it does not.",
     "none (the library's reader runs in scanctl)", Kind::Plain, false, PrepareDocCheck},
    {"doc show", "FILE", "Show a CEConfig document's settings, variables and faults.", "",
     "none (the library's reader runs in scanctl)", Kind::Plain, false, PrepareDocShow},
    {"doc checksum", "FILE", "Print the checksum an assembly of the document carries.",
     "The checksum is taken over the document as the library writes it.", "none (the library's writer runs in scanctl)",
     Kind::Plain, false, PrepareDocChecksum},
    {"doc fetch", "FILE", "Write the target's configuration document to FILE.",
     "Fetched through the deployment framework that the registry names.",
     FRAMEWORK ", StatusTargetFailure, StatusNotOnTarget (nothing configured yet), " TARGET_STATUS, Kind::Plain, true,
     PrepareDocFetch},
    {"batch", "FILE", "Run the commands of FILE, one per line, in one process.",
     "'begin' opens a transaction on the target; the commands that take one go into it until 'apply'\n"
     "delivers or 'cancel' drops it. '#' starts a comment; double quotes group words. Every line is\n"
     "checked before the first runs; the first failure stops the file and cancels an open transaction.",
     "those of its commands, and of begin/apply/cancel", Kind::Batch, false, PrepareBatch},
    {"begin", "", "(batch files only) Open a transaction on the target.", "", "StatusAssemblyFailure", Kind::Begin,
     true, PrepareNothing},
    {"apply", "", "(batch files only) Deliver the open transaction and end it.", "",
     FRAMEWORK ", StatusInvalidRefnum, StatusUnexpected, StatusTargetFailure, " TARGET_STATUS, Kind::Apply, false,
     PrepareNothing},
    {"cancel", "", "(batch files only) Drop the open transaction.", "", "StatusInvalidRefnum", Kind::Cancel, false,
     PrepareNothing},
};

#undef FRAMEWORK
#undef TARGET_STATUS

std::size_t WordCount(const char* words) {
    std::size_t n = 1;
    for (const char* p = words; *p != '\0'; ++p) n += *p == ' ' ? 1 : 0;
    return n;
}

}  // namespace

const std::vector<CommandSpec>& Commands() { return Table_; }

const CommandSpec& FindCommand(const std::vector<std::string>& words, std::size_t& used) {
    const CommandSpec* best = nullptr;
    for (const CommandSpec& spec : Table_) {
        const std::size_t n = WordCount(spec.words);
        if (n > words.size() || (best != nullptr && n <= WordCount(best->words))) continue;
        std::string joined = words[0];
        for (std::size_t i = 1; i < n; ++i) joined += " " + words[i];
        if (joined == spec.words) best = &spec;
    }
    if (best == nullptr) {
        std::string shown = words.empty() ? std::string() : words[0];
        if (words.size() > 1) shown += " " + words[1];
        throw UsageError("unknown command '" + shown + "' (scanctl --help lists the commands)");
    }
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
        "Exit codes: 0 success, 1 the library returned a failure (stderr names the status and its\n"
        "code), 2 a usage error. 'scanctl COMMAND --help' tells more about a command.\n"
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

std::string CommandHelp(const CommandSpec& spec) {
    std::string text = std::string("usage: scanctl [--target NAME] [--json] ") + spec.words +
                       (*spec.arguments != '\0' ? " " : "") + spec.arguments + "\n\n" + spec.summary + "\n";
    if (*spec.details != '\0') text += std::string(spec.details) + "\n";
    if (spec.kind == Kind::Transaction) text += "Takes part in a batch file's transaction.\n";
    return text + "\nStatuses: StatusOk, " + spec.statuses + ".\n";
}

}  // namespace scanctl
