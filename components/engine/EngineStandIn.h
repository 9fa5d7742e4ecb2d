// Test control of the stand-in local engine libraries, tqylce.dll (engine and fault handler)
// and tqylicv_runtime.dll (variable manager). Each library has its own state and exports the
// same set of control functions under its own prefix (Ylce..., Ylicv...).
//
// By default the engine is not running: getExistingEngineOnly and getExistingRuntimeOnly throw
// an exception of the shared hierarchy with the local-unavailable status, so every operation of
// the library takes its remote route. A test makes the engine run and chooses how its
// operations answer; every operation call is recorded with its arguments.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"

namespace engine_standin {

enum class Behaviour : std::int32_t {
    NotRunning,     // getExisting...Only throws the unavailable exception (the default)
    Accept,         // operations are recorded and succeed (fault operations answer `answer`)
    Decline,        // running, but every operation throws the unavailable exception
    ThrowOwnCode,   // operations throw an exception of a class that only the stand-in defines,
                    // derived from the hierarchy's root, whose code is `code`
    ThrowBadAlloc,  // operations throw std::bad_alloc
    ThrowStandard,  // operations throw std::runtime_error, which is not of the hierarchy
};

struct Control {
    Behaviour behaviour = Behaviour::NotRunning;
    std::int32_t code = 0;
    bool answer = true;
};

enum class Operation : std::int32_t {
    ForceVariable,
    ClearAllForces,
    EnableForcing,
    ClearAllFaults,
    ClearFault,
};

constexpr std::uint32_t PathCapacity = 256;
constexpr std::uint32_t ValueCapacity = 256;

// One operation call as received. Texts and bytes beyond the capacities are cut (the sizes
// received are kept whole).
struct Call {
    Operation operation;
    tq::pql::wchar path[PathCapacity];  // zero-terminated
    std::uint32_t pathLength;
    bool flag;                          // force (ForceVariable) or enable (EnableForcing)
    const void* data;                   // the value pointer as received
    std::uint32_t size;                 // the value size as received
    std::uint8_t value[ValueCapacity];  // the first bytes of the value
    std::int32_t faultCode;             // ClearFault
};

}  // namespace engine_standin

// The control functions, exported by each library under its prefix.
#ifdef TQ_YLCE_BUILD
#define QV_YLCE_CONTROL __declspec(dllexport)
#else
#define QV_YLCE_CONTROL __declspec(dllimport)
#endif
#ifdef TQ_YLICV_BUILD
#define QV_YLICV_CONTROL __declspec(dllexport)
#else
#define QV_YLICV_CONTROL __declspec(dllimport)
#endif

extern "C" {

// Sets how the stand-in answers from now on.
QV_YLCE_CONTROL void YlceStandInSetControl(const engine_standin::Control* control);
QV_YLICV_CONTROL void YlicvStandInSetControl(const engine_standin::Control* control);
// Back to the default state: not running, no calls recorded.
QV_YLCE_CONTROL void YlceStandInReset();
QV_YLICV_CONTROL void YlicvStandInReset();
// Number of operation calls recorded.
QV_YLCE_CONTROL std::uint32_t YlceStandInCallCount();
QV_YLICV_CONTROL std::uint32_t YlicvStandInCallCount();
// Copies the call of that index; false when there is none.
QV_YLCE_CONTROL bool YlceStandInGetCall(std::uint32_t index, engine_standin::Call* call);
QV_YLICV_CONTROL bool YlicvStandInGetCall(std::uint32_t index, engine_standin::Call* call);
// References to the running object held outside the stand-in.
QV_YLCE_CONTROL std::int32_t YlceStandInLiveReferences();
QV_YLICV_CONTROL std::int32_t YlicvStandInLiveReferences();
}
