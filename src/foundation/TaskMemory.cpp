// Task-memory functions over the COM task allocator, and the process-wide IMalloc.
#include "foundation/TaskMemory.h"

#include <new>

#include "foundation/Win32.h"

namespace tq::pql {

namespace {

// The task allocator's IMalloc, or null when CoGetMalloc fails.
IMalloc* TakeTaskMalloc() noexcept {
    IMalloc* taken = nullptr;
    return SUCCEEDED(CoGetMalloc(MEMCTX_TASK, &taken)) ? taken : nullptr;
}

}  // namespace

void* TaskAlloc(std::uint32_t n) {
    void* p = CoTaskMemAlloc(n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// A reallocation to 0 bytes frees the block, which is said directly: with a spy registered on
// the allocator, a size of 0 would otherwise read as a refused reallocation and keep the block.
void* TaskRealloc(void* p, std::uint32_t n) {
    if (n == 0) {
        TaskFree(p);
        return nullptr;
    }
    void* q = CoTaskMemRealloc(p, n);
    if (q == nullptr) {
        throw std::bad_alloc();
    }
    return q;
}

void* TaskTryRealloc(void* p, std::uint32_t n) noexcept {
    if (n == 0) {
        TaskFree(p);
        return nullptr;
    }
    return CoTaskMemRealloc(p, n);
}

void TaskFree(void* p) noexcept {
    if (p != nullptr) {
        CoTaskMemFree(p);
    }
}

void FreeSysString(BSTR s) noexcept { SysFreeString(s); }

// Taken at the first use (never while the library is being loaded) and never released: at
// unload the library makes no call into the allocator's module. CoGetMalloc hands out the
// process's one task allocator, whose reference count has no effect.
IMalloc* GetTaskMalloc() noexcept {
    static IMalloc* const taken = TakeTaskMalloc();
    return taken;
}

}  // namespace tq::pql
