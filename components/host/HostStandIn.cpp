/*
 * Plays the host's side of value conversion for tests: it flattens variants into task-memory
 * blocks, takes the blocks back, and keeps a record of the calls. Both host functions count and
 * record a call before they look at its arguments, so refused and throwing calls show up as well.
 * The totals are atomics, the last calls lie under gRecordLock, and the per-thread counts need no
 * lock. A test resets the counters, lets calls run, and then reads them through the control
 * exports.
 */
#include "HostStandIn.h"

#include <atomic>
#include <cstring>

#include <windows.h>
#include <objbase.h>

using host_standin::CallRecord;
using host_standin::HostValue;
using host_standin::ThreadCounters;
using host_standin::ValueType;

// The export that marks an executable as the host; its value is this copy's version word.
extern "C" {
__declspec(dllexport) std::uint32_t gRORIVersion = QV_HOST_VERSION_WORD;
}

namespace {

std::atomic<std::uint32_t> gFlattenCalls{0};
std::atomic<std::uint32_t> gDisposeCalls{0};
std::atomic<std::uint32_t> gNullDisposals{0};
std::atomic<std::int32_t> gLiveBlocks{0};
// The calls received from the current thread; each copy of the module has its own.
thread_local ThreadCounters tThreadCalls{};
// The last calls, written by every calling thread.
SRWLOCK gRecordLock = SRWLOCK_INIT;
CallRecord gLastFlatten{};
CallRecord gLastDispose{};

// A record spans several words, so the copy is made under the lock; otherwise a reader could see
// parts of two calls.
void Record(CallRecord& last, const CallRecord& call) {
    AcquireSRWLockExclusive(&gRecordLock);
    last = call;
    ReleaseSRWLockExclusive(&gRecordLock);
}

// The block and size that a variant flattens to; false when it cannot be flattened.
bool Flatten(const HostValue& value, void** data, std::int32_t* size) {
    const void* source = nullptr;
    std::uint32_t length = 0;
    switch (value.type) {
    case ValueType::Int32:
        source = &value.int32;
        length = sizeof(value.int32);
        break;
    case ValueType::Float64:
        source = &value.float64;
        length = sizeof(value.float64);
        break;
    case ValueType::Bytes:
        source = value.bytes;
        length = value.size;
        break;
    // Leaves before the outputs are written, as does a failed allocation below, so the caller's
    // values survive a refusal.
    default: return false;
    }
    void* block = nullptr;
    // A length of 0 gives a null block that is not counted as live. DSDisposePtr likewise leaves
    // the live count alone for null, so the two stay balanced.
    if (length != 0) {
        block = CoTaskMemAlloc(length);
        if (block == nullptr) return false;
        std::memcpy(block, source, length);
        gLiveBlocks.fetch_add(1);
    }
    *data = block;
    *size = static_cast<std::int32_t>(length);
    return true;
}

}  // namespace

extern "C" std::int32_t YlVarToPQLFlex(std::uintptr_t variant, void** data, std::int32_t* size) {
    gFlattenCalls.fetch_add(1);
    ++tThreadCalls.flattenCalls;
    // The argument's address and the return address are taken here, not inside Record, where they
    // would describe the helper's own frame.
    Record(gLastFlatten, CallRecord{variant, data, size, &variant, __builtin_return_address(0)});
    const auto* value = reinterpret_cast<const HostValue*>(variant);
    if (value == nullptr || data == nullptr || size == nullptr) return host_standin::CannotFlatten;
    // Thrown before Flatten, which would answer false for this type. The outputs are untouched,
    // but the call is already counted.
    if (value->type == ValueType::Throws) throw host_standin::Refused{value->int32};
    return Flatten(*value, data, size) ? 0 : host_standin::CannotFlatten;
}

extern "C" void DSDisposePtr(void* block) {
    gDisposeCalls.fetch_add(1);
    ++tThreadCalls.disposeCalls;
    Record(gLastDispose,
           CallRecord{reinterpret_cast<std::uintptr_t>(block), nullptr, nullptr, &block, __builtin_return_address(0)});
    if (block == nullptr) {
        gNullDisposals.fetch_add(1);
        return;
    }
    gLiveBlocks.fetch_sub(1);
    // Pairs with the CoTaskMemAlloc in Flatten, so `block` must come from that allocator.
    CoTaskMemFree(block);
}

extern "C" void HostStandInGetCounters(host_standin::Counters* counters) {
    // The lock keeps each last-call record whole, but the totals move without it: while other
    // threads call, a total may already include a call that the record does not show yet.
    AcquireSRWLockExclusive(&gRecordLock);
    *counters = host_standin::Counters{gFlattenCalls.load(), gDisposeCalls.load(), gNullDisposals.load(),
                                       gLiveBlocks.load(),   gLastFlatten,         gLastDispose};
    ReleaseSRWLockExclusive(&gRecordLock);
}

extern "C" void HostStandInGetThreadCounters(ThreadCounters* counters) { *counters = tThreadCalls; }

extern "C" void HostStandInReset() {
    tThreadCalls = ThreadCounters{};
    gFlattenCalls.store(0);
    gDisposeCalls.store(0);
    gNullDisposals.store(0);
    // Best called with no block outstanding: a block handed out before the reset and disposed of
    // after it takes the count to -1.
    gLiveBlocks.store(0);
    Record(gLastFlatten, CallRecord{});
    Record(gLastDispose, CallRecord{});
}

extern "C" std::uint32_t HostStandInVersionWord() { return QV_HOST_VERSION_WORD; }
