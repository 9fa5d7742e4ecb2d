// scanctl's entry: global options, one command, its report and exit code.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "Commands.h"
#include "Fleet.h"
#include "Modules.h"
#include "ScanCtl.h"

namespace scanctl {

namespace {

// What ParseOptions gathers. targetGiven and fleetGiven record that an option was typed, which its
// value cannot tell: `--target ""` still keeps SCANCTL_TARGET out.
struct Options {
    std::string target;
    std::string library;
    bool json = false;
    bool help = false;
    bool version = false;
    bool targetGiven = false;
    FleetOptions fleet;  // plan and apply: every --target, --targets, --parallel, --stop-on-error
    bool fleetGiven = false;
    std::string trace;  // --trace FILE, or "stderr" for -v/--verbose
    std::vector<std::string> words;
};

// Unset, empty and too long all come back as empty: the longest value accepted has 1023
// characters, and a longer one is dropped whole rather than cut short.
std::string Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    if (n == 0 || n >= 1024) return {};
    return Utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n));
}

// Words that begin with two dashes but belong to single commands. ParseOptions refuses any other
// unknown `--` word, so a new command option has to be listed here before a command can see it.
bool IsCommandOption(const std::string& word) {
    static const char* const Kept[] = {"--int32", "--uint32", "--float",  "--double",
                                       "--bool",  "--hex",    "--locked", "--strict"};
    for (const char* kept : Kept) {
        if (word == kept) return true;
    }
    return false;
}

// Sets the matching flag as a side effect, which is why its branch in ParseOptions has an empty
// body. For another word it returns false and leaves the options alone.
bool IsSwitch(Options& options, const std::string& word) {
    bool* flag = word == "--json"                      ? &options.json
                 : word == "--help" || word == "-h"    ? &options.help
                 : word == "--version" || word == "-V" ? &options.version
                                                       : nullptr;
    if (flag != nullptr) *flag = true;
    return flag != nullptr;
}

// The locale as this process sees it: its code page and, under Wine, the Unix locale settings
// from which the command line was converted.
std::string LocaleText() {
    std::string text = "code page " + std::to_string(GetACP());
    for (const wchar_t* name : {L"LC_ALL", L"LC_CTYPE", L"LANG"}) {
        const std::string value = Environment(name);
        if (value.empty()) continue;
        text += ", " + Utf8(std::u16string(reinterpret_cast<const char16_t*>(name))) + "=" + value;
        break;
    }
    return text;
}

// A name of the command line that holds U+FFFD or '?' lost a character on its way here: the
// system puts them where the locale could not map one, and no target or file is named so (the
// '?' of a path's "\\?\" prefix aside).
void CheckMapped(const std::string& text, const char* what) {
    const std::size_t start = text.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
    if (text.find("\xEF\xBF\xBD") == std::string::npos && text.find('?', start) == std::string::npos) return;
    throw UsageError("the " + std::string(what) + " '" + Printable(text) +
                     "' holds U+FFFD or '?', which stand where the locale (" + LocaleText() +
                     ") could not map a character of the command line; no target or file is named so: run scanctl "
                     "under a UTF-8 locale (under Wine: export LC_ALL=C.UTF-8)");
}

// Global options may stand anywhere; the other words name the command and its arguments.
Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--trace") {
            if (i + 1 >= arguments.size()) throw UsageError(word + " needs a value");
            options.trace = arguments[++i];
        } else if (word == "-v" || word == "--verbose") {
            if (options.trace.empty()) options.trace = "stderr";
        } else if (word == "--target" || word == "--library") {
            if (i + 1 >= arguments.size()) throw UsageError(word + " needs a value");
            (word == "--target" ? options.target : options.library) = arguments[++i];
            if (word == "--target") options.fleet.targets.push_back(options.target);
            options.targetGiven = options.targetGiven || word == "--target";
        } else if (word == "--targets" || word == "--parallel") {
            if (i + 1 >= arguments.size()) throw UsageError(word + " needs a value");
            (word == "--targets" ? options.fleet.targetsFile : options.fleet.parallel) = arguments[++i];
            options.fleetGiven = true;
        } else if (word == "--backup" || word == "--ignore") {
            if (i + 1 >= arguments.size()) throw UsageError(word + " needs a value");
            if (word == "--backup") {
                options.fleet.backup = arguments[++i];
            } else {
                options.fleet.ignored.push_back(arguments[++i]);
            }
            options.fleetGiven = true;
        } else if (word == "--stop-on-error" || word == "--lenient" || word == "--no-backup") {
            bool& flag = word == "--stop-on-error" ? options.fleet.stopOnError
                         : word == "--lenient"     ? options.fleet.lenient
                                                   : options.fleet.noBackup;
            flag = options.fleetGiven = true;
        } else if (IsSwitch(options, word)) {
        } else if (word.size() > 2 && word[0] == '-' && word[1] == '-' && !IsCommandOption(word)) {
            throw UsageError("unknown option '" + word + "' (scanctl --help lists the options)");
        } else {
            options.words.push_back(word);
        }
    }
    for (const std::string& target : options.fleet.targets) CheckMapped(target, "target name");
    if (!options.fleet.targetsFile.empty()) CheckMapped(options.fleet.targetsFile, "file name");
    if (!options.fleet.backup.empty()) CheckMapped(options.fleet.backup, "folder name");
    if (!options.library.empty()) CheckMapped(options.library, "file name");
    if (!options.trace.empty() && options.trace != "stderr") CheckMapped(options.trace, "file name");
    if (!options.targetGiven) options.target = Environment(L"SCANCTL_TARGET");
    if (options.fleet.targets.empty() && options.fleet.targetsFile.empty() && !options.target.empty()) {
        options.fleet.targets.push_back(options.target);
    }
    options.fleet.json = options.json;
    if (options.library.empty()) options.library = Environment(L"SCANCTL_LIBRARY");
    return options;
}

// The destination as the library names it: each "%p" the process id (the library's process
// is this one).
std::wstring ExpandedTraceName(const std::string& trace) {
    const std::u16string name = Utf16(trace);
    std::wstring expanded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'%' && i + 1 < name.size() && name[i + 1] == u'p') {
            expanded += std::to_wstring(GetCurrentProcessId());
            ++i;
        } else {
            expanded += static_cast<wchar_t>(name[i]);
        }
    }
    return expanded;
}

// A trace that cannot be written is a usage error, said before any output: a file that does
// not open (a folder, a missing folder) or opens but takes no bytes, or no standard error for
// -v. The file is opened as the library opens it; a write of no bytes shows whether it takes any.
void CheckTraceDestination(const std::string& trace) {
    if (trace == "stderr") {
        const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            throw UsageError("-v writes the trace to standard error, and this process has none");
        }
        return;
    }
    const std::wstring name = ExpandedTraceName(trace);
    const HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char* failed = nullptr;
    DWORD error = 0;
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE) {
        failed = "opened";
        error = GetLastError();
    } else if (!WriteFile(file, "", 0, &written, nullptr)) {
        failed = "written";
        error = GetLastError();
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (failed != nullptr) {
        throw UsageError("the trace file '" + Printable(Narrow(name)) + "' cannot be " + failed + " (" +
                         SystemError(error) + ")");
    }
}

// The library's trace goes where --trace or -v says: the library reads QUORVEL_TRACE at its first
// export call, which comes after this. Without either option the environment's setting stands.
void SwitchTraceOn(const Options& options) {
    if (options.trace.empty()) return;
    CheckTraceDestination(options.trace);
    const std::u16string destination = Utf16(options.trace);
    SetEnvironmentVariableW(L"QUORVEL_TRACE", reinterpret_cast<const wchar_t*>(destination.c_str()));
}

// The whole line goes through Printable, so a control character in an argument or a path is shown
// as an escape and the error stays on one line.
void PrintError(const std::string& where, const std::string& typed, const std::string& message) {
    const std::string line = where + (typed.empty() ? "" : typed + ": ") + message;
    std::fprintf(stderr, "scanctl: %s\n", Printable(line).c_str());
}

// The architecture scanctl was built for, in the release's names.
constexpr const char* OwnArchitecture = sizeof(void*) == 8 ? "x64" : "x86";

// scanctl's version and the loaded library's, each with its architecture.
int PrintVersion(Library& library) {
    std::printf("scanctl %s %s\n", SCANCTL_VERSION, OwnArchitecture);
    try {
        const std::string version = library.Version();
        std::printf("quorvel.dll %s %s (%s)\n", version.c_str(), library.Architecture().c_str(),
                    Printable(library.LoadedPath()).c_str());
    } catch (const std::exception& error) {
        PrintError("", "", error.what());
        return ExitFailure;
    }
    return ExitOk;
}

// Help for what the words name: one command, the commands of a first word ("doc"), or all.
int PrintHelp(const std::vector<std::string>& words) {
    if (words.empty()) {
        std::fputs(GeneralHelp().c_str(), stdout);
        return ExitOk;
    }
    std::size_t used = 0;
    try {
        std::fputs(CommandHelp(FindCommand(words, used)).c_str(), stdout);
        return ExitOk;
    } catch (const UsageError&) {
        const std::string group = GroupHelp(words[0]);
        // Neither a command nor a group: the UsageError caught above goes on to Run, which reports
        // it.
        if (group.empty()) throw;
        std::fputs(group.c_str(), stdout);
        return ExitOk;
    }
}

// The first word of commands of two words, given alone ("scanctl mode"): their usage, as a usage
// error.
int ReportGroupUsage(const Options& options) {
    const std::string help = options.words.size() == 1 ? GroupHelp(options.words[0]) : std::string();
    if (help.empty()) return -1;
    std::fputs(help.c_str(), stderr);
    return ReportUsageError(options.json, "", options.words[0],
                            "'" + options.words[0] + "' is the first word of a command (usage above)");
}

// The command, checked and run (a batch file runs its lines).
int RunCommand(const Options& options, std::string& typed) {
    std::size_t used = 0;
    if (options.words.size() == 1) {
        const int code = ReportGroupUsage(options);
        if (code >= 0) return code;
    }
    const CommandSpec& spec = FindCommand(options.words, used);
    const std::vector<std::string> rest(options.words.begin() + static_cast<std::ptrdiff_t>(used), options.words.end());
    typed = TypedName(spec, rest);
    if (std::string(spec.arguments).find("FILE") != std::string::npos) {
        for (const std::string& word : rest) {
            if (word.compare(0, 2, "--") != 0) CheckMapped(word, "file name");
        }
    }
    Library library(options.library);
    const bool fleet = spec.kind == Kind::Plan || (spec.kind == Kind::Apply && !rest.empty());
    if (fleet) return (spec.kind == Kind::Plan ? RunPlan : RunApply)(library, options.fleet, rest);
    if (options.fleetGiven) {
        throw UsageError(
            "--targets, --parallel, --stop-on-error, --lenient, --ignore, --backup and --no-backup belong to plan and "
            "apply");
    }
    Context context{library, options.target, options.json, 0};
    if (spec.kind == Kind::Begin || spec.kind == Kind::Apply || spec.kind == Kind::Cancel) {
        throw UsageError("a transaction lives in one process: use it in a batch file (scanctl batch --help)");
    }
    if (spec.kind == Kind::Batch) {
        if (rest.size() != 1) throw UsageError(rest.empty() ? "missing argument FILE" : "unexpected argument");
        return RunBatch(context, rest[0]);
    }
    if (spec.needsTarget && context.target.empty()) {
        throw UsageError("no target: give --target NAME or set SCANCTL_TARGET");
    }
    const Prepared prepared = spec.prepare(rest);
    return RunPrepared(context, spec, prepared, Invocation{typed, "", 0});
}

// Looks at the raw arguments because ParseOptions may be what failed, and then there are no
// Options to ask.
bool WantsJson(const std::vector<std::string>& arguments) {
    for (const std::string& word : arguments) {
        if (word == "--json") return true;
    }
    return false;
}

// Order matters: the trace is set before any Library can load, --version wins over --help, and
// --help comes before the check for a missing command. `typed` is declared outside the try block
// so that the handlers can read it; it is empty until RunCommand has found the command.
int Run(const std::vector<std::string>& arguments) {
    std::string typed;
    try {
        const Options options = ParseOptions(arguments);
        SwitchTraceOn(options);
        if (options.version) {
            Library library(options.library);
            return PrintVersion(library);
        }
        if (options.help) return PrintHelp(options.words);
        if (options.words.empty()) throw UsageError("missing command (scanctl --help lists the commands)");
        return RunCommand(options, typed);
    } catch (const UsageError& error) {
        return ReportUsageError(WantsJson(arguments), "", typed, error.what());
    } catch (const std::exception& error) {
        PrintError("", typed, error.what());
        return ExitFailure;
    } catch (...) {
        PrintError("", typed, "unexpected failure");
        return ExitFailure;
    }
}

// ---- Reports -----------------------------------------------------------------------------------

JsonObject Head(const Context& context, const CommandSpec& spec, const Invocation& invocation) {
    // The leading fields, shared by success and failure. The refnum appears only for commands of
    // the Transaction kind while a transaction is open; 0 means that none is.
    JsonObject head;
    head.Add("command", invocation.typed);
    if (spec.needsTarget || !context.target.empty()) head.Add("target", context.target);
    if (context.refnum != 0 && spec.kind == Kind::Transaction) {
        head.Add("refnum", static_cast<std::int64_t>(context.refnum));
    }
    return head;
}

// A failure of the library or of the tool: the line, a hint where one helps, and the object.
int ReportFailure(const Context& context, JsonObject head, const Invocation& invocation, const std::exception& error,
                  const qv_status* status) {
    // A null `status` means that the failure came from the tool and not from the library: there is
    // then no hint, and the object carries a null status. `head` is a copy, so the caller's stays
    // as it was.
    PrintError(invocation.where, invocation.typed, error.what());
    const std::string hint = status != nullptr ? StatusHint(context, *status) : std::string();
    if (!hint.empty()) PrintError("", "hint", hint);
    if (context.json) {
        if (status != nullptr) {
            head.Add("status", static_cast<std::int64_t>(*status));
        } else {
            head.AddNull("status");
        }
        head.Add("error", Printable(error.what()));
        // An exception type can bring its own fields for the object by deriving from DetailedError
        // as well.
        if (const auto* detailed = dynamic_cast<const DetailedError*>(&error)) head.AddFields(detailed->Fields());
        if (!hint.empty()) head.Add("hint", Printable(hint));
        std::printf("%s\n", head.Text().c_str());
    }
    return ExitFailure;
}

// "Done on plc1." becomes "Done on plc1 (at once, not in transaction 1)." for a command that
// takes no refnum inside a batch file's transaction.
std::string MarkAtOnce(std::string text, std::uint32_t refnum) {
    const std::string note = " (at once, not in transaction " + std::to_string(refnum) + ")";
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0) {
        return text.insert(text.size() - 2, note);
    }
    // Text that does not end in a full stop and line feed, such as a table, gets the note on a
    // line of its own; substr(1) drops the note's leading blank.
    return text + note.substr(1) + "\n";
}

}  // namespace

// The message goes to stderr and the object to stdout, so a script reading JSON gets an answer for
// a usage error too. The command is null when the error came before one was recognised.
int ReportUsageError(bool json, const std::string& where, const std::string& typed, const std::string& message) {
    PrintError(where, typed, message);
    if (json) {
        JsonObject object;
        if (typed.empty()) {
            object.AddNull("command");
        } else {
            object.Add("command", typed);
        }
        std::printf("%s\n", object.Add("error", Printable(message)).Text().c_str());
    }
    return ExitUsage;
}

// The report is printed only after the prepared call returns; if it throws, whatever the report
// holds is dropped and the error is reported instead.
int RunPrepared(Context& context, const CommandSpec& spec, const Prepared& prepared, const Invocation& invocation) {
    JsonObject head = Head(context, spec, invocation);
    Report report;
    try {
        prepared(context, report);
    } catch (const StatusError& error) {
        const qv_status status = error.Status();
        return ReportFailure(context, head, invocation, error, &status);
    } catch (const UsageError& error) {
        return ReportUsageError(context.json, invocation.where, invocation.typed, error.what());
    } catch (const std::exception& error) {
        return ReportFailure(context, head, invocation, error, nullptr);
    }
    // Not 0 when a batch line ran outside the open transaction; the value is that transaction's
    // refnum. Text and object are both marked, as only one of them is printed.
    if (invocation.outsideTransaction != 0) {
        report.text = MarkAtOnce(report.text, invocation.outsideTransaction);
        report.json.AddBool("atOnce", true);
    }
    if (context.json) {
        // A document's check that found something is no status of the library.
        if (report.exitCode == ExitOk) {
            head.Add("status", static_cast<std::int64_t>(0));
        } else {
            head.AddNull("status");
        }
        head.AddFields(report.json);
        std::printf("%s\n", head.Text().c_str());
    } else {
        std::fputs(report.text.c_str(), stdout);
    }
    // This can be a failure without any exception, when a command reports findings.
    return report.exitCode;
}

}  // namespace scanctl

namespace {

// Output that could not be written (a full disk, a closed pipe) must not pass for success, nor
// for differences found: only a usage error keeps its own code.
int CheckedExit(int code) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("scanctl: standard output could not be written: output was lost\n", stderr);
        return code == scanctl::ExitUsage ? code : scanctl::ExitFailure;
    }
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in a line feed alone, as scripts reading the JSON lines expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    try {
        // Starts at 1 to leave out the program's name. The conversion to UTF-8 happens before Run,
        // so its exceptions need the handler below.
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(scanctl::Utf8(reinterpret_cast<const char16_t*>(argv[i])));
        }
    } catch (...) {
        std::fputs("scanctl: cannot read the command line\n", stderr);
        return scanctl::ExitUsage;
    }
    return CheckedExit(scanctl::Run(arguments));
}
