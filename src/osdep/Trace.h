// The library's opt-in trace: off unless the environment asks for it, and then one line per
// export call, per call into the deployment framework, the local engine and the host, and per
// step that turns a result into a status.
//
// QUORVEL_TRACE names where the lines go: a file (appended to, created when missing, open for
// reading and writing by others), "stderr" (the process's standard error handle) or "debugger"
// (OutputDebugStringW, one call per line). Each "%p" in a file name stands for the process id:
// each process then has a file of its own. A file without "%p" may be shared by several
// processes: their writes take turns through a lock of one byte (see Deliver).
// QUORVEL_TRACE_LEVEL says how much: 1 the exports and the steps of their failures, 2 (the
// default, and what any other value reads as) also the calls, 3 also the text of every
// document sent or read. The
// exports read both once, at the first export call of the module (Begin); before that, and
// when QUORVEL_TRACE is unset or empty, nothing is opened, written or allocated, and every test
// of a level is one relaxed load.
//
// A line: UTC time with microseconds, "[thread id]" ("[process id.thread id]" where several
// processes may write to the destination: a file without "%p", stderr, the debugger), "#call"
// (the export call it belongs to, 0 outside one), then its text. The first line a process
// writes names the level, the library's version and architecture, the host program and the
// process. The lines of an export call are kept in memory and written with
// one write when the outermost export of the thread ends (and earlier, in whole lines, when
// they pass 64 KiB); a line outside a call is written at once; the fatal path and the end of
// the process write what is kept. Lines never tear and the lines of one call keep their order.
// In one file the times of one process never go backwards: a line that waited for the end of
// its call behind lines written meanwhile by other threads shows the time of the last line
// written before it. Durations leave out the trace's own writes.
//
// A write never holds a call: the turn of a shared file is tried for a few milliseconds, and
// while it cannot be had (another handle locks the file) the lines are kept for a later write,
// up to 256 KiB, then dropped; the next line written says how many were dropped and why. A
// destination that cannot be opened or written is said once, in one line to the debugger output
// and to the standard error handle when the process has one (and it is not the destination).
// Lines are built on the stack and, when long, on the C heap; nothing here touches the COM task
// allocator.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep::trace {

enum class Level : int {
    Exports = 1,
    Calls = 2,
    Documents = 3,
};

namespace detail {
// -1 while the settings are unread, 0 when off, else the level.
constexpr int Unread = -1;
extern std::atomic<int> state;
int ReadSettings() noexcept;
}  // namespace detail

// Whether lines of `level` are written. Never reads the settings.
inline bool Enabled(Level level) noexcept {
    return detail::state.load(std::memory_order_relaxed) >= static_cast<int>(level);
}

// Enabled for the exports: the first call of the module reads the settings.
inline bool Begin(Level level) noexcept {
    const int state = detail::state.load(std::memory_order_relaxed);
    if (state >= static_cast<int>(level)) {
        return true;
    }
    return state == detail::Unread && detail::ReadSettings() >= static_cast<int>(level);
}

// Traces into `destination` ("stderr", "debugger" or a file path, "%p" in it the process id) at
// `level` (1 to 3; any other value is 2); what reading the settings does with them. A
// destination that cannot be opened or written leaves tracing off and says so: false.
bool Start(const WCHAR* destination, int level) noexcept;
// Tracing off and the destination closed, after one more try to write what is kept; the
// settings count as read.
void Stop() noexcept;

// A new export call's number (from 1).
std::uint32_t NewCall() noexcept;
// The export call running on this thread, 0 outside one.
std::uint32_t CurrentCall() noexcept;

// The current export call's deciding line (the one line that says where its status was
// born): Decide answers true for the call's first, and false once the call has one; outside a
// call always true. Decided: whether the current call has one.
bool Decide() noexcept;
bool Decided() noexcept;

// Makes `call` this thread's current export call for its lifetime, without a deciding line.
// The outermost scope of a thread keeps the lines written meanwhile and writes them at its end,
// in one write.
class CallScope : Noncopyable {
public:
    explicit CallScope(std::uint32_t call) noexcept;
    ~CallScope();

private:
    std::uintptr_t previous_;
    void* lines_ = nullptr;  // the kept lines, when this scope is the outermost
};

// Writes the lines this thread keeps, then one line with `text`: the process is about to end
// (the host binding's fatal message).
void WriteBeforeFatalEnd(const char* text) noexcept;

// The performance counter now, less the time this thread's call spent writing its trace, and
// the microseconds since an earlier reading.
std::int64_t Ticks() noexcept;
std::int64_t MicrosecondsSince(std::int64_t ticks) noexcept;

// One line, built piece by piece and written by Write. It starts with the time, the thread and
// the current call.
class Line : Noncopyable {
public:
    Line() noexcept;
    ~Line();

    Line& Text(const char* text) noexcept;
    Line& Text(const char* text, std::size_t length) noexcept;
    // The text in double quotes, as UTF-8, with quotes, backslashes and control characters
    // escaped (\", \\, \n, \r, \t, \xNN, \u{NNNN} for a lone surrogate); null as null.
    Line& Quoted(const wchar* text) noexcept;
    // The same for ANSI text (bytes of 0x80 and above as \xNN).
    Line& Quoted(const char* text) noexcept;
    Line& Decimal(std::int64_t value) noexcept;
    Line& Hex(std::uint32_t value) noexcept;  // 0x%08X
    // A result code: 0x%08X, and for a failure (the top bit set) that the system has a text for,
    // " (" the text ")": "0x80070005 (Access is denied)". A code of the framework or of a
    // target has none and stays as it is.
    Line& Code(std::uint32_t code) noexcept;
    // A Win32 error: "error N: " the system's text, or "error N" when the system has none.
    Line& SystemError(std::uint32_t error) noexcept;
    // `before`, then the system's text for a Win32 error or an HRESULT, on one line as UTF-8,
    // without its line end and final full stop; nothing at all when the system has none, then
    // false.
    bool SystemText(std::uint32_t code, const char* before) noexcept;
    // Registry form, braces and upper-case digits.
    Line& Guid(const GUID& value) noexcept;
    // The bytes in upper-case hexadecimal digits, in memory order.
    Line& Bytes(const void* bytes, std::size_t size) noexcept;
    // "name=" after ", " unless it is the first field of the line.
    Line& Field(const char* name) noexcept;
    // " [N us]" since `ticks`.
    Line& Duration(std::int64_t ticks) noexcept;

    void Write() noexcept;
    // The line, then the document's text, each of its lines indented by four spaces; bytes as
    // they are.
    void Write(const void* document, std::uint32_t size) noexcept;

private:
    bool Reserve(std::size_t more) noexcept;
    void Put(char c) noexcept;

    char inline_[512];
    char* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = sizeof inline_;
    bool failed_ = false;
    bool fields_ = false;
};

}  // namespace tq::pql::osdep::trace
