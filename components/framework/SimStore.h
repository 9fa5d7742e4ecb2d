// The store folder named by QUORVEL_SIM_STORE: its lock across processes and the file helpers
// that the controllers and the journal share.
#pragma once

#include <string>

#include "SimModel.h"
#include "foundation/Win32.h"
#include "osdep/UniqueHandle.h"

namespace tq::sim {

// The store folder with a trailing separator, or empty when no store is set.
std::wstring StoreFolder();

// The same folder in a buffer of the caller's, for the calls that only tell whether a store is
// set and hand the folder on: reading it takes no heap block (many calls at once would meet at
// the heap's lock for it).
struct StoreFolderName {
    wchar_t text[MAX_PATH + 1];
    std::size_t length = 0;  // 0: no store
};
void ReadStoreFolder(StoreFolderName& folder) noexcept;

// A lock across processes on one file of the store (a controller's file, the journal): a named
// mutex per file, made the first time this process asks for it and kept until the module
// unloads, held for the lifetime. A mutex belongs to a thread, so the lock also keeps the other
// threads of this process out; a thread may take it again while it holds it.
class StoreLock {
public:
    explicit StoreLock(const std::wstring& path);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return mutex_ != nullptr; }

private:
    HANDLE mutex_ = nullptr;  // owned by the process's table of mutexes
};

enum class ReadOutcome { Missing, Read, Failed };
// The whole file (at most 256 MiB).
ReadOutcome ReadFileBytes(const std::wstring& path, Bytes& bytes);
// Writes a new file beside the old one and moves it over the old one, so that a reader sees
// either the old or the new content, never a part.
bool ReplaceFileBytes(const std::wstring& path, const Bytes& bytes);

}  // namespace tq::sim
