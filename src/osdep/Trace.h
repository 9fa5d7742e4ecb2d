// The library's opt-in trace: off unless the environment asks for it, and then one line per
// export call, per call into the deployment framework, the local engine and the host, and per
// step that turns a result into a status.
//
// QUORVEL_TRACE names where the lines go: a file (appended to, created when missing, shared for
// reading and writing so that several processes can trace into it), "stderr" (the process's
// standard error handle) or "debugger" (OutputDebugStringW, one call per line).
// QUORVEL_TRACE_LEVEL says how much: 1 the exports and the steps of their failures, 2 (the
// default, and what any other value reads as) also the calls, 3 also the text of every
// document sent or read. The exports read both once, at the first export call of the module
// (Begin); before that, and when QUORVEL_TRACE is unset or empty, nothing is opened, written or
// allocated, and every test of a level is one relaxed load.
//
// A line: UTC time with microseconds, "[thread id]", "#call" (the export call it belongs to, 0
// outside one), then its text. Each line is written whole by one write under one lock, straight
// to the destination (nothing is buffered in the process, so a crash keeps every line written).
// A line that cannot be built is dropped, and so is a write that fails. Lines are built on the
// stack and, when long, on the C heap; nothing here touches the COM task allocator.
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

// Traces into `destination` ("stderr", "debugger" or a file path) at `level` (1 to 3; any
// other value is 2); what reading the settings does with them. A destination that cannot be
// opened leaves tracing off and says so in one line to the debugger output: false.
bool Start(const WCHAR* destination, int level) noexcept;
// Tracing off and the destination closed; the settings count as read.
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
class CallScope : Noncopyable {
public:
    explicit CallScope(std::uint32_t call) noexcept;
    ~CallScope();

private:
    std::uintptr_t previous_;
};

// The performance counter now, and the microseconds since an earlier reading.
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
