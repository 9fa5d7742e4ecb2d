// Map: store folder, the locks of its files, reading and atomic replacement of files.
#include "SimStore.h"

#include <zlib.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string_view>

namespace tq::sim {

void ReadStoreFolder(StoreFolderName& folder) noexcept {
    folder.length = 0;
    const DWORD n = GetEnvironmentVariableW(L"QUORVEL_SIM_STORE", folder.text, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return;
    }
    folder.length = n;
    if (folder.text[n - 1] != L'\\' && folder.text[n - 1] != L'/') {
        folder.text[folder.length++] = L'\\';
    }
    folder.text[folder.length] = L'\0';
}

std::wstring StoreFolder() {
    StoreFolderName folder;
    ReadStoreFolder(folder);
    return std::wstring(folder.text, folder.length);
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

    HANDLE Find(const wchar_t* name) {
        EnterCriticalSection(&section_);
        HANDLE mutex = nullptr;
        try {
            auto found = mutexes_.find(std::wstring_view(name));
            if (found == mutexes_.end()) {
                pql::osdep::UniqueHandle made(CreateMutexW(nullptr, FALSE, name));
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
    std::map<std::wstring, pql::osdep::UniqueHandle, std::less<>> mutexes_;  // found by a view
};

MutexTable mutexTable;

// The checksum of the path in upper case, taken a piece at a time through a buffer on the stack
// (a lock is taken at every call: no heap block for it). CharUpperBuffW maps each unit alone, so
// the pieces give the text that the whole path would.
uLong UpperPathChecksum(const std::wstring& path) {
    wchar_t piece[256];
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < path.size(); at += 256) {
        const std::size_t n = path.size() - at < 256 ? path.size() - at : 256;
        std::wmemcpy(piece, path.data() + at, n);
        CharUpperBuffW(piece, static_cast<DWORD>(n));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece), static_cast<uInt>(n * sizeof(wchar_t)));
    }
    return crc;
}

}  // namespace

StoreLock::StoreLock(const std::wstring& path) {
    const uLong crc = UpperPathChecksum(path);
    wchar_t name[48];
    std::swprintf(name, 48, L"Local\\QuorvelSimStore-%lu", static_cast<unsigned long>(crc));
    // Two paths of one checksum share a mutex: they then wait for each other, nothing worse.
    HANDLE mutex = mutexTable.Find(name);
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
        // Only a file that is not there counts as Missing. Anything else, such as a sharing
        // violation, must be Failed, or WithController would start afresh and replace a controller
        // that exists.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                              : ReadOutcome::Failed;
    }
    LARGE_INTEGER size;
    // The limit also lets the size fit the DWORD of the single ReadFile below.
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > 0x10000000) {
        return ReadOutcome::Failed;
    }
    bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
    DWORD read = 0;
    // An empty file skips the read and succeeds with no bytes; a short read is a failure. `bytes`
    // is meaningful only when the answer is Read.
    if (!bytes.empty() && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Read;
}

bool ReplaceFileBytes(const std::wstring& path, const Bytes& bytes) {
    // The process id keeps processes apart, but threads of one process would share this name, so
    // callers need the store's lock.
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
        // Flushed before the move, so that the final name does not come to stand for data not yet
        // written out. The file is opened without sharing, so the handle must close before the
        // deletion here and before the move below.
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
