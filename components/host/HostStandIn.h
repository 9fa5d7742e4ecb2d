// The stand-in of the host's run-time engine: a module that exports gRORIVersion (which marks
// an executable as the host), YlVarToPQLFlex and DSDisposePtr, and test control. It is built
// as several DLLs under other names and image versions (vlhost.dll, vlhost1.dll to
// vlhost8.dll, rori.dll, ylffrt.dll), and into an executable that is its own host.
//
// A host variant is a pointer-sized word holding the address of a HostValue. YlVarToPQLFlex
// flattens it into a task-memory block: an Int32 into its 4 bytes, a Float64 into its 8 bytes,
// Bytes into a copy of its bytes (none: a null block and size 0). Any other variant, a null
// word among them, answers CannotFlatten and leaves the outputs alone. DSDisposePtr frees a
// block (null is allowed). Both count their calls, in all and per calling thread, and record
// the last one.
#pragma once

#include <cstdint>

namespace host_standin {

// Throws: YlVarToPQLFlex throws a Refused carrying the value's int32 (an exception that
// leaves the host function and must reach the caller through the thunk).
enum class ValueType : std::uint32_t { Int32 = 1, Float64 = 2, Bytes = 3, Throws = 4, Unsupported = 99 };

// What YlVarToPQLFlex throws for a Throws variant.
struct Refused {
    std::int32_t code;
};

struct HostValue {
    ValueType type;
    std::int32_t int32;
    double float64;
    const void* bytes;
    std::uint32_t size;
};

// YlVarToPQLFlex's error code for a variant it cannot flatten, or null outputs.
constexpr std::int32_t CannotFlatten = 8001;

// One call as the host function received it: its arguments, where they lay on the stack and
// the address it returns to.
struct CallRecord {
    std::uintptr_t first;  // the variant, or the block given to DSDisposePtr
    void** data;
    std::int32_t* size;
    const void* argumentsAt;
    const void* returnAddress;
};

struct Counters {
    std::uint32_t flattenCalls;
    std::uint32_t disposeCalls;
    std::uint32_t nullDisposals;
    std::int32_t liveBlocks;  // blocks handed out and not yet disposed of
    CallRecord lastFlatten;
    CallRecord lastDispose;
};

// The calls that one copy received from one thread: with two copies of one host in a process,
// they tell which copy each thread's calls reached.
struct ThreadCounters {
    std::uint32_t flattenCalls;
    std::uint32_t disposeCalls;
};

// Names of the control exports, for GetProcAddress on one copy among several.
constexpr const char* GetCountersName = "HostStandInGetCounters";
constexpr const char* GetThreadCountersName = "HostStandInGetThreadCounters";
constexpr const char* ResetName = "HostStandInReset";
constexpr const char* VersionWordName = "HostStandInVersionWord";
using GetCountersFunction = void (*)(Counters*);
using GetThreadCountersFunction = void (*)(ThreadCounters*);
using ResetFunction = void (*)();
using VersionWordFunction = std::uint32_t (*)();

}  // namespace host_standin

extern "C" {
__declspec(dllexport) std::int32_t YlVarToPQLFlex(std::uintptr_t variant, void** data, std::int32_t* size);
__declspec(dllexport) void DSDisposePtr(void* block);
__declspec(dllexport) void HostStandInGetCounters(host_standin::Counters* counters);
// The calls this copy received from the calling thread.
__declspec(dllexport) void HostStandInGetThreadCounters(host_standin::ThreadCounters* counters);
// Clears the totals, the last calls and the calling thread's counts (other threads keep theirs).
__declspec(dllexport) void HostStandInReset();
// The image version word this copy was linked with (major | minor << 16).
__declspec(dllexport) std::uint32_t HostStandInVersionWord();
}
