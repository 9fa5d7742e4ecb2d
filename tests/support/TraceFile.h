// Test support: the library's trace (src/osdep/Trace.h) switched on for a test and read back.
//
//     ScopedVariable destination(L"QUORVEL_TRACE", path);   // before the library's first export
//     ... calls ...
//     const Trace trace = ReadTrace(path);
//     EXPECT_TRUE(trace.malformed.empty());
//     EXPECT_TRUE(UnpairedCalls(trace).empty());
//
// A line is "<UTC time> [thread] #call text", or "<UTC time> [process.thread] #call text" where
// several processes may write (a file without %p, stderr, the debugger); the lines of a
// document that follow a line (indented by four spaces) belong to it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qv::test {

// Sets an environment variable of the process for its lifetime (null: removes it), then puts
// the earlier value back.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t buffer[1024];
        const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
        had_ = length > 0 && length < 1024;
        if (had_) previous_.assign(buffer, length);
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? previous_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::wstring name_;
    std::wstring previous_;
    bool had_ = false;
};

struct TraceLine {
    std::string time;
    std::uint32_t process = 0;  // 0 when the line does not say
    std::uint32_t thread = 0;
    std::uint32_t call = 0;
    std::string text;      // after "#call "
    std::string document;  // the indented lines after it, without their indentation
};

struct Trace {
    std::vector<TraceLine> lines;
    std::vector<std::string> malformed;  // lines that are neither whole trace lines nor document lines
};

namespace trace_detail {

inline bool Digits(const std::string& s, std::size_t at, std::size_t count) {
    if (at + count > s.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// "YYYY-MM-DDThh:mm:ss.uuuuuuZ".
inline bool IsTime(const std::string& s) {
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.ddddddZ";
    if (s.size() != sizeof pattern - 1) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (pattern[i] == 'd' ? !Digits(s, i, 1) : s[i] != pattern[i]) return false;
    }
    return true;
}

// A decimal number at `at` up to `end` (exclusive), the position after it in `next`.
inline bool Number(const std::string& s, std::size_t at, char end, std::uint32_t& value, std::size_t& next) {
    const std::size_t stop = s.find(end, at);
    if (stop == std::string::npos || stop == at || !Digits(s, at, stop - at)) return false;
    value = static_cast<std::uint32_t>(std::strtoul(s.substr(at, stop - at).c_str(), nullptr, 10));
    next = stop + 1;
    return true;
}

inline bool ParseLine(const std::string& s, TraceLine& line) {
    std::size_t at = 0;
    if (s.size() < 28 || !IsTime(s.substr(0, 27)) || s.compare(27, 2, " [") != 0) return false;
    line.time = s.substr(0, 27);
    const std::size_t close = s.find(']', 29);
    const std::size_t dot = s.find('.', 29);
    if (dot < close) {
        if (!Number(s, 29, '.', line.process, at) || !Number(s, at, ']', line.thread, at)) return false;
    } else if (!Number(s, 29, ']', line.thread, at)) {
        return false;
    }
    if (s.compare(at, 2, " #") != 0) return false;
    if (!Number(s, at + 2, ' ', line.call, at)) return false;
    line.text = s.substr(at);
    return true;
}

}  // namespace trace_detail

inline Trace ParseTrace(const std::string& text) {
    Trace trace;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // A last line without its line feed is not whole.
        const bool whole = end != std::string::npos;
        const std::string line = text.substr(begin, whole ? end - begin : std::string::npos);
        begin = whole ? end + 1 : text.size();
        TraceLine parsed;
        if (whole && line.compare(0, 4, "    ") == 0 && !trace.lines.empty()) {
            trace.lines.back().document += line.substr(4) + "\n";
        } else if (whole && trace_detail::ParseLine(line, parsed)) {
            trace.lines.push_back(parsed);
        } else {
            trace.malformed.push_back(line);
        }
    }
    return trace;
}

inline std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline Trace ReadTrace(const std::string& path) { return ParseTrace(ReadFileText(path)); }

// Problems with the pairing of export calls: each entry ("> Name(") has exactly one exit ("< Name")
// of the same process, thread, call number and name after it, each exit an entry, and every line
// of a call number lies between its entry and exit. (Call numbers count per process; a file of
// one process has lines without the process id.)
inline std::vector<std::string> UnpairedCalls(const Trace& trace) {
    std::vector<std::string> problems;
    using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    std::map<Key, std::string> open;
    std::map<Key, bool> closed;
    for (const TraceLine& line : trace.lines) {
        const Key key{line.process, line.thread, line.call};
        const std::string name = line.text.substr(2, line.text.find_first_of("( ", 2) - 2);
        if (line.text.compare(0, 2, "> ") == 0) {
            if (open.count(key) != 0 || closed.count(key) != 0) problems.push_back("entered again: " + line.text);
            open[key] = name;
        } else if (line.text.compare(0, 2, "< ") == 0) {
            if (open.count(key) == 0 || open[key] != name) problems.push_back("exit without entry: " + line.text);
            open.erase(key);
            closed[key] = true;
        } else if (line.call != 0 && open.count(key) == 0) {
            problems.push_back("outside its call: " + line.text);
        }
    }
    for (const auto& entry : open)
        problems.push_back("no exit: #" + std::to_string(std::get<2>(entry.first)) + " " + entry.second);
    return problems;
}

// The lines of the calls into the framework: "  Name(" where Name is an entry point or
// "Interface.Operation" of the framework.
inline std::vector<const TraceLine*> FrameworkCallLines(const Trace& trace) {
    std::vector<const TraceLine*> calls;
    for (const TraceLine& line : trace.lines) {
        if (line.text.compare(0, 2, "  ") != 0 || line.text.compare(0, 4, "  ! ") == 0) continue;
        const std::string name = line.text.substr(2, line.text.find('(') - 2);
        if (name.compare(0, 6, "Create") == 0 || name.compare(0, 11, "IylAssembly") == 0 ||
            name.compare(0, 8, "Assembly") == 0) {
            calls.push_back(&line);
        }
    }
    return calls;
}

inline std::string CallName(const TraceLine& line) { return line.text.substr(2, line.text.find('(') - 2); }

inline std::string Utf8Of(const wchar_t* text, int length) {
    std::string bytes(static_cast<std::size_t>(length) * 3 + 1, '\0');
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, length, &bytes[0], static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return bytes;
}

// The system's text for a Win32 error or an HRESULT, asked of the system now, as the trace
// quotes it: without its line end and final full stop; an HRESULT of a Win32 error that has no
// text of its own reads as that error. Empty when the system has none.
inline std::string SystemText(DWORD code) {
    wchar_t text[512];
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length = FormatMessageW(flags, nullptr, code, 0, text, 512, nullptr);
    if (length == 0 && (code & 0xFFFF0000u) == 0x80070000u) {
        length = FormatMessageW(flags, nullptr, code & 0xFFFF, 0, text, 512, nullptr);
    }
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ')) --length;
    if (length > 0 && text[length - 1] == L'.') --length;
    return Utf8Of(text, static_cast<int>(length));
}

// A result code as the trace shows it: "0x80070005 (<the system's text>)", a code without a
// text and a success as the hexadecimal digits alone.
inline std::string CodeText(std::uint32_t code) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "0x%08X", static_cast<unsigned>(code));
    const std::string text = (code & 0x80000000u) != 0 ? SystemText(code) : std::string();
    return text.empty() ? std::string(digits) : std::string(digits) + " (" + text + ")";
}

#ifdef QV_EXPECTED_VERSION
// The first line of a process's trace: "trace on: level L, quorvel VERSION ARCH, host "PATH",
// process ID"; by default that of this process.
inline std::string StartLine(int level, std::wstring program = {}, DWORD process = GetCurrentProcessId()) {
    if (program.empty()) {
        wchar_t path[MAX_PATH + 1];
        program.assign(path, GetModuleFileNameW(nullptr, path, MAX_PATH + 1));
    }
    std::string quoted;
    for (char c : Utf8Of(program.c_str(), static_cast<int>(program.size()))) {
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return "trace on: level " + std::to_string(level) + ", quorvel " QV_EXPECTED_VERSION +
           (sizeof(void*) == 8 ? " x64" : " x86") + ", host \"" + quoted + "\", process " + std::to_string(process);
}
#endif

}  // namespace qv::test
