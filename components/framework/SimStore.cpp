// Map: store folder, handle owner, store lock, reading and atomic replacement of files.
#include "SimStore.h"

#include <zlib.h>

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

void HandleOwner::Close() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

StoreLock::StoreLock(const std::wstring& folder) : mutex_(nullptr) {
    std::wstring upper = folder;
    CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(upper.data()), static_cast<uInt>(upper.size() * sizeof(wchar_t)));
    const std::wstring name = L"Local\\QuorvelSimStore-" + std::to_wstring(crc);
    mutex_.handle = CreateMutexW(nullptr, FALSE, name.c_str());
    // An abandoned mutex (a process died holding it) is ours now; controller files were replaced
    // atomically, so they are whole, and the journal's reader ignores a torn last record.
    held_ = mutex_.handle != nullptr && WaitForSingleObject(mutex_.handle, INFINITE) != WAIT_FAILED;
}

StoreLock::~StoreLock() {
    if (held_) {
        ReleaseMutex(mutex_.handle);
    }
}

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
            file.Close();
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
