// Task-memory functions over the COM task allocator, and the process-wide IMalloc.
#include "foundation/TaskMemory.h"

#include <new>

#include "foundation/Win32.h"

namespace tq::pql {

namespace {

// Holds the task allocator's IMalloc until static destruction (unload).
class TaskMallocHolder {
public:
    TaskMallocHolder() noexcept {
        if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc_))) {
            malloc_ = nullptr;
        }
    }
    TaskMallocHolder(const TaskMallocHolder&) = delete;
    TaskMallocHolder& operator=(const TaskMallocHolder&) = delete;
    ~TaskMallocHolder() {
        if (malloc_ != nullptr) {
            malloc_->Release();
            malloc_ = nullptr;
        }
    }
    IMalloc* Get() const noexcept { return malloc_; }

private:
    IMalloc* malloc_ = nullptr;
};

// Created on first use, so that objects of other units that use the byte buffer during their
// own static initialisation find it and are destroyed before it.
const TaskMallocHolder& TaskMalloc() {
    static const TaskMallocHolder holder;
    return holder;
}

// Takes the IMalloc while the library loads, before any export runs.
const bool gTaskMallocTaken = TaskMalloc().Get() != nullptr;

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

void FreeSysString(wchar_t* s) noexcept { SysFreeString(s); }

IMalloc* GetTaskMalloc() noexcept { return TaskMalloc().Get(); }

}  // namespace tq::pql
