// The commands of scanctl: one per operation of the library, the document commands and the
// transaction lines of a batch file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Host.h"
#include "Library.h"
#include "Output.h"
#include "ScanCtl.h"
#include "quorvel.h"

namespace scanctl {

struct Context {
    Library& library;
    std::string target;  // UTF-8; empty when none was given
    bool json = false;
    std::uint32_t refnum = 0;  // the open transaction of a batch file, or 0
};

// What a command reports: a message or table for people, fields for scripts.
struct Report {
    std::string text;
    JsonObject json;
    int exitCode = ExitOk;  // doc check --strict: ExitFailure when it found something
};

// A failure of the tool with fields for its JSON object (a document's file and the reason).
class DetailedError : public ToolError {
public:
    DetailedError(const std::string& message, JsonObject fields) : ToolError(message), fields_(std::move(fields)) {}
    const JsonObject& Fields() const { return fields_; }

private:
    JsonObject fields_;
};

// A command whose arguments have been checked, ready to run; throws StatusError when the
// library fails, ToolError when the tool cannot do its work.
using Prepared = std::function<void(Context&, Report&)>;

enum class Kind {
    Plain,        // runs at once
    Transaction,  // takes the refnum of an open transaction
    Begin,        // begin, apply, cancel: lines of a batch file
    Apply,
    Cancel,
    Batch,
    Plan,  // plan FILE; apply FILE is the Apply row given a file
};

// A status that a command can end with, and what it means there when that needs saying.
struct ListedStatus {
    ListedStatus(qv_status code, const char* text = nullptr) : status(code), note(text) {}
    qv_status status;
    const char* note;  // "malformed reference", or null
};

// The statuses that a command can end with besides StatusOk, then a remark such as "or a status
// reported by the target" (or "" for none). Help prints them by the names of the header's table.
struct StatusList {
    std::vector<ListedStatus> named;
    const char* remark;
};

struct CommandSpec {
    const char* words;      // "faults clear"
    const char* arguments;  // "[CODE]"
    const char* summary;
    const char* details;  // further lines of help, or ""
    StatusList statuses;  // the statuses it can end with
    Kind kind;
    bool needsTarget;
    Prepared (*prepare)(const std::vector<std::string>& arguments);
};

const std::vector<CommandSpec>& Commands();
// The command named by the first words of `words`; `used` receives how many words named it.
// Throws UsageError for an unknown command.
const CommandSpec& FindCommand(const std::vector<std::string>& words, std::size_t& used);

std::string GeneralHelp();
std::string CommandHelp(const CommandSpec& spec);

// Document commands (Documents.cpp).
Prepared PrepareDocCheck(const std::vector<std::string>& arguments);
Prepared PrepareDocShow(const std::vector<std::string>& arguments);
Prepared PrepareDocChecksum(const std::vector<std::string>& arguments);
Prepared PrepareDocFetch(const std::vector<std::string>& arguments);
// The document in the file's bytes, with the reader's findings; DetailedError, with the reason,
// when the reader refuses it.
DocumentCheck ReadDocument(const std::string& path, const std::vector<std::uint8_t>& bytes, Document& document);

// Writes `bytes` to the file at `path`, replacing it; a file that cannot be made or written
// whole is a UsageError.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

using tq::quorvel::host::VariableOnTarget;

// Batch files (Batch.cpp): runs the file's lines in this process.
int RunBatch(Context& context, const std::string& path);

// How a command was given: its name as typed ("forcing on"), where it stands ("file:3: " in a
// batch file, else empty), and whether it runs at once inside a batch file's open transaction.
struct Invocation {
    std::string typed;
    std::string where;
    std::uint32_t outsideTransaction = 0;  // the open transaction it is not part of, or 0
};

// The command's name as a person types it: its words, and for forcing the on or off after them.
std::string TypedName(const CommandSpec& spec, const std::vector<std::string>& arguments);
// Help for the commands whose first word is `word` ("doc"); empty when there are none.
std::string GroupHelp(const std::string& word);

// Runs one prepared command and prints its report, or its failure (stderr, one line and a hint
// where one helps). Answers the exit code.
int RunPrepared(Context& context, const CommandSpec& spec, const Prepared& prepared, const Invocation& invocation);

// Prints a usage error: one line on stderr, and with --json an object on stdout. Answers
// ExitUsage.
int ReportUsageError(bool json, const std::string& where, const std::string& typed, const std::string& message);

// Statuses.cpp: a line that says what to do about a status of this context, or empty; and the
// note for a target that holds no configuration yet.
std::string StatusHint(const Context& context, qv_status status);
std::string StatusHintFor(const std::string& target, qv_status status);
std::string NoConfigurationNote(const std::string& target);

}  // namespace scanctl
