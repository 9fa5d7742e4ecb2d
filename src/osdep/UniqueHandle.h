// Owner of one kernel object handle (a file, an event, a process), closed with CloseHandle.
// Functions that answer INVALID_HANDLE_VALUE on failure go through FromCreate, so that the
// owner's one empty value is null.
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

// The result of CreateFileW and its kind: INVALID_HANDLE_VALUE becomes the empty owner.
inline UniqueHandle FromCreate(HANDLE handle) noexcept {
    return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace tq::pql::osdep
