// Map: text helpers, journal, injections, target settings, controllers in memory and in the
// store (files, their lock, atomic replacement), reset.
#include "SimState.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tq::sim {

std::atomic<std::int32_t> LiveObjects{0};
std::atomic<std::int32_t> References{0};

namespace {

// Everything below is guarded by one lock: the stand-in may be called from several threads.
std::recursive_mutex& StateLock() {
    static std::recursive_mutex lock;
    return lock;
}

struct Injection {
    std::string call;
    std::int32_t remaining;
    Injected kind;
    std::int32_t value;
};

struct MemoryState {
    std::vector<CallRecord> journal;
    std::vector<Injection> injections;
    std::map<std::u16string, TargetSettings> settings;
    std::map<std::u16string, Controller> controllers;
};

MemoryState& Memory() {
    static MemoryState state;
    return state;
}

std::u16string Key(const std::u16string& target) {
    std::u16string key = target;
    if (!key.empty()) {
        CharUpperBuffW(reinterpret_cast<wchar_t*>(&key[0]), static_cast<DWORD>(key.size()));
    }
    return key;
}

// ---- Store files ------------------------------------------------------------------------

std::wstring StoreFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"QUORVEL_SIM_STORE", buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    std::wstring folder(buffer, n);
    if (folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    return folder;
}

std::wstring ControllerFile(const std::wstring& folder, const std::u16string& target) {
    static const wchar_t Hex[] = L"0123456789ABCDEF";
    std::wstring name = folder;
    for (char16_t c : Key(target)) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            name += Hex[(c >> shift) & 0xF];
        }
    }
    return name + L".controller";
}

std::wstring JournalFile(const std::wstring& folder) { return folder + L"journal.bin"; }

struct HandleOwner {
    HANDLE handle;
    explicit HandleOwner(HANDLE h) : handle(h) {}
    ~HandleOwner() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    HandleOwner(const HandleOwner&) = delete;
    HandleOwner& operator=(const HandleOwner&) = delete;
};

// The store's lock across processes: a named mutex per store folder.
class StoreLock {
public:
    explicit StoreLock(const std::wstring& folder) : mutex_(nullptr) {
        std::wstring upper = folder;
        CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
        const uLong crc =
            crc32(0L, reinterpret_cast<const Bytef*>(upper.data()), static_cast<uInt>(upper.size() * sizeof(wchar_t)));
        const std::wstring name = L"Local\\QuorvelSimStore-" + std::to_wstring(crc);
        mutex_.handle = CreateMutexW(nullptr, FALSE, name.c_str());
        // An abandoned mutex (a process died holding it) is ours now; the files were replaced
        // atomically, so they are whole.
        held_ = mutex_.handle != nullptr && WaitForSingleObject(mutex_.handle, INFINITE) != WAIT_FAILED;
    }
    ~StoreLock() {
        if (held_) {
            ReleaseMutex(mutex_.handle);
        }
    }
    bool Held() const { return held_; }

private:
    HandleOwner mutex_;
    bool held_ = false;
};

enum class ReadOutcome { Missing, Read, Failed };

ReadOutcome ReadFileBytes(const std::wstring& path, Bytes& bytes) {
    HandleOwner file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                              : ReadOutcome::Failed;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart > 0x10000000) {
        return ReadOutcome::Failed;
    }
    bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Read;
}

// Writes a new file beside the old one and moves it over the old one, so that a reader sees
// either the old or the new content, never a part.
bool ReplaceFileBytes(const std::wstring& path, const Bytes& bytes) {
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    {
        HandleOwner file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        DWORD written = 0;
        const bool ok = bytes.empty() ||
                        (WriteFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                         written == bytes.size());
        if (!ok || !FlushFileBuffers(file.handle)) {
            CloseHandle(file.handle);
            file.handle = nullptr;
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

// Journal file: records one after the other, each the entry's bytes, the data size, the data.
Bytes SerializeJournal(const std::vector<CallRecord>& journal) {
    Bytes out;
    for (const CallRecord& r : journal) {
        const auto* e = reinterpret_cast<const std::uint8_t*>(&r.entry);
        out.insert(out.end(), e, e + sizeof r.entry);
        const auto size = static_cast<std::uint32_t>(r.data.size());
        const auto* s = reinterpret_cast<const std::uint8_t*>(&size);
        out.insert(out.end(), s, s + sizeof size);
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

bool DeserializeJournal(const Bytes& bytes, std::vector<CallRecord>& journal) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        CallRecord r("");
        std::uint32_t size = 0;
        if (bytes.size() - pos < sizeof r.entry + sizeof size) {
            return false;
        }
        std::memcpy(&r.entry, &bytes[pos], sizeof r.entry);
        pos += sizeof r.entry;
        std::memcpy(&size, &bytes[pos], sizeof size);
        pos += sizeof size;
        if (bytes.size() - pos < size) {
            return false;
        }
        r.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        journal.push_back(std::move(r));
    }
    return true;
}

}  // namespace

// ---- Text helpers -----------------------------------------------------------------------

std::u16string ToText(const std::uint16_t* text) {
    std::u16string out;
    for (const std::uint16_t* p = text; p != nullptr && *p != 0; ++p) {
        out.push_back(static_cast<char16_t>(*p));
    }
    return out;
}

std::u16string ToText(const wchar_t* text) { return ToText(reinterpret_cast<const std::uint16_t*>(text)); }

void CopyText(const std::u16string& text, std::uint16_t* out, std::uint32_t capacity) {
    std::uint32_t i = 0;
    for (; i + 1 < capacity && i < text.size(); ++i) {
        out[i] = text[i];
    }
    out[i] = 0;
}

Bytes GuidBytes(const GUID& guid) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&guid);
    return Bytes(p, p + sizeof guid);
}

Bytes NetworkBytes(const GUID& guid) {
    Bytes b = GuidBytes(guid);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    return b;
}

// ---- Journal ----------------------------------------------------------------------------

CallRecord::CallRecord(const char* call) : entry() {
    std::strncpy(entry.call, call, SimCallCapacity - 1);
    entry.command = -1;
    entry.deployMode = -1;
}

void CallRecord::SetTarget(const std::u16string& target) { CopyText(target, entry.target, SimTextCapacity); }

void CallRecord::SetAssembly(const std::u16string& name, const Bytes& typeId, const Bytes& bytes,
                             const std::u16string& checksum) {
    CopyText(name, entry.assemblyName, SimTextCapacity);
    std::memcpy(entry.typeId, typeId.data(), typeId.size() < 16 ? typeId.size() : 16);
    CopyText(checksum, entry.checksumText, SimChecksumCapacity);
    entry.dataSize = static_cast<std::uint32_t>(bytes.size());
    data = bytes;
}

namespace {
bool journaling = true;
}  // namespace

void SetJournaling(bool enabled) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    journaling = enabled;
}

bool Journaling() {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    return journaling;
}

void Journal(const CallRecord& record) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!journaling) {
        return;
    }
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        Memory().journal.push_back(record);
        return;
    }
    StoreLock lock(folder);
    std::vector<CallRecord> journal;
    Bytes bytes;
    if (ReadFileBytes(JournalFile(folder), bytes) == ReadOutcome::Read && !DeserializeJournal(bytes, journal)) {
        journal.clear();  // an unreadable journal starts again rather than failing the call
    }
    journal.push_back(record);
    ReplaceFileBytes(JournalFile(folder), SerializeJournal(journal));
}

std::vector<CallRecord> TakeJournal(std::size_t capacity) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const std::wstring folder = StoreFolder();
    std::vector<CallRecord> journal;
    std::unique_ptr<StoreLock> lock;
    if (folder.empty()) {
        journal.swap(Memory().journal);
    } else {
        lock = std::make_unique<StoreLock>(folder);
        Bytes bytes;
        if (ReadFileBytes(JournalFile(folder), bytes) == ReadOutcome::Read && !DeserializeJournal(bytes, journal)) {
            journal.clear();
        }
    }
    const std::size_t taken = journal.size() < capacity ? journal.size() : capacity;
    std::vector<CallRecord> rest(journal.begin() + static_cast<std::ptrdiff_t>(taken), journal.end());
    journal.erase(journal.begin() + static_cast<std::ptrdiff_t>(taken), journal.end());
    if (folder.empty()) {
        Memory().journal.swap(rest);
    } else {
        ReplaceFileBytes(JournalFile(folder), SerializeJournal(rest));
    }
    return journal;
}

std::vector<CallRecord> ReadJournal() {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        return Memory().journal;
    }
    StoreLock lock(folder);
    std::vector<CallRecord> journal;
    Bytes bytes;
    if (ReadFileBytes(JournalFile(folder), bytes) == ReadOutcome::Read && !DeserializeJournal(bytes, journal)) {
        journal.clear();
    }
    return journal;
}

// ---- Injections and settings ------------------------------------------------------------

Injected TakeInjection(const char* call, std::int32_t& value) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    auto& list = Memory().injections;
    Injected hit = Injected::None;
    for (auto it = list.begin(); it != list.end();) {
        if (it->call == call && --it->remaining == 0) {
            if (hit == Injected::None) {
                hit = it->kind;
                value = it->value;
            }
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    return hit;
}

void AddInjection(const char* call, std::int32_t nth, Injected kind, std::int32_t value) {
    if (call == nullptr || nth < 1) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    Memory().injections.push_back(Injection{call, nth, kind, value});
}

TargetSettings SettingsOf(const std::u16string& target) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const auto found = Memory().settings.find(Key(target));
    return found != Memory().settings.end() ? found->second : TargetSettings();
}

void ChangeSettings(const std::u16string& target, const std::function<void(TargetSettings&)>& change) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    change(Memory().settings[Key(target)]);
}

// ---- Controllers ------------------------------------------------------------------------

namespace {
std::int32_t WithControllerUnguarded(const std::u16string& target, const std::function<bool(Controller&)>& work);
}  // namespace

std::int32_t WithController(const std::u16string& target, const std::function<bool(Controller&)>& work) {
    // Nothing may escape through the framework's calls: a failure of the simulator itself (the
    // task allocator failing under a test's allocation failure, say) becomes a status.
    try {
        return WithControllerUnguarded(target, work);
    } catch (...) {
        return SimStatusInternalFailure;
    }
}

namespace {

std::int32_t WithControllerUnguarded(const std::u16string& target, const std::function<bool(Controller&)>& work) {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        work(Memory().controllers[Key(target)]);
        return 0;
    }
    StoreLock lock(folder);
    if (!lock.Held()) {
        return SimStatusStoreUnreadable;
    }
    const std::wstring path = ControllerFile(folder, target);
    Controller controller;
    Bytes bytes;
    const ReadOutcome outcome = ReadFileBytes(path, bytes);
    if (outcome == ReadOutcome::Failed || (outcome == ReadOutcome::Read && !DeserializeController(bytes, controller))) {
        return SimStatusStoreUnreadable;
    }
    if (work(controller) && !ReplaceFileBytes(path, SerializeController(controller))) {
        return SimStatusStoreUnreadable;
    }
    return 0;
}

}  // namespace

void ResetAll() {
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    journaling = true;
    Memory().journal.clear();
    Memory().injections.clear();
    Memory().settings.clear();
    Memory().controllers.clear();
    const std::wstring folder = StoreFolder();
    if (folder.empty()) {
        return;
    }
    StoreLock lock(folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        // The store's files, and new files that a process ended before moving into place.
        const bool ours = name.rfind(L"journal.bin", 0) == 0 || name.find(L".controller") != std::wstring::npos;
        if (ours) {
            DeleteFileW((folder + name).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace tq::sim
