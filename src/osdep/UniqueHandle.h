// Owners of a kernel object handle (a file, a mutex, a process), closed with CloseHandle, and of
// a file search handle, closed with FindClose. Functions that answer INVALID_HANDLE_VALUE on
// failure go through FromCreate, so that an owner's one empty value is null.
#pragma once

#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql::osdep {

struct KernelHandlePolicy {
    using Handle = HANDLE;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandlePolicy>;

struct FindHandlePolicy {
    using Handle = HANDLE;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { FindClose(handle); }
};
using UniqueFindHandle = UniqueResource<FindHandlePolicy>;

// The result of CreateFileW, FindFirstFileW and their kind: INVALID_HANDLE_VALUE becomes the
// empty owner.
template <class Owner = UniqueHandle>
Owner FromCreate(HANDLE handle) noexcept {
    return Owner(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace tq::pql::osdep
