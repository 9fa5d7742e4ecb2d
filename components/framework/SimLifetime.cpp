/*
 * Keeps one process-wide flag that DllMain sets on detach and that each noted call tests first, so
 * a call before the detach costs one atomic load and touches no file.
 */
#include "SimLifetime.h"

#include <atomic>
#include <cstring>

#include "foundation/Win32.h"
#include "osdep/UniqueHandle.h"

namespace tq::sim {

namespace {

// Has no destructor work, so it can still be read after the module's static objects are gone.
std::atomic<bool> gDetached{false};

constexpr DWORD LogPathCapacity = 1024;

}  // namespace

void MarkDetached() noexcept { gDetached.store(true); }

void NoteCallAfterDetach(const char* call) noexcept {
    if (!gDetached.load()) {
        return;
    }
    wchar_t path[LogPathCapacity];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_SIM_AFTER_DETACH_LOG", path, LogPathCapacity);
    // For a buffer that is too small the call returns the size needed, 1024 or more here, and no
    // usable path.
    if (length == 0 || length >= LogPathCapacity) {
        return;
    }
    const tq::pql::osdep::UniqueHandle log = tq::pql::osdep::FromCreate(
        CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!log.IsValid()) {
        return;
    }
    DWORD written = 0;
    WriteFile(log.Get(), call, static_cast<DWORD>(std::strlen(call)), &written, nullptr);
    WriteFile(log.Get(), "\n", 1, &written, nullptr);
}

}  // namespace tq::sim

// Marks the detach, whether the module is unloaded or the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        tq::sim::MarkDetached();
    }
    return TRUE;
}
