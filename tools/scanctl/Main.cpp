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
#include "ScanCtl.h"

namespace scanctl {

namespace {

struct Options {
    std::string target;
    std::string library;
    bool json = false;
    bool help = false;
    bool targetGiven = false;
    std::string trace;  // --trace FILE, or "stderr" for -v/--verbose
    std::vector<std::string> words;
};

std::string Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    if (n == 0 || n >= 1024) return {};
    return Utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n));
}

bool IsCommandOption(const std::string& word) {
    static const char* const Kept[] = {"--int32", "--uint32", "--float", "--double", "--bool", "--hex", "--locked"};
    for (const char* kept : Kept) {
        if (word == kept) return true;
    }
    return false;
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
            options.targetGiven = options.targetGiven || word == "--target";
        } else if (word == "--json") {
            options.json = true;
        } else if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word.size() > 2 && word[0] == '-' && word[1] == '-' && !IsCommandOption(word)) {
            throw UsageError("unknown option '" + word + "' (scanctl --help lists the options)");
        } else {
            options.words.push_back(word);
        }
    }
    if (!options.targetGiven) options.target = Environment(L"SCANCTL_TARGET");
    if (options.library.empty()) options.library = Environment(L"SCANCTL_LIBRARY");
    return options;
}

// The library's trace goes where --trace or -v says: the library reads QUORVEL_TRACE at its first
// export call, which comes after this. Without either option the environment's setting stands.
void SwitchTraceOn(const Options& options) {
    if (options.trace.empty()) return;
    const std::u16string destination = Utf16(options.trace);
    SetEnvironmentVariableW(L"QUORVEL_TRACE", reinterpret_cast<const wchar_t*>(destination.c_str()));
}

void PrintError(const std::string& where, const CommandSpec* spec, const std::string& message) {
    std::fprintf(stderr, "scanctl: %s%s%s\n", where.c_str(),
                 spec != nullptr ? (std::string(spec->words) + ": ").c_str() : "", message.c_str());
}

int Run(const std::vector<std::string>& arguments) {
    const CommandSpec* spec = nullptr;
    try {
        Options options = ParseOptions(arguments);
        SwitchTraceOn(options);
        if (options.words.empty()) {
            if (options.help) {
                std::fputs(GeneralHelp().c_str(), stdout);
                return ExitOk;
            }
            throw UsageError("missing command (scanctl --help lists the commands)");
        }
        std::size_t used = 0;
        spec = &FindCommand(options.words, used);
        if (options.help) {
            std::fputs(CommandHelp(*spec).c_str(), stdout);
            return ExitOk;
        }
        const std::vector<std::string> rest(options.words.begin() + static_cast<std::ptrdiff_t>(used),
                                            options.words.end());
        Library library(options.library);
        Context context{library, options.target, options.json, 0};
        if (spec->kind == Kind::Begin || spec->kind == Kind::Apply || spec->kind == Kind::Cancel) {
            throw UsageError("a transaction lives in one process: use it in a batch file (scanctl batch --help)");
        }
        if (spec->kind == Kind::Batch) {
            if (rest.size() != 1) throw UsageError(rest.empty() ? "missing argument FILE" : "unexpected argument");
            return RunBatch(context, rest[0]);
        }
        if (spec->needsTarget && context.target.empty()) {
            throw UsageError("no target: give --target NAME or set SCANCTL_TARGET");
        }
        const Prepared prepared = spec->prepare(rest);
        return RunPrepared(context, *spec, prepared, "");
    } catch (const UsageError& error) {
        PrintError("", spec, error.what());
        return ExitUsage;
    } catch (const std::exception& error) {
        PrintError("", spec, error.what());
        return ExitFailure;
    } catch (...) {
        PrintError("", spec, "unexpected failure");
        return ExitFailure;
    }
}

}  // namespace

int RunPrepared(Context& context, const CommandSpec& spec, const Prepared& prepared, const std::string& where) {
    JsonObject head;
    head.Add("command", spec.words);
    if (spec.needsTarget || !context.target.empty()) head.Add("target", context.target);
    if (context.refnum != 0 && spec.kind == Kind::Transaction) {
        head.Add("refnum", static_cast<std::int64_t>(context.refnum));
    }
    Report report;
    try {
        prepared(context, report);
    } catch (const StatusError& error) {
        PrintError(where, &spec, error.what());
        if (context.json) {
            head.Add("status", static_cast<std::int64_t>(error.Status())).Add("error", error.what());
            std::printf("%s\n", head.Text().c_str());
        }
        return ExitFailure;
    } catch (const UsageError& error) {
        PrintError(where, &spec, error.what());
        return ExitUsage;
    } catch (const std::exception& error) {
        PrintError(where, &spec, error.what());
        if (context.json) {
            head.AddNull("status").Add("error", error.what());
            std::printf("%s\n", head.Text().c_str());
        }
        return ExitFailure;
    }
    if (context.json) {
        head.Add("status", static_cast<std::int64_t>(0)).AddFields(report.json);
        std::printf("%s\n", head.Text().c_str());
    } else {
        std::fputs(report.text.c_str(), stdout);
    }
    std::fflush(stdout);
    return ExitOk;
}

}  // namespace scanctl

int wmain(int argc, wchar_t** argv) {
    // Lines end in a line feed alone, as scripts reading the JSON lines expect.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    try {
        for (int i = 1; i < argc; ++i) {
            arguments.push_back(scanctl::Utf8(reinterpret_cast<const char16_t*>(argv[i])));
        }
    } catch (...) {
        std::fputs("scanctl: cannot read the command line\n", stderr);
        return scanctl::ExitUsage;
    }
    return scanctl::Run(arguments);
}
