// The trace's parts, in order: the writer (destination, lock, what is said about a destination,
// delivery with the file's turn, kept and dropped lines), the blocks that keep a call's lines,
// the settings, call numbers and the clock, the line builder.
#include "osdep/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <new>

#include "foundation/HostBinding.h"
#include "foundation/ProcessEnd.h"
#include "osdep/UniqueHandle.h"

namespace tq::pql::osdep::trace {

namespace detail {
// Unread until the settings are read, then 0 for off or the level 1 to 3. Start stores the level
// with release order once the writer is set up, so a thread that loads it with acquire order also
// sees the writer's fields.
std::atomic<int> state{Unread};
}  // namespace detail

namespace {

enum class Sink { None, File, Stderr, Debugger };

// The lines of one export call (or of one line outside a call) on their way to the
// destination: whole lines, each ending in a line feed, a document's lines indented below the
// line they belong to. `size` grows only by whole lines, so that what it counts can be written
// even after the thread was ended in the middle of a line.
struct Lines {
    std::atomic<bool> busy{false};
    Lines* next = nullptr;
    char* data = nullptr;
    std::size_t capacity = 0;
    std::atomic<std::size_t> size{0};
    std::uint32_t count = 0;    // trace lines in data
    std::uint32_t dropped = 0;  // lines that found no memory
    std::int64_t spent = 0;     // ticks the call spent writing its lines
    // The date and time to the second of the last line's time stamp, "YYYY-MM-DDThh:mm:ss.",
    // and that second (100-ns units since 1601 / 10^7): lines of the same second reuse it.
    std::uint64_t stampSecond = ~std::uint64_t{0};
    char stampText[20] = {};
};

// Written when a call's lines reach this size; a block kept larger than this after a write of
// a long document is given back.
constexpr std::size_t WriteAt = 64 * 1024;
// Lines kept while the destination cannot be written, at most.
constexpr std::size_t KeptLimit = 256 * 1024;
// How long a write waits for the turn of a shared file, and how long later writes then keep
// their lines without asking again.
constexpr std::int64_t TurnMilliseconds = 5;
constexpr std::int64_t BusyMilliseconds = 100;
// "YYYY-MM-DDThh:mm:ss.uuuuuu", the part of a line's time that is compared.
constexpr std::size_t StampLength = 26;

// Where lines go; changed only by Start and Stop, under the lock, before the state says so.
// Everything below `lock` is read and written under it, except the blocks of lines, which are
// taken and given back through their `busy` flag and live until the module unloads.
struct Writer {
    SRWLOCK lock = SRWLOCK_INIT;
    Sink sink = Sink::None;
    UniqueHandle file;
    HANDLE handle = nullptr;
    bool shared = false;       // a file whose name has no "%p": writes take the file's turn
    bool showProcess = false;  // several processes may write here: lines carry the process id
    DWORD processId = 0;
    WCHAR* name = nullptr;  // the destination as opened, for what is said about it (C heap)
    bool failureSaid = false;
    DWORD callSlot = TLS_OUT_OF_INDEXES;
    DWORD linesSlot = TLS_OUT_OF_INDEXES;
    std::int64_t frequency = 1;
    std::atomic<Lines*> blocks{nullptr};
    char* kept = nullptr;  // KeptLimit bytes once needed (C heap)
    std::size_t keptSize = 0;
    std::uint32_t keptCount = 0;
    std::uint64_t dropped = 0;
    DWORD dropReason = 0;  // 0: the file was locked, else the error of the failed write
    std::int64_t busyUntil = 0;
    char lastStamp[StampLength] = {};

    ~Writer();
};

Writer writer;
INIT_ONCE settingsOnce = INIT_ONCE_STATIC_INIT;
std::atomic<std::uint32_t> calls{0};

// The lock is not recursive: code that holds it must not call Line::Write, Start or Stop, or the
// thread waits for itself.
class WriterLock : Noncopyable {
public:
    WriterLock() noexcept { AcquireSRWLockExclusive(&writer.lock); }
    ~WriterLock() { ReleaseSRWLockExclusive(&writer.lock); }
};

std::int64_t Counter() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t CounterIn(std::int64_t milliseconds) noexcept {
    return Counter() + writer.frequency * milliseconds / 1000;
}

// ---- What is said about a destination ----------------------------------------------------------

bool HasStderr() noexcept {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

constexpr DWORD TextCapacity = 512;

DWORD FormatSystemText(std::uint32_t code, WCHAR (&text)[TextCapacity]) noexcept {
    return FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                          TextCapacity, nullptr);
}

// The system's text for a Win32 error or an HRESULT (one made from a Win32 error read as that
// error when the system has no text for the HRESULT itself), on one line: line ends and tabs
// inside as spaces, without the line end and the full stop at its end; empty when it has none.
DWORD ErrorText(std::uint32_t code, WCHAR (&text)[TextCapacity]) noexcept {
    DWORD length = FormatSystemText(code, text);
    if (length == 0 && (code & 0xFFFF0000u) == 0x80070000u) {
        length = FormatSystemText(code & 0xFFFFu, text);
    }
    DWORD out = 0;
    for (DWORD i = 0; i < length && i < TextCapacity; ++i) {
        const bool space = text[i] == L'\r' || text[i] == L'\n' || text[i] == L'\t' || text[i] == L' ';
        if (space && (out == 0 || text[out - 1] == L' ')) continue;
        text[out++] = space ? L' ' : text[i];
    }
    while (out > 0 && text[out - 1] == L' ') --out;
    if (out > 0 && text[out - 1] == L'.') --out;
    text[out < TextCapacity ? out : TextCapacity - 1] = 0;
    return out;
}

// One line about the destination to the debugger output and, when the process has one that
// is not the destination itself, to the standard error handle:
// "quorvel: the trace destination "NAME" cannot be WHAT (error N: TEXT); CONSEQUENCE". Said once
// per start: a destination that fails every write says so at the first.
void SayAboutDestination(const WCHAR* destination, const WCHAR* what, DWORD error, const WCHAR* consequence) noexcept {
    if (writer.failureSaid) {
        return;
    }
    writer.failureSaid = true;
    WCHAR reason[TextCapacity];
    ErrorText(error, reason);
    WCHAR message[1024];
    wsprintfW(message, L"quorvel: the trace destination \"%.512ls\" cannot be %ls (error %lu%ls%.200ls); %ls\n",
              destination != nullptr ? destination : L"stderr", what, error, reason[0] != 0 ? L": " : L"", reason,
              consequence);
    OutputDebugStringW(message);
    if (writer.sink == Sink::Stderr || !HasStderr()) {
        return;
    }
    char bytes[3072];
    const int length = WideCharToMultiByte(CP_UTF8, 0, message, -1, bytes, sizeof bytes, nullptr, nullptr);
    if (length > 1) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(length - 1), &written, nullptr);
    }
}

// ---- Writing ------------------------------------------------------------------------------------

// One line to the debugger output, converted from UTF-8 (on the stack, or the C heap when long).
void EmitToDebugger(const char* bytes, std::size_t length) noexcept {
    WCHAR buffer[1024];
    // The length is passed explicitly, so the count has no terminator in it; room for one is added
    // below.
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
    if (units <= 0) {
        return;
    }
    // The terminator needs a place too: 1023 units still fit the stack buffer, 1024 go to the
    // heap.
    WCHAR* text = units < 1024 ? buffer : static_cast<WCHAR*>(std::malloc((units + 1) * sizeof(WCHAR)));
    if (text == nullptr) {
        return;
    }
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), text, units);
    text[units] = 0;
    OutputDebugStringW(text);
    if (text != buffer) {
        std::free(text);
    }
}

// Each line of `bytes` in a call of its own.
void EmitLinesToDebugger(const char* bytes, std::size_t size) noexcept {
    std::size_t begin = 0;
    while (begin < size) {
        const void* end = std::memchr(bytes + begin, '\n', size - begin);
        const std::size_t next = end != nullptr ? static_cast<const char*>(end) - bytes + 1 : size;
        EmitToDebugger(bytes + begin, next - begin);
        begin = next;
    }
}

// The times of whole lines made never earlier than the last line written before them.
void KeepTimesInOrder(char* bytes, std::size_t size) noexcept {
    std::size_t begin = 0;
    while (begin + StampLength <= size) {
        char* line = bytes + begin;
        if (line[0] != ' ') {
            if (std::memcmp(line, writer.lastStamp, StampLength) < 0) {
                std::memcpy(line, writer.lastStamp, StampLength);
            } else {
                std::memcpy(writer.lastStamp, line, StampLength);
            }
        }
        const void* end = std::memchr(line, '\n', size - begin);
        if (end == nullptr) {
            return;
        }
        begin = static_cast<const char*>(end) - bytes + 1;
    }
}

enum class Outcome { Written, Locked, Failed };

// One write of whole lines to the file or standard error.
Outcome WriteOut(const char* bytes, std::size_t size, DWORD& error) noexcept {
    DWORD written = 0;
    if (WriteFile(writer.handle, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size) {
        return Outcome::Written;
    }
    error = GetLastError();
    return error == ERROR_LOCK_VIOLATION ? Outcome::Locked : Outcome::Failed;
}

// Writers of one shared trace file, in this process and others, take turns through a lock of
// one byte far beyond any text, so that an append (under Wine an end-of-file query and a
// write) is never interleaved with another's. Writes never reach that byte. The turn is tried
// for TurnMilliseconds at most: a handle that locks the whole file must not hold a call. A
// file system without locks gives no turn and needs none.
class FileTurn : Noncopyable {
public:
    FileTurn() noexcept : needed_(writer.sink == Sink::File && writer.shared), held_(needed_ && Take()) {}
    ~FileTurn() {
        if (held_) {
            OVERLAPPED at = Place();
            UnlockFileEx(writer.handle, 0, 1, 0, &at);
        }
    }
    bool Busy() const noexcept { return needed_ && !held_ && busy_; }

private:
    static OVERLAPPED Place() noexcept {
        OVERLAPPED at{};
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }
    bool Take() noexcept {
        const std::int64_t deadline = CounterIn(TurnMilliseconds);
        for (;;) {
            OVERLAPPED at = Place();
            if (LockFileEx(writer.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                return true;
            }
            const DWORD error = GetLastError();
            busy_ = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
            if (!busy_ || Counter() >= deadline) {
                return false;
            }
            Sleep(1);
        }
    }

    bool needed_;
    bool busy_ = false;
    bool held_;
};

// Lines that cannot be written now: kept for the next write while they fit, else counted.
void Hold(const char* bytes, std::size_t size, std::uint32_t count, DWORD reason) noexcept {
    if (reason == 0 && writer.kept == nullptr) {
        writer.kept = static_cast<char*>(std::malloc(KeptLimit));
    }
    if (reason == 0 && writer.kept != nullptr && writer.keptSize + size <= KeptLimit) {
        std::memcpy(writer.kept + writer.keptSize, bytes, size);
        writer.keptSize += size;
        writer.keptCount += count;
        return;
    }
    writer.dropped += count;
    writer.dropReason = reason;
}

// "... N lines dropped (why)", a line of no call.
std::size_t DroppedLine(char (&line)[256]) noexcept;

void Failed(DWORD error) noexcept {
    SayAboutDestination(writer.name, L"written", error, L"its lines are dropped and counted");
}

// The lines kept before, what was dropped, then `bytes`: to the destination, or kept or
// counted when it cannot be written now. The caller holds the lock.
void Deliver(char* bytes, std::size_t size, std::uint32_t count) noexcept {
    if (writer.sink == Sink::None) {
        return;
    }
    KeepTimesInOrder(bytes, size);
    if (writer.sink == Sink::Debugger) {
        EmitLinesToDebugger(bytes, size);
        return;
    }
    if (writer.busyUntil != 0 && Counter() < writer.busyUntil) {
        Hold(bytes, size, count, 0);
        return;
    }
    writer.busyUntil = 0;
    const FileTurn turn;
    DWORD error = 0;
    Outcome outcome = turn.Busy() ? Outcome::Locked : Outcome::Written;
    if (outcome == Outcome::Written && writer.keptSize != 0) {
        outcome = WriteOut(writer.kept, writer.keptSize, error);
        if (outcome != Outcome::Locked) {
            if (outcome == Outcome::Failed) writer.dropped += writer.keptCount;
            writer.keptSize = 0;
            writer.keptCount = 0;
        }
    }
    if (outcome == Outcome::Written && writer.dropped != 0) {
        char line[256];
        const std::size_t length = DroppedLine(line);
        KeepTimesInOrder(line, length);
        outcome = WriteOut(line, length, error);
        if (outcome == Outcome::Written) writer.dropped = 0;
    }
    if (outcome == Outcome::Written && size != 0) {
        outcome = WriteOut(bytes, size, error);
    }
    if (outcome == Outcome::Locked) {
        writer.busyUntil = CounterIn(BusyMilliseconds);
        Hold(bytes, size, count, 0);
    } else if (outcome == Outcome::Failed) {
        Failed(error);
        Hold(bytes, size, count, error == 0 ? ERROR_WRITE_FAULT : error);
    }
}

// ---- Blocks of lines ----------------------------------------------------------------------------

// A free block, or a new one; null when there is no memory for one.
Lines* TakeLines() noexcept {
    for (Lines* lines = writer.blocks.load(std::memory_order_acquire); lines != nullptr; lines = lines->next) {
        bool free = false;
        if (lines->busy.compare_exchange_strong(free, true, std::memory_order_acquire)) {
            return lines;
        }
    }
    void* memory = std::malloc(sizeof(Lines));
    if (memory == nullptr) {
        return nullptr;
    }
    Lines* lines = new (memory) Lines;
    lines->busy.store(true, std::memory_order_relaxed);
    lines->next = writer.blocks.load(std::memory_order_relaxed);
    while (!writer.blocks.compare_exchange_weak(lines->next, lines, std::memory_order_release)) {}
    return lines;
}

void GiveBack(Lines& lines) noexcept {
    if (lines.capacity > WriteAt * 2) {
        std::free(lines.data);
        lines.data = nullptr;
        lines.capacity = 0;
    }
    lines.size.store(0, std::memory_order_relaxed);
    lines.count = 0;
    lines.dropped = 0;
    lines.spent = 0;
    lines.busy.store(false, std::memory_order_release);
}

// The block's lines to the destination; the block is empty afterwards.
void WriteLines(Lines& lines) noexcept {
    const std::size_t size = lines.size.load(std::memory_order_relaxed);
    if (size == 0 && lines.dropped == 0) {
        return;
    }
    {
        const WriterLock lock;
        writer.dropped += lines.dropped;
        Deliver(lines.data, size, lines.count);
    }
    lines.size.store(0, std::memory_order_relaxed);
    lines.count = 0;
    lines.dropped = 0;
}

Lines* ThreadLines() noexcept {
    const DWORD slot = writer.linesSlot;
    return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<Lines*>(TlsGetValue(slot));
}

// Room for `more` bytes after `used`; false when there is no memory for them.
bool Reserve(Lines& lines, std::size_t used, std::size_t more) noexcept {
    if (used + more <= lines.capacity) {
        return true;
    }
    std::size_t capacity = lines.capacity < 4096 ? 4096 : lines.capacity;
    while (capacity < used + more) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(lines.data, capacity));
    if (grown == nullptr) {
        return false;
    }
    lines.data = grown;
    lines.capacity = capacity;
    return true;
}

// The line, then each line of the document indented by four spaces, added as one: all of it
// or (without memory) nothing but a count.
void Add(Lines& lines, const char* line, std::size_t length, const char* document, std::uint32_t size) noexcept {
    const std::size_t start = lines.size.load(std::memory_order_relaxed);
    std::size_t used = start;
    const auto put = [&](const char* text, std::size_t n) {
        if (!Reserve(lines, used, n)) return false;
        std::memcpy(lines.data + used, text, n);
        used += n;
        return true;
    };
    bool whole = put(line, length);
    std::uint32_t begin = 0;
    while (whole && document != nullptr && begin < size) {
        const void* found = std::memchr(document + begin, '\n', size - begin);
        const std::uint32_t end =
            found != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(found) - document) : size;
        whole = put("    ", 4) && put(document + begin, end - begin) && put("\n", 1);
        begin = end + 1;
    }
    if (!whole) {
        ++lines.dropped;
        return;
    }
    lines.size.store(used, std::memory_order_release);
    ++lines.count;
}

bool Named(const WCHAR* text, const WCHAR* name) noexcept {
    // The TRUE ignores case, so "STDERR" matches as well. A file that bears one of the reserved
    // names needs a path, such as ".\debugger".
    return CompareStringOrdinal(text, -1, name, -1, TRUE) == CSTR_EQUAL;
}

// `destination` with each "%p" replaced by the process id, on the C heap; null without memory.
WCHAR* ExpandName(const WCHAR* destination, bool& perProcess) noexcept {
    WCHAR id[12];
    const int idLength = wsprintfW(id, L"%lu", GetCurrentProcessId());
    std::size_t length = 0;
    std::size_t marks = 0;
    for (; destination[length] != 0; ++length) {
        if (destination[length] == L'%' && destination[length + 1] == L'p') ++marks;
    }
    auto* name = static_cast<WCHAR*>(std::malloc((length + marks * idLength + 1) * sizeof(WCHAR)));
    if (name == nullptr) {
        return nullptr;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (destination[i] == L'%' && destination[i + 1] == L'p') {
            std::memcpy(name + out, id, idLength * sizeof(WCHAR));
            out += idLength;
            ++i;
        } else {
            name[out++] = destination[i];
        }
    }
    name[out] = 0;
    perProcess = marks != 0;
    return name;
}

// The destination opened into the writer: false when it cannot be, with what was said.
bool Open(const WCHAR* destination) noexcept {
    // The debugger output and a standard error handle may be shared with other processes.
    writer.processId = GetCurrentProcessId();
    writer.showProcess = true;
    if (Named(destination, L"debugger")) {
        writer.sink = Sink::Debugger;
        return true;
    }
    if (Named(destination, L"stderr")) {
        writer.handle = GetStdHandle(STD_ERROR_HANDLE);
        writer.sink = Sink::Stderr;
        if (writer.handle == nullptr || writer.handle == INVALID_HANDLE_VALUE) {
            SayAboutDestination(destination, L"opened", ERROR_INVALID_HANDLE, L"tracing is off");
            return false;
        }
        return true;
    }
    bool perProcess = false;
    writer.name = ExpandName(destination, perProcess);
    if (writer.name == nullptr) {
        return false;
    }
    writer.shared = !perProcess;
    writer.showProcess = !perProcess;
    // Appending only: every write lands at the end of the file, also with other processes.
    writer.file =
        FromCreate(CreateFileW(writer.name, FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD error = GetLastError();
    writer.handle = writer.file.Get();
    writer.sink = Sink::File;
    if (!writer.file.IsValid()) {
        SayAboutDestination(writer.name, L"opened", error, L"tracing is off");
        return false;
    }
    // A file that opens but takes no bytes (a device, a file of the process file system)
    // refuses even a write of none.
    DWORD written = 0;
    if (!WriteFile(writer.handle, "", 0, &written, nullptr)) {
        SayAboutDestination(writer.name, L"written", GetLastError(), L"tracing is off");
        return false;
    }
    return true;
}

// The kept lines written if they can be, then the destination closed.
void Close() noexcept {
    if (writer.keptSize != 0 || writer.dropped != 0) {
        writer.busyUntil = 0;
        Deliver(nullptr, 0, 0);
    }
    writer.sink = Sink::None;
    writer.file.Reset();
    writer.handle = nullptr;
    writer.shared = false;
    writer.showProcess = false;
    std::free(writer.name);
    writer.name = nullptr;
    writer.failureSaid = false;
    writer.keptSize = 0;
    writer.keptCount = 0;
    writer.dropped = 0;
    writer.busyUntil = 0;
    for (DWORD* slot : {&writer.callSlot, &writer.linesSlot}) {
        if (*slot != TLS_OUT_OF_INDEXES) {
            TlsFree(*slot);
            *slot = TLS_OUT_OF_INDEXES;
        }
    }
}

// The module unloads or the process ends. What calls still keep (threads the end of the
// process stopped inside an export) and what the writer kept is written first, by the
// system's WriteFile on the library's own handle, when no thread was stopped holding the lock.
// At the end of the process that is all; at an unload the blocks, the slots and the file go
// back.
Writer::~Writer() {
    // Nothing more is said now: that would reach for the system's message texts.
    failureSaid = true;
    if (TryAcquireSRWLockExclusive(&lock)) {
        for (Lines* lines = blocks.load(); lines != nullptr; lines = lines->next) {
            const std::size_t size = lines->size.load(std::memory_order_acquire);
            if (lines->busy.load() && size != 0) Deliver(lines->data, size, lines->count);
            lines->size.store(0);
        }
        if (keptSize != 0 || dropped != 0) {
            busyUntil = 0;
            Deliver(nullptr, 0, 0);
        }
        ReleaseSRWLockExclusive(&lock);
    }
    if (ProcessEnding()) {
        return;
    }
    for (Lines* lines = blocks.load(); lines != nullptr;) {
        Lines* next = lines->next;
        std::free(lines->data);
        lines->~Lines();
        std::free(lines);
        lines = next;
    }
    std::free(kept);
    std::free(name);
    for (DWORD slot : {callSlot, linesSlot}) {
        if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    }
}

// QUORVEL_TRACE_LEVEL: 1, 2 or 3; unset or anything else, 2.
int LevelSetting() noexcept {
    WCHAR text[4];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_TRACE_LEVEL", text, 4);
    // A value too long for the buffer returns the size it needs, at least 5, so the length test
    // also turns that case away; "12" returns 2 and gives the default.
    if (length == 1 && text[0] >= L'1' && text[0] <= L'3') {
        return text[0] - L'0';
    }
    return static_cast<int>(Level::Calls);
}

// The first line: "trace on: level L, quorvel VERSION ARCH, host "PROGRAM", process ID".
void SayStarted(int level) noexcept {
    WCHAR program[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    program[length <= MAX_PATH ? length : MAX_PATH] = 0;
    Line line;
    line.Text("trace on: level ").Decimal(level).Text(", quorvel " QV_LIBRARY_VERSION);
    line.Text(sizeof(void*) == 8 ? " x64" : " x86").Text(", host ").Quoted(reinterpret_cast<const wchar*>(program));
    line.Text(", process ").Decimal(GetCurrentProcessId());
    line.Write();
}

// An environment variable's value, on the stack or (when long) the C heap; null when unset,
// empty or unreadable. The caller frees a value that is not `buffer`.
WCHAR* Variable(const WCHAR* name, WCHAR* buffer, DWORD capacity) noexcept {
    const DWORD length = GetEnvironmentVariableW(name, buffer, capacity);
    if (length == 0) {
        return nullptr;
    }
    // A value that fits returns its length without the terminator, one that does not returns the
    // size with it. At capacity 261, 260 characters return 260 and fit; 261 characters return 262.
    if (length < capacity) {
        return buffer;
    }
    auto* value = static_cast<WCHAR*>(std::malloc(length * sizeof(WCHAR)));
    // A full read returns length - 1. Any other result means that the variable changed between the
    // two calls or could not be read, and it counts as unset.
    if (value != nullptr && GetEnvironmentVariableW(name, value, length) + 1 != length) {
        std::free(value);
        value = nullptr;
    }
    return value;
}

// Returns TRUE on every path, so the once-object is finished and a destination that failed to open
// is not tried again.
BOOL CALLBACK ReadOnce(PINIT_ONCE, PVOID, PVOID*) {
    WCHAR pathBuffer[MAX_PATH + 1];
    WCHAR* destination = Variable(L"QUORVEL_TRACE", pathBuffer, MAX_PATH + 1);
    if (destination == nullptr) {
        detail::state.store(0, std::memory_order_release);
        return TRUE;
    }
    // The result can be ignored: Start first calls Stop, which stores 0, so a failure leaves
    // tracing off and not Unread.
    Start(destination, LevelSetting());
    if (destination != pathBuffer) {
        std::free(destination);
    }
    return TRUE;
}

}  // namespace

int detail::ReadSettings() noexcept {
    // Threads that arrive together wait here until ReadOnce has returned, then load the settled
    // state. Nothing that ReadOnce calls may come back to this function, as it would wait for
    // itself.
    InitOnceExecuteOnce(&settingsOnce, &ReadOnce, nullptr, nullptr);
    return detail::state.load(std::memory_order_acquire);
}

bool Start(const WCHAR* destination, int level) noexcept {
    Stop();
    if (destination == nullptr || destination[0] == 0) {
        return false;
    }
    {
        const WriterLock lock;
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        writer.frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
        if (!Open(destination)) {
            Close();
            return false;
        }
        writer.callSlot = TlsAlloc();
        writer.linesSlot = TlsAlloc();
    }
    if (level < 1 || level > 3) {
        level = static_cast<int>(Level::Calls);
    }
    host::SetBeforeFatalEnd(&WriteBeforeFatalEnd);
    detail::state.store(level, std::memory_order_release);
    SayStarted(level);
    return true;
}

void Stop() noexcept {
    // Off comes first, so that new callers stop before the destination closes. A line already
    // being built waits for the lock, then finds Sink::None and is dropped by Emit.
    detail::state.store(0, std::memory_order_release);
    const WriterLock lock;
    Close();
}

void WriteBeforeFatalEnd(const char* text) noexcept {
    if (!Enabled(Level::Exports)) {
        return;
    }
    Line().Text("the process ends: ").Quoted(text).Write();
    if (Lines* lines = ThreadLines(); lines != nullptr) {
        WriteLines(*lines);
    }
}

// ---- Call numbers and the clock --------------------------------------------------------------

std::uint32_t NewCall() noexcept { return calls.fetch_add(1, std::memory_order_relaxed) + 1; }

namespace {

// The call slot holds the current call's number and, in its top bit, whether the call has
// written its deciding line.
constexpr std::uintptr_t DecidedBit = std::uintptr_t{1} << 31;

std::uintptr_t CallSlotValue() noexcept {
    const DWORD slot = writer.callSlot;
    return slot == TLS_OUT_OF_INDEXES ? 0 : reinterpret_cast<std::uintptr_t>(TlsGetValue(slot));
}

void SetCallSlotValue(std::uintptr_t value) noexcept {
    if (writer.callSlot != TLS_OUT_OF_INDEXES) {
        TlsSetValue(writer.callSlot, reinterpret_cast<void*>(value));
    }
}

}  // namespace

std::uint32_t CurrentCall() noexcept { return static_cast<std::uint32_t>(CallSlotValue() & ~DecidedBit); }

bool Decide() noexcept {
    const std::uintptr_t value = CallSlotValue();
    if ((value & ~DecidedBit) == 0) {
        return true;
    }
    if ((value & DecidedBit) != 0) {
        return false;
    }
    SetCallSlotValue(value | DecidedBit);
    return true;
}

bool Decided() noexcept { return (CallSlotValue() & DecidedBit) != 0; }

CallScope::CallScope(std::uint32_t call) noexcept : previous_(CallSlotValue()) {
    SetCallSlotValue(static_cast<std::uintptr_t>(call) & ~DecidedBit);
    if (writer.linesSlot != TLS_OUT_OF_INDEXES && TlsGetValue(writer.linesSlot) == nullptr) {
        lines_ = TakeLines();
        TlsSetValue(writer.linesSlot, lines_);
    }
}

CallScope::~CallScope() {
    SetCallSlotValue(previous_);
    if (lines_ != nullptr) {
        auto& lines = *static_cast<Lines*>(lines_);
        WriteLines(lines);
        if (writer.linesSlot != TLS_OUT_OF_INDEXES) {
            TlsSetValue(writer.linesSlot, nullptr);
        }
        GiveBack(lines);
    }
}

std::int64_t Ticks() noexcept {
    const Lines* lines = ThreadLines();
    return Counter() - (lines != nullptr ? lines->spent : 0);
}

std::int64_t MicrosecondsSince(std::int64_t ticks) noexcept {
    const std::int64_t elapsed = Ticks() - ticks;
    // Whole seconds and the rest are scaled apart, so that a long span does not overflow when
    // multiplied by 1000000. At 10000000 ticks a second, 25000000 ticks give 2 * 1000000 + 500000
    // = 2500000.
    return elapsed / writer.frequency * 1000000 + elapsed % writer.frequency * 1000000 / writer.frequency;
}

// ---- Lines -----------------------------------------------------------------------------------

namespace {

// `value` in `width` decimal digits at `out`.
void Digits(char* out, std::uint32_t value, int width) noexcept {
    // Fills from the right, which gives leading zeros: 7 in width 2 is "07". Digits beyond the
    // width are lost.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DDThh:mm:ss.uuuuuuZ " (28 characters). The date and time to the second are
// formatted once per second of `lines` (a block of the thread's call, or null) and reused.
void Timestamp(char (&out)[28], Lines* lines) noexcept {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t units = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const std::uint64_t second = units / 10000000;
    if (lines == nullptr || lines->stampSecond != second) {
        SYSTEMTIME time;
        FileTimeToSystemTime(&now, &time);
        std::memcpy(out, "0000-00-00T00:00:00.", 20);
        Digits(out, time.wYear, 4);
        Digits(out + 5, time.wMonth, 2);
        Digits(out + 8, time.wDay, 2);
        Digits(out + 11, time.wHour, 2);
        Digits(out + 14, time.wMinute, 2);
        Digits(out + 17, time.wSecond, 2);
        if (lines != nullptr) {
            std::memcpy(lines->stampText, out, 20);
            lines->stampSecond = second;
        }
    } else {
        std::memcpy(out, lines->stampText, 20);
    }
    Digits(out + 20, static_cast<std::uint32_t>(units % 10000000 / 10), 6);
    out[26] = 'Z';
    out[27] = ' ';
}

void EscapeUnit(Line& line, std::uint32_t unit) noexcept {
    static const char hex[] = "0123456789ABCDEF";
    char text[10];
    if (unit < 0x100) {
        const char escaped[] = {'\\', 'x', hex[unit >> 4], hex[unit & 15]};
        line.Text(escaped, 4);
        return;
    }
    std::memcpy(text, "\\u{", 3);
    for (int i = 0; i < 4; ++i) text[3 + i] = hex[(unit >> (12 - 4 * i)) & 15];
    text[7] = '}';
    line.Text(text, 8);
}

// An ASCII character as it stands in a quoted text, escaped when needed.
void QuotedAscii(Line& line, std::uint32_t c) noexcept {
    switch (c) {
    case '"': line.Text("\\\""); return;
    case '\\': line.Text("\\\\"); return;
    case '\n': line.Text("\\n"); return;
    case '\r': line.Text("\\r"); return;
    case '\t': line.Text("\\t"); return;
    default: break;
    }
    if (c < 0x20 || c == 0x7F) {
        EscapeUnit(line, c);
        return;
    }
    const char one = static_cast<char>(c);
    line.Text(&one, 1);
}

// One code point of UTF-16 text as UTF-8; `text` moves past it.
void QuotedUnit(Line& line, const wchar*& text) noexcept {
    std::uint32_t c = *text++;
    if (c < 0x80) {
        QuotedAscii(line, c);
        return;
    }
    // Looking at the next unit stays within the text: `c` was not the terminator, so at worst this
    // reads the terminator, which is no low surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && *text >= 0xDC00 && *text < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*text++ - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
        // Half of a surrogate pair has no valid UTF-8 form; the escape keeps the line valid and
        // the value visible.
        EscapeUnit(line, c);
        return;
    }
    char bytes[4];
    std::size_t n = 0;
    if (c < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // The last byte is the same for all lengths. U+20AC takes the middle branch and becomes E2 82
    // AC.
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    line.Text(bytes, n);
}

// Texts longer than this are cut, so that a line stays readable.
constexpr std::size_t QuotedLimit = 1024;

}  // namespace

Line::Line() noexcept : data_(inline_) {
    char stamp[28];
    Timestamp(stamp, ThreadLines());
    Text(stamp, sizeof stamp).Text("[");
    if (writer.showProcess) {
        Decimal(writer.processId).Text(".");
    }
    Decimal(GetCurrentThreadId()).Text("] #").Decimal(CurrentCall()).Text(" ");
}

Line::~Line() {
    if (data_ != inline_) {
        std::free(data_);
    }
}

bool Line::Reserve(std::size_t more) noexcept {
    // One failed allocation spoils the whole line: later additions are dropped and Write puts out
    // nothing, not a line with gaps.
    if (failed_) {
        return false;
    }
    if (size_ + more + 1 <= capacity_) {
        return true;
    }
    // Doubling keeps the number of reallocations low: 200 bytes held and 100 more give a capacity
    // of 602.
    const std::size_t capacity = (size_ + more + 1) * 2;
    char* grown = static_cast<char*>(data_ == inline_ ? std::malloc(capacity) : std::realloc(data_, capacity));
    if (grown == nullptr) {
        // A failed realloc leaves the old block valid and still in data_, where the destructor
        // frees it.
        failed_ = true;
        return false;
    }
    // realloc has already moved the content of a heap block; only the inline buffer must be copied
    // by hand.
    if (data_ == inline_) {
        std::memcpy(grown, inline_, size_);
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
}

Line& Line::Text(const char* text, std::size_t length) noexcept {
    if (Reserve(length)) {
        std::memcpy(data_ + size_, text, length);
        size_ += length;
    }
    return *this;
}

Line& Line::Text(const char* text) noexcept { return Text(text, std::strlen(text)); }

Line& Line::Quoted(const wchar* text) noexcept {
    if (text == nullptr) {
        return Text("null");
    }
    Text("\"");
    const wchar* start = text;
    while (*text != 0 && static_cast<std::size_t>(text - start) < QuotedLimit) QuotedUnit(*this, text);
    // Text left over means the limit cut it, shown by dots after the closing quote. The limit
    // counts source units, so escapes can make the output longer.
    return Text(*text != 0 ? "\"..." : "\"");
}

Line& Line::Quoted(const char* text) noexcept {
    if (text == nullptr) {
        return Text("null");
    }
    Text("\"");
    std::size_t n = 0;
    for (; text[n] != 0 && n < QuotedLimit; ++n) {
        const auto c = static_cast<unsigned char>(text[n]);
        // The encoding of a narrow text is not known here, so bytes from 0x80 up are escaped one
        // by one, which keeps the line valid UTF-8.
        c < 0x80 ? QuotedAscii(*this, c) : EscapeUnit(*this, c);
    }
    return Text(text[n] != 0 ? "\"..." : "\"");
}

Line& Line::Decimal(std::int64_t value) noexcept {
    char digits[24];
    std::size_t n = sizeof digits;
    const bool negative = value < 0;
    // Negated in unsigned form because INT64_MIN has no positive counterpart in 64 signed bits.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The body runs at least once, so 0 gives "0".
    do {
        digits[--n] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--n] = '-';
    return Text(digits + n, sizeof digits - n);
}

Line& Line::Hex(std::uint32_t value) noexcept {
    static const char hex[] = "0123456789ABCDEF";
    char text[10] = {'0', 'x'};
    for (int i = 0; i < 8; ++i) text[2 + i] = hex[(value >> (28 - 4 * i)) & 15];
    return Text(text, sizeof text);
}

bool Line::SystemText(std::uint32_t code, const char* before) noexcept {
    WCHAR text[TextCapacity];
    const DWORD length = ErrorText(code, text);
    char bytes[TextCapacity * 3];
    const int size = length == 0 ? 0
                                 : WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), bytes, sizeof bytes,
                                                       nullptr, nullptr);
    if (size <= 0) {
        return false;
    }
    Text(before).Text(bytes, static_cast<std::size_t>(size));
    return true;
}

Line& Line::Code(std::uint32_t code) noexcept {
    Hex(code);
    if ((code & 0x80000000u) != 0 && SystemText(code, " (")) {
        Text(")");
    }
    return *this;
}

Line& Line::SystemError(std::uint32_t error) noexcept {
    Text("error ").Decimal(error);
    SystemText(error, ": ");
    return *this;
}

Line& Line::Guid(const GUID& value) noexcept {
    static const char hex[] = "0123456789ABCDEF";
    // 32 digits, 4 hyphens and 2 braces, with no terminator.
    char text[38];
    std::size_t n = 0;
    const auto put = [&](std::uint32_t word, int digits) {
        for (int i = digits - 1; i >= 0; --i) text[n++] = hex[(word >> (4 * i)) & 15];
    };
    text[n++] = '{';
    put(value.Data1, 8);
    text[n++] = '-';
    put(value.Data2, 4);
    text[n++] = '-';
    put(value.Data3, 4);
    text[n++] = '-';
    for (int i = 0; i < 8; ++i) {
        // The first two bytes of Data4 form a group of their own: the layout is 8-4-4-4-12 digits.
        if (i == 2) text[n++] = '-';
        put(value.Data4[i], 2);
    }
    text[n++] = '}';
    return Text(text, n);
}

Line& Line::Bytes(const void* bytes, std::size_t size) noexcept {
    static const char hex[] = "0123456789ABCDEF";
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        const char digits[] = {hex[byte[i] >> 4], hex[byte[i] & 15]};
        Text(digits, 2);
    }
    return *this;
}

Line& Line::Field(const char* name) noexcept {
    // The separator goes before each field but the first, so a line never ends in a comma: "a=1,
    // b=2".
    if (fields_) {
        Text(", ");
    }
    fields_ = true;
    return Text(name).Text("=");
}

// Takes the starting value from Ticks(), not an elapsed time.
Line& Line::Duration(std::int64_t ticks) noexcept { return Text(" [").Decimal(MicrosecondsSince(ticks)).Text(" us]"); }

void Line::Write() noexcept { Write(nullptr, 0); }

// A line of a call joins the call's lines (written at once when they pass WriteAt, the time
// that takes left out of the call's durations); a line outside a call is written at once.
void Line::Write(const void* document, std::uint32_t size) noexcept {
    Put('\n');
    if (failed_) {
        return;
    }
    const auto* text = static_cast<const char*>(document);
    if (Lines* lines = ThreadLines(); lines != nullptr) {
        Add(*lines, data_, size_, text, size);
        if (lines->size.load(std::memory_order_relaxed) >= WriteAt) {
            const std::int64_t start = Counter();
            WriteLines(*lines);
            lines->spent += Counter() - start;
        }
        return;
    }
    Lines* lines = TakeLines();
    if (lines == nullptr) {
        return;
    }
    Add(*lines, data_, size_, text, size);
    WriteLines(*lines);
    GiveBack(*lines);
}

namespace {

std::size_t DroppedLine(char (&line)[256]) noexcept {
    char stamp[28];
    Timestamp(stamp, nullptr);
    std::memcpy(line, stamp, sizeof stamp);
    char why[160];
    if (writer.dropReason == 0) {
        std::memcpy(why, "the trace file was locked by another handle", 44);
    } else {
        wsprintfA(why, "the write failed with error %lu", writer.dropReason);
    }
    char thread[24];
    if (writer.showProcess) {
        wsprintfA(thread, "%lu.%lu", writer.processId, GetCurrentThreadId());
    } else {
        wsprintfA(thread, "%lu", GetCurrentThreadId());
    }
    const int length =
        std::snprintf(line + sizeof stamp, sizeof line - sizeof stamp, "[%s] #0 ... %llu lines dropped (%s)\n", thread,
                      static_cast<unsigned long long>(writer.dropped), why);
    return sizeof stamp + static_cast<std::size_t>(length);
}

}  // namespace

void Line::Put(char c) noexcept {
    if (Reserve(1)) {
        data_[size_++] = c;
    }
}

}  // namespace tq::pql::osdep::trace
