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

// The store's lock across processes: a named mutex per store folder, held for the lifetime.
class StoreLock {
public:
    explicit StoreLock(const std::wstring& folder);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return held_; }

private:
    pql::osdep::UniqueHandle mutex_;
    bool held_ = false;
};

enum class ReadOutcome { Missing, Read, Failed };
// The whole file (at most 256 MiB).
ReadOutcome ReadFileBytes(const std::wstring& path, Bytes& bytes);
// Writes a new file beside the old one and moves it over the old one, so that a reader sees
// either the old or the new content, never a part.
bool ReplaceFileBytes(const std::wstring& path, const Bytes& bytes);

}  // namespace tq::sim
