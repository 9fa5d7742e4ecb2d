// The local scan engine as this library calls it: two libraries that quorvel.dll loads at
// their first use (transport/LocalEngineModules.h), through the exports declared here, never
// as imports. tqylce.dll holds the engine and its fault handler, tqylicv_runtime.dll the
// variable manager. They share the foundation's exception hierarchy, string class and SmartPtr
// with this library.
//
// A call that the engine cannot serve (the engine not running, or declining the request)
// throws an exception of the hierarchy whose code is the local-unavailable status; other
// failures throw exceptions of the hierarchy (also of classes that only the engine defines),
// std::bad_alloc or other standard exceptions.
//
// Names follow the engine libraries' own (camelCase operations). Only the operations that this
// library calls are declared; virtual operations are in the order of the engine's interfaces:
// addRef and release first (release second), then the operations below, in this order. The
// stand-ins under components/engine implement this header.
#pragma once

#include <cstdint>

#include "foundation/SmartPtr.h"
#include "foundation/StringBase.h"

#ifdef TQ_YLCE_BUILD
#define TQ_YLCE_API __declspec(dllexport)
#else
#define TQ_YLCE_API __declspec(dllimport)
#endif
#ifdef TQ_YLICV_BUILD
#define TQ_YLICV_API __declspec(dllexport)
#else
#define TQ_YLICV_API __declspec(dllimport)
#endif

namespace tq::ylicv {

// The variable manager of the running engine (tqylicv_runtime.dll).
class IVariableManager {
public:
    // The running variable manager; never empty, throws when there is none.
    TQ_YLICV_API static pql::SmartPtr<IVariableManager> getExistingRuntimeOnly();

    virtual void addRef() = 0;
    virtual void release() = 0;
    // Forces the variable at `path` to the value (data and byte size; null and 0 for none), or
    // releases it when `force` is false.
    virtual void forceVariable(const pql::StringBase<pql::wchar>& path, bool force, const void* data,
                               std::uint32_t size) = 0;
    virtual void clearAllForces() = 0;
    virtual void enableForcing(bool enable) = 0;

protected:
    ~IVariableManager() = default;
};

}  // namespace tq::ylicv

namespace tq::ylce {

// The fault handler of the running engine (tqylce.dll); the engine owns it.
class FaultHandler {
public:
    FaultHandler() = default;
    FaultHandler(const FaultHandler&) = delete;
    FaultHandler& operator=(const FaultHandler&) = delete;

    // Each answers whether the engine cleared anything; the library does not look at it.
    TQ_YLCE_API bool clearAllFaults();
    TQ_YLCE_API bool clearFault(std::int32_t code);
};

// The running scan engine (tqylce.dll).
class IEngine {
public:
    // The running engine; never empty, throws when there is none.
    TQ_YLCE_API static pql::SmartPtr<IEngine> getExistingEngineOnly();

    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual FaultHandler& faultHandler() = 0;

protected:
    ~IEngine() = default;
};

}  // namespace tq::ylce
