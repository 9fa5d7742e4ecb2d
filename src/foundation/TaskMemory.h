// Task-memory allocation (the COM task allocator) and the process-wide IMalloc.
//
// Buffers that cross a component boundary, string buffers and document lists come from here,
// so that any receiver can free them with the same allocator. The IMalloc of the task
// allocator is taken at its first use and never released.
#pragma once

#include <cstdint>

#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql {

// CoTaskMemAlloc(n); a null result throws std::bad_alloc.
void* TaskAlloc(std::uint32_t n);
// CoTaskMemRealloc(p, n); a null result throws std::bad_alloc when n > 0. With n == 0 the
// block is freed and null is returned.
void* TaskRealloc(void* p, std::uint32_t n);
// CoTaskMemRealloc(p, n), the result as it is: null on failure, with p still valid. With
// n == 0 the block is freed and null is returned.
void* TaskTryRealloc(void* p, std::uint32_t n) noexcept;
// CoTaskMemFree(p) unless p is null.
void TaskFree(void* p) noexcept;
// SysFreeString for the system strings (BSTR) that other components hand out; null is fine.
void FreeSysString(BSTR s) noexcept;

// The task allocator's IMalloc (CoGetMalloc(MEMCTX_TASK)), taken at the first call (thread-safe)
// and held for good; the byte buffer allocates only through it. Not AddRef'ed for the caller.
// Null only when CoGetMalloc failed, when the byte buffer uses the CoTaskMem functions of the
// same allocator.
IMalloc* GetTaskMalloc() noexcept;

// Policies of the two kinds of block other components hand over: task memory and BSTRs.
struct TaskMemoryPolicy {
    using Handle = void*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle block) noexcept { TaskFree(block); }
};
struct SysStringPolicy {
    using Handle = BSTR;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle text) noexcept { FreeSysString(text); }
};

// Owner of one task-memory block: frees it on scope exit unless released.
using TaskMemoryBlock = UniqueResource<TaskMemoryPolicy>;
// Owner of one BSTR handed out by another component.
using UniqueSysString = UniqueResource<SysStringPolicy>;

}  // namespace tq::pql
