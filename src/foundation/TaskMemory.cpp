// Task-memory functions over the COM task allocator, and the process-wide IMalloc.
#include "foundation/TaskMemory.h"

#include <new>
#include <utility>

#include "foundation/ComPtr.h"
#include "foundation/ProcessEnd.h"

#include "foundation/Win32.h"

namespace tq::pql {

namespace {

// The task allocator's IMalloc. A plain pointer, valid to read at any time of the process: it is
// null before the library takes it and again after the library released it at unload.
IMalloc* gTaskMalloc = nullptr;
bool gTaskMallocReleased = false;

void TakeTaskMalloc() noexcept {
    if (gTaskMalloc == nullptr && !gTaskMallocReleased && FAILED(CoGetMalloc(MEMCTX_TASK, &gTaskMalloc))) {
        gTaskMalloc = nullptr;
    }
}

// Takes the IMalloc while the library loads, before any export runs, and releases it when the
// library is unloaded.
class TaskMallocLifetime {
public:
    TaskMallocLifetime() noexcept { TakeTaskMalloc(); }
    TaskMallocLifetime(const TaskMallocLifetime&) = delete;
    TaskMallocLifetime& operator=(const TaskMallocLifetime&) = delete;
    ~TaskMallocLifetime() {
        gTaskMallocReleased = true;
        if (ProcessEnding()) {
            gTaskMalloc = nullptr;  // the process ends: the allocator's module is left alone
            return;
        }
        const ComPtr<IMalloc> released = ComPtr<IMalloc>::Attached(std::exchange(gTaskMalloc, nullptr));
    }
};

TaskMallocLifetime gTaskMallocLifetime;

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

IMalloc* GetTaskMalloc() noexcept {
    // Objects of other units may need it during their own static initialisation.
    TakeTaskMalloc();
    return gTaskMalloc;
}

}  // namespace tq::pql
