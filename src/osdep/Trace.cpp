// The trace's parts, in order: the settings and the writer (destination, lock), call numbers
// and the clock, the line builder, the document text.
#include "osdep/Trace.h"

#include <cstdlib>
#include <cstring>

#include "osdep/UniqueHandle.h"

namespace tq::pql::osdep::trace {

namespace detail {
std::atomic<int> state{Unread};
}  // namespace detail

namespace {

enum class Sink { None, File, Stderr, Debugger };

// Where lines go; changed only by Start and Stop, under the lock, before the state says so.
struct Writer {
    SRWLOCK lock = SRWLOCK_INIT;
    Sink sink = Sink::None;
    UniqueHandle file;
    HANDLE handle = nullptr;
    DWORD callSlot = TLS_OUT_OF_INDEXES;
    std::int64_t frequency = 1;

    // The module unloads: its thread-local slot goes back to the system (the file goes with
    // its owner).
    ~Writer() {
        if (callSlot != TLS_OUT_OF_INDEXES) {
            TlsFree(callSlot);
        }
    }
};

Writer writer;
INIT_ONCE settingsOnce = INIT_ONCE_STATIC_INIT;
std::atomic<std::uint32_t> calls{0};

class WriterLock : Noncopyable {
public:
    WriterLock() noexcept { AcquireSRWLockExclusive(&writer.lock); }
    ~WriterLock() { ReleaseSRWLockExclusive(&writer.lock); }
};

// Writers of one trace file, in this process and others, take turns through a lock of one
// byte far beyond any text, so that an append (under Wine an end-of-file query and a write) is
// never interleaved with another's. Writes never reach that byte.
class FileTurn : Noncopyable {
public:
    FileTurn() noexcept : held_(writer.sink == Sink::File && Lock()) {}
    ~FileTurn() {
        if (held_) {
            OVERLAPPED at = Place();
            UnlockFileEx(writer.handle, 0, 1, 0, &at);
        }
    }

private:
    static OVERLAPPED Place() noexcept {
        OVERLAPPED at{};
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }
    static bool Lock() noexcept {
        OVERLAPPED at = Place();
        return LockFileEx(writer.handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
    }

    bool held_;
};

// One line to the debugger output, converted from UTF-8 (on the stack, or the C heap when long).
void EmitToDebugger(const char* bytes, std::size_t length) noexcept {
    WCHAR buffer[1024];
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
    if (units <= 0) {
        return;
    }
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

// Whole lines to the destination; the caller holds the lock. A failed write is dropped.
void Emit(const char* bytes, std::size_t length) noexcept {
    if (writer.sink == Sink::Debugger) {
        EmitToDebugger(bytes, length);
    } else if (writer.sink != Sink::None) {
        DWORD written = 0;
        WriteFile(writer.handle, bytes, static_cast<DWORD>(length), &written, nullptr);
    }
}

bool Named(const WCHAR* text, const WCHAR* name) noexcept {
    return CompareStringOrdinal(text, -1, name, -1, TRUE) == CSTR_EQUAL;
}

void SayNotOpened(const WCHAR* destination, DWORD error) noexcept {
    WCHAR message[600];
    wsprintfW(message, L"quorvel: the trace destination \"%.512ls\" cannot be opened (error %lu); tracing is off\n",
              destination, error);
    OutputDebugStringW(message);
}

// The destination opened into the writer: false when it cannot be.
bool Open(const WCHAR* destination) noexcept {
    if (Named(destination, L"debugger")) {
        writer.sink = Sink::Debugger;
        return true;
    }
    if (Named(destination, L"stderr")) {
        writer.handle = GetStdHandle(STD_ERROR_HANDLE);
        writer.sink = Sink::Stderr;
        return writer.handle != nullptr && writer.handle != INVALID_HANDLE_VALUE;
    }
    // Appending only: every write lands at the end of the file, also with other processes.
    writer.file =
        FromCreate(CreateFileW(destination, FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    writer.handle = writer.file.Get();
    writer.sink = Sink::File;
    return writer.file.IsValid();
}

void Close() noexcept {
    writer.sink = Sink::None;
    writer.file.Reset();
    writer.handle = nullptr;
    if (writer.callSlot != TLS_OUT_OF_INDEXES) {
        TlsFree(writer.callSlot);
        writer.callSlot = TLS_OUT_OF_INDEXES;
    }
}

// QUORVEL_TRACE_LEVEL: 1, 2 or 3; unset or anything else, 2.
int LevelSetting() noexcept {
    WCHAR text[4];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_TRACE_LEVEL", text, 4);
    if (length == 1 && text[0] >= L'1' && text[0] <= L'3') {
        return text[0] - L'0';
    }
    return static_cast<int>(Level::Calls);
}

void SayStarted(int level) noexcept {
    Line line;
    line.Text("trace on: level ").Decimal(level).Text(", process ").Decimal(GetCurrentProcessId());
    line.Write();
}

// An environment variable's value, on the stack or (when long) the C heap; null when unset,
// empty or unreadable. The caller frees a value that is not `buffer`.
WCHAR* Variable(const WCHAR* name, WCHAR* buffer, DWORD capacity) noexcept {
    const DWORD length = GetEnvironmentVariableW(name, buffer, capacity);
    if (length == 0) {
        return nullptr;
    }
    if (length < capacity) {
        return buffer;
    }
    auto* value = static_cast<WCHAR*>(std::malloc(length * sizeof(WCHAR)));
    if (value != nullptr && GetEnvironmentVariableW(name, value, length) + 1 != length) {
        std::free(value);
        value = nullptr;
    }
    return value;
}

BOOL CALLBACK ReadOnce(PINIT_ONCE, PVOID, PVOID*) {
    WCHAR pathBuffer[MAX_PATH + 1];
    WCHAR* destination = Variable(L"QUORVEL_TRACE", pathBuffer, MAX_PATH + 1);
    if (destination == nullptr) {
        detail::state.store(0, std::memory_order_release);
        return TRUE;
    }
    Start(destination, LevelSetting());
    if (destination != pathBuffer) {
        std::free(destination);
    }
    return TRUE;
}

}  // namespace

int detail::ReadSettings() noexcept {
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
        if (!Open(destination)) {
            const DWORD error = GetLastError();
            Close();
            SayNotOpened(destination, error);
            return false;
        }
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        writer.frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
        writer.callSlot = TlsAlloc();
    }
    if (level < 1 || level > 3) {
        level = static_cast<int>(Level::Calls);
    }
    detail::state.store(level, std::memory_order_release);
    SayStarted(level);
    return true;
}

void Stop() noexcept {
    detail::state.store(0, std::memory_order_release);
    const WriterLock lock;
    Close();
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
}

CallScope::~CallScope() { SetCallSlotValue(previous_); }

std::int64_t Ticks() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t MicrosecondsSince(std::int64_t ticks) noexcept {
    const std::int64_t elapsed = Ticks() - ticks;
    return elapsed / writer.frequency * 1000000 + elapsed % writer.frequency * 1000000 / writer.frequency;
}

// ---- Lines -----------------------------------------------------------------------------------

namespace {

// `value` in `width` decimal digits at `out`.
void Digits(char* out, std::uint32_t value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DDThh:mm:ss.uuuuuuZ " (28 characters).
void Timestamp(char (&out)[28]) noexcept {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    SYSTEMTIME time;
    FileTimeToSystemTime(&now, &time);
    const std::uint64_t units = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    std::memcpy(out, "0000-00-00T00:00:00.000000Z ", 28);
    Digits(out, time.wYear, 4);
    Digits(out + 5, time.wMonth, 2);
    Digits(out + 8, time.wDay, 2);
    Digits(out + 11, time.wHour, 2);
    Digits(out + 14, time.wMinute, 2);
    Digits(out + 17, time.wSecond, 2);
    Digits(out + 20, static_cast<std::uint32_t>(units % 10000000 / 10), 6);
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
    if (c >= 0xD800 && c < 0xDC00 && *text >= 0xDC00 && *text < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*text++ - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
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
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
    line.Text(bytes, n);
}

// Texts longer than this are cut, so that a line stays readable.
constexpr std::size_t QuotedLimit = 1024;

}  // namespace

Line::Line() noexcept : data_(inline_) {
    char stamp[28];
    Timestamp(stamp);
    Text(stamp, sizeof stamp).Text("[").Decimal(GetCurrentThreadId()).Text("] #").Decimal(CurrentCall()).Text(" ");
}

Line::~Line() {
    if (data_ != inline_) {
        std::free(data_);
    }
}

bool Line::Reserve(std::size_t more) noexcept {
    if (failed_) {
        return false;
    }
    if (size_ + more + 1 <= capacity_) {
        return true;
    }
    const std::size_t capacity = (size_ + more + 1) * 2;
    char* grown = static_cast<char*>(data_ == inline_ ? std::malloc(capacity) : std::realloc(data_, capacity));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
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
        c < 0x80 ? QuotedAscii(*this, c) : EscapeUnit(*this, c);
    }
    return Text(text[n] != 0 ? "\"..." : "\"");
}

Line& Line::Decimal(std::int64_t value) noexcept {
    char digits[24];
    std::size_t n = sizeof digits;
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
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

Line& Line::Guid(const GUID& value) noexcept {
    static const char hex[] = "0123456789ABCDEF";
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
    if (fields_) {
        Text(", ");
    }
    fields_ = true;
    return Text(name).Text("=");
}

Line& Line::Duration(std::int64_t ticks) noexcept { return Text(" [").Decimal(MicrosecondsSince(ticks)).Text(" us]"); }

void Line::Write() noexcept { Write(nullptr, 0); }

namespace {

// The document's lines, indented, in writes of whole lines (one per line to the debugger).
class DocumentLines : Noncopyable {
public:
    void Add(const char* text, std::size_t length) noexcept {
        if (used_ + length > sizeof buffer_) {
            Flush();
        }
        if (length > sizeof buffer_) {
            Emit(text, length);
            return;
        }
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
    }
    void EndLine() noexcept {
        Add("\n", 1);
        if (writer.sink == Sink::Debugger) {
            Flush();
        }
    }
    void Flush() noexcept {
        if (used_ != 0) {
            Emit(buffer_, used_);
        }
        used_ = 0;
    }

private:
    char buffer_[4096];
    std::size_t used_ = 0;
};

void WriteDocument(const char* text, std::uint32_t size) noexcept {
    DocumentLines out;
    std::uint32_t begin = 0;
    while (begin < size) {
        const void* found = std::memchr(text + begin, '\n', size - begin);
        const std::uint32_t end =
            found != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(found) - text) : size;
        out.Add("    ", 4);
        out.Add(text + begin, end - begin);
        out.EndLine();
        begin = end + 1;
    }
    out.Flush();
}

}  // namespace

void Line::Write(const void* document, std::uint32_t size) noexcept {
    Put('\n');
    if (failed_) {
        return;
    }
    const WriterLock lock;
    const FileTurn turn;
    Emit(data_, size_);
    if (document != nullptr && size != 0) {
        WriteDocument(static_cast<const char*>(document), size);
    }
}

void Line::Put(char c) noexcept {
    if (Reserve(1)) {
        data_[size_++] = c;
    }
}

}  // namespace tq::pql::osdep::trace
