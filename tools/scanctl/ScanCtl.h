// scanctl: a host program that drives one controller from a shell through the exports of
// quorvel.dll, and its own process's part through the host library (quorvel_host.h, Host.h);
// of the project it includes those two headers alone. Declarations shared by its parts:
//   errors and exit codes            (here)
//   text and number parsing          Values.cpp
//   the library and its exports      Library.cpp
//   output: tables and JSON          Output.cpp
//   the commands                     Commands.cpp (table, dispatch), Documents.cpp (doc ...)
//   batch files                      Batch.cpp
//   the host run-time functions      HostRuntime.cpp
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel.h"

namespace scanctl {

// Exit codes.
constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;  // the library returned a failure, or the tool could not do its work
constexpr int ExitUsage = 2;    // bad input: unknown command, malformed number, missing file, ...

// Bad input; the message is one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure that is not the library's status (no library, a missing export, a document that
// does not parse, a file that cannot be written).
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-zero status returned by the library or reported by the framework.
class StatusError : public std::runtime_error {
public:
    explicit StatusError(qv_status status);
    qv_status Status() const { return status_; }

private:
    qv_status status_;
};

// ---- Values.cpp ------------------------------------------------------------------------------

std::u16string Utf16(const std::string& utf8);
std::string Utf8(const std::u16string& text);
// Strict decimal numbers (an optional sign for signed ones); `what` names the argument in the
// error.
std::uint32_t ParseUnsigned(const std::string& text, const char* what);
std::int32_t ParseSigned(const std::string& text, const char* what);
// The bytes of a value given as "--int32 N", "--uint32 N", "--float F", "--double D",
// "--bool true|false" or "--hex BYTES" (numbers in the controller's byte order, little-endian;
// a bool is one byte, 1 or 0).
std::vector<std::uint8_t> ParseValue(const std::string& kind, const std::string& text);
// Splits a line into words: white space separates, double quotes group, '#' outside quotes
// starts a comment.
std::vector<std::string> SplitWords(const std::string& line);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// The lines of a text file's bytes, split at line feeds (a carriage return stays on its line); a
// UTF-8 byte-order mark at the start (as some editors write one) is not part of the first line.
std::vector<std::string> TextLines(const std::vector<std::uint8_t>& bytes);
std::string StatusName(qv_status status);  // "StatusTargetFailure (-66305)"
// The status's name in the header's table ("StatusTargetFailure"), or null for another value.
const char* KnownStatusName(qv_status status);

}  // namespace scanctl
