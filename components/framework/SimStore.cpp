// Map: store folder, the locks of its files, reading and atomic replacement of files.
#include "SimStore.h"

#include <zlib.h>

#include <map>

namespace tq::sim {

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

namespace {

// The named mutexes this process has made, by name, closed when the module unloads. Guarded by
// a lock of its own, held only to find or add an entry.
class MutexTable {
public:
    MutexTable() { InitializeCriticalSection(&section_); }
    ~MutexTable() { DeleteCriticalSection(&section_); }
    MutexTable(const MutexTable&) = delete;
    MutexTable& operator=(const MutexTable&) = delete;

    HANDLE Find(const std::wstring& name) {
        EnterCriticalSection(&section_);
        HANDLE mutex = nullptr;
        try {
            auto found = mutexes_.find(name);
            if (found == mutexes_.end()) {
                pql::osdep::UniqueHandle made(CreateMutexW(nullptr, FALSE, name.c_str()));
                if (made) found = mutexes_.emplace(name, std::move(made)).first;
            }
            mutex = found != mutexes_.end() ? found->second.Get() : nullptr;
        } catch (...) {
            mutex = nullptr;  // memory ran out: no lock, the caller reports the store unreadable
        }
        LeaveCriticalSection(&section_);
        return mutex;
    }

private:
    CRITICAL_SECTION section_;
    std::map<std::wstring, pql::osdep::UniqueHandle> mutexes_;
};

MutexTable mutexTable;

}  // namespace

StoreLock::StoreLock(const std::wstring& path) {
    std::wstring upper = path;
    CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(upper.data()), static_cast<uInt>(upper.size() * sizeof(wchar_t)));
    // Two paths of one checksum share a mutex: they then wait for each other, nothing worse.
    HANDLE mutex = mutexTable.Find(L"Local\\QuorvelSimStore-" + std::to_wstring(crc));
    // An abandoned mutex (a process died holding it) is ours now; controller files were replaced
    // atomically, so they are whole, and the journal's reader ignores a torn last record.
    if (mutex != nullptr && WaitForSingleObject(mutex, INFINITE) != WAIT_FAILED) mutex_ = mutex;
}

StoreLock::~StoreLock() {
    if (mutex_ != nullptr) {
        ReleaseMutex(mutex_);
    }
}

ReadOutcome ReadFileBytes(const std::wstring& path, Bytes& bytes) {
    const pql::osdep::UniqueHandle file =
        pql::osdep::FromCreate(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                              : ReadOutcome::Failed;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x10000000) {
        return ReadOutcome::Failed;
    }
    bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Read;
}

bool ReplaceFileBytes(const std::wstring& path, const Bytes& bytes) {
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    {
        pql::osdep::UniqueHandle file = pql::osdep::FromCreate(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        DWORD written = 0;
        const bool ok = bytes.empty() ||
                        (WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                         written == bytes.size());
        if (!ok || !FlushFileBuffers(file.Get())) {
            file.Reset();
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

}  // namespace tq::sim
