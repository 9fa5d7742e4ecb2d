// The task-memory spy: an IMallocSpy that tracks live blocks and fails allocations on request.
#include "TaskMemorySpy.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_set>

#include "SpyRegistration.h"
#include "foundation/Win32.h"

namespace qv::test {

namespace {

// The set's own memory comes from the C runtime directly: the spy runs inside the library's
// task allocations, where a heap failure that a test arms (HeapHook.h) must not reach it.
template <class T>
struct RuntimeAllocator {
    using value_type = T;
    RuntimeAllocator() = default;
    template <class U>
    RuntimeAllocator(const RuntimeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::malloc(n * sizeof(T))) {
            return static_cast<T*>(p);
        }
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    bool operator==(const RuntimeAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const RuntimeAllocator<U>&) const noexcept {
        return false;
    }
};

// Live blocks by address. Blocks allocated before the spy was registered are not in it, and
// their frees are ignored.
class BlockSet {
public:
    void Add(void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.insert(p);
    }
    void Remove(void* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.erase(p);
    }
    std::uint32_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::uint32_t>(blocks_.size());
    }

private:
    std::mutex mutex_;
    std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>, RuntimeAllocator<void*>> blocks_;
};

// Decides whether the next allocation fails.
class FailureSwitch {
public:
    void Arm(std::uint32_t skip, FailureMode mode) {
        mode_.store(mode);
        remaining_.store(static_cast<std::int64_t>(skip));
        armed_.store(true);
    }
    void Disarm() { armed_.store(false); }

    // Counts an allocation that cannot be failed.
    void CountOnly() { allocations_.fetch_add(1); }

    // Counts one allocation; true when it must fail.
    bool NextFails() {
        allocations_.fetch_add(1);
        if (!armed_.load()) {
            return false;
        }
        const std::int64_t before = remaining_.fetch_sub(1);
        if (before > 0) {
            return false;
        }
        if (mode_.load() == FailOnce) {
            armed_.store(false);
        }
        return true;
    }
    std::uint32_t Allocations() const { return allocations_.load(); }

private:
    std::atomic<bool> armed_{false};
    std::atomic<std::int64_t> remaining_{0};
    std::atomic<FailureMode> mode_{FailFromThenOn};
    std::atomic<std::uint32_t> allocations_{0};
};

BlockSet gBlocks;
FailureSwitch gSwitch;

// What PreRealloc saw, for the matching PostRealloc on the same thread.
thread_local void* tReallocSource = nullptr;
thread_local SIZE_T tReallocSize = 0;

class Spy final : public IMallocSpy {
public:
    // IUnknown: a static object, never deleted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
            *object = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // The allocator does not let a spy fail a request for 0 bytes.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override {
        if (cbRequest == 0) {
            gSwitch.CountOnly();
            return 0;
        }
        return gSwitch.NextFails() ? 0 : cbRequest;
    }
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override {
        if (pActual != nullptr) {
            gBlocks.Add(pActual);
        }
        return pActual;
    }

    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL) override {
        if (pRequest != nullptr) {
            gBlocks.Remove(pRequest);
        }
        return pRequest;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}

    // A reallocation to a non-zero size is an allocation that may be failed; the old block then
    // stays valid (and live).
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL) override {
        *ppNewRequest = pRequest;
        tReallocSource = pRequest;
        tReallocSize = cbRequest;
        if (cbRequest != 0 && gSwitch.NextFails()) {
            tReallocSource = nullptr;
            return 0;
        }
        return cbRequest;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override {
        void* source = tReallocSource;
        tReallocSource = nullptr;
        if (pActual != nullptr) {
            if (source != nullptr) {
                gBlocks.Remove(source);
            }
            gBlocks.Add(pActual);
        } else if (tReallocSize == 0 && source != nullptr) {
            gBlocks.Remove(source);  // a reallocation to size 0 frees the block
        }
        return pActual;
    }

    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

Spy gSpy;

}  // namespace

bool RegisterTaskMemorySpy() { return SUCCEEDED(CoRegisterMallocSpy(&gSpy)); }

std::uint32_t LiveBlocks() { return gBlocks.Count(); }

std::uint32_t AllocationCount() { return gSwitch.Allocations(); }

void FailAllocationAfter(std::uint32_t skip, FailureMode mode) { gSwitch.Arm(skip, mode); }

void StopFailingAllocations() { gSwitch.Disarm(); }

}  // namespace qv::test
