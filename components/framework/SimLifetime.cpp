#include "SimLifetime.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "foundation/Win32.h"

#include <winternl.h>
#include "osdep/UniqueHandle.h"

namespace tq::sim {

namespace {

// Has no destructor work, so it can still be read after the module's static objects are gone.
std::atomic<bool> gDetached{false};

constexpr DWORD LogPathCapacity = 1024;

using CurrentPebFunction = void*(WINAPI*)();

// ntdll's RtlGetCurrentPeb, looked up once: a look-up takes the loader lock, where the calls of
// every thread would meet at each call.
std::atomic<CurrentPebFunction> gCurrentPeb{nullptr};

CurrentPebFunction CurrentPeb() noexcept {
    CurrentPebFunction found = gCurrentPeb.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<CurrentPebFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb")));
        gCurrentPeb.store(found, std::memory_order_release);
    }
    return found;
}

}  // namespace

void MarkDetached() noexcept { gDetached.store(true); }

// Whether the calling thread holds the loader lock: the critical section that the process
// environment block (from ntdll's RtlGetCurrentPeb) names (at 0xA0, or 0x110 in a 64-bit process) is owned by this
// thread.
bool HoldsLoaderLock() noexcept {
    const CurrentPebFunction currentPeb = CurrentPeb();
    if (currentPeb == nullptr) {
        return false;
    }
    const auto* peb = static_cast<const unsigned char*>(currentPeb());
    const std::size_t offset = sizeof(void*) == 8 ? 0x110 : 0xA0;
    const auto* lock = *reinterpret_cast<const RTL_CRITICAL_SECTION* const*>(peb + offset);
    return lock != nullptr &&
           lock->OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

void NoteUnsafeCall(const char* call) noexcept {
    const bool detached = gDetached.load();
    if (!detached && !HoldsLoaderLock()) {
        return;
    }
    wchar_t path[LogPathCapacity];
    const DWORD length = GetEnvironmentVariableW(L"QUORVEL_SIM_AFTER_DETACH_LOG", path, LogPathCapacity);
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
    if (!detached) {
        const char suffix[] = " under the loader lock";
        WriteFile(log.Get(), suffix, sizeof suffix - 1, &written, nullptr);
    }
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
