// The exports of quorvel.dll as a host program calls them: each looked up by name once from a
// loaded library, with the function type of its declaration in quorvel.h (texts as char16_t,
// so that tests can pass u"" literals). A missing export fails the test that looks it up.
#pragma once

#include <cstdint>

#include "LoadedLibrary.h"
#include "quorvel.h"
#include "transport/DeploymentFramework.h"

namespace qv::test {

using StartFn = std::int32_t (*)(const char16_t*, std::uint32_t*);
using ApplyFn = std::int32_t (*)(std::uint32_t);
using CancelFn = std::int32_t (*)(std::uint32_t);
using SetModeFn = std::int32_t (*)(const char16_t*, std::int32_t);
using SetPeriodFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t);
using GetPropertiesFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                         std::uint32_t*);
using UpdatePublishedFn = std::int32_t (*)(const char16_t*);
using SendFn = std::int32_t (*)(const char16_t*, IylAssembly*, std::int32_t);
using EnableForcingFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::int32_t);
using EnableForcingDecoratedFn = std::int32_t (*)(std::uint32_t, const char16_t*, bool);
using ForceVariableFn = std::int32_t (*)(std::uint32_t, const char16_t*, bool, const void*, std::uint32_t);
using ForceVariableHostFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::int32_t, const std::uintptr_t*);
using TargetOnlyFn = std::int32_t (*)(const char16_t*);
using ClearFaultFn = std::int32_t (*)(const char16_t*, std::int32_t);
using AddFaultFn = std::int32_t (*)(std::uint32_t, const char16_t*, const void*);
using ClearConfiguredFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::int32_t);
using FaultCountFn = std::int32_t (*)(std::uint32_t, const char16_t*, std::uint32_t*);
using AllFaultsFn = std::int32_t (*)(std::uint32_t, const char16_t*, _ConfFaultArray**);
using SetHostModuleFn = void (*)(void*);
using SetTlsIndexFn = void (*)(std::int32_t);

// The exports that have only their compiler-decorated name, or a body of their own beside it.
constexpr const char* SendName = "_ZN2tq7quorvel22SendPassthroughCommandEPKtP11IylAssemblyi";
// Same parameter list as SendName, so both fit SendFn; a mix-up of the two names would still
// compile and call the wrong function.
constexpr const char* LockedSendName = "_ZN2tq7quorvel33SendPassthroughCommandWhileLockedEPKtP11IylAssemblyi";
// The parameter types are part of the name: j, PKt, b, PKv and j stand for unsigned, const
// unsigned short*, bool, const void* and unsigned. If the declaration changes one of them, this
// string and ForceVariableFn must change with it.
constexpr const char* ForceVariableName = "_ZN2tq7quorvel13ForceVariableEjPKtbPKvj";
constexpr const char* EnableForcingName = "_ZN2tq7quorvel13EnableForcingEjPKtb";

// Holds bare function addresses and keeps no reference to the library, so the pointers are valid
// only while that library stays loaded. A default-constructed object has null in each of them
// until LookUp runs, which suits a test that loads the library later.
struct Exports {
    Exports() = default;
    explicit Exports(const LoadedLibrary& library) { LookUp(library); }

    // Every pointer looked up (again) in `library`.
    void LookUp(const LoadedLibrary& library) {
        // The groups write separate members, so their order does not matter. After the library has
        // been unloaded and loaded again this must run once more, because the module may then lie
        // at another address.
        LookUpTransactions(library);
        LookUpScanSettings(library);
        LookUpForcingAndFaults(library);
        LookUpHostSetters(library);
    }

    // Transactions.
    StartFn start = nullptr;
    // Takes the number that start writes through its second parameter, as cancel does. The two
    // have the same type, so the compiler cannot tell them apart if they are swapped.
    ApplyFn apply = nullptr;
    CancelFn cancel = nullptr;
    // Scan settings, published variables and passthrough commands.
    SetModeFn setMode = nullptr;
    SetPeriodFn setPeriod = nullptr;
    // The last four parameters are all uint32_t*, so only their position tells them apart.
    GetPropertiesFn getProperties = nullptr;
    UpdatePublishedFn updatePublished = nullptr;
    SendFn send = nullptr;
    SendFn lockedSend = nullptr;
    // Forcing and faults.
    EnableForcingFn enableForcing = nullptr;
    // Reaches a different function from enableForcing: this one takes its flag as a bool, the
    // other as a 32-bit integer. Each pointer has to keep its own type, or the callee may read an
    // argument of the wrong width.
    EnableForcingDecoratedFn enableForcingDecorated = nullptr;
    ForceVariableFn forceVariable = nullptr;
    // Differs from forceVariable in more than the flag: it has four parameters instead of five,
    // with a pointer to uintptr_t in place of the const void* and the separate 32-bit number after
    // it.
    ForceVariableHostFn forceVariableHost = nullptr;
    TargetOnlyFn clearAllForces = nullptr;
    TargetOnlyFn clearAllFaults = nullptr;
    ClearFaultFn clearFault = nullptr;
    // The decorated name of this function ends in Pv, a void* without const. The const here does
    // not alter how the argument is passed, and it lets a test hand over a constant record without
    // a cast.
    AddFaultFn addFault = nullptr;
    ClearConfiguredFn clearConfigured = nullptr;
    FaultCountFn faultCount = nullptr;
    AllFaultsFn allFaults = nullptr;
    // The host's setters.
    SetHostModuleFn setRoriModule = nullptr;
    SetTlsIndexFn setTlsIndex = nullptr;

private:
    // A looked-up address carries no type, so the type given to Get is taken on trust by the
    // compiler. A mismatch with the exported function shows up only when the pointer is called.
    void LookUpTransactions(const LoadedLibrary& library) {
        start = library.Get<StartFn>("_StartTransactionW");
        apply = library.Get<ApplyFn>("_ApplyTransaction");
        cancel = library.Get<CancelFn>("_CancelTransaction");
    }
    void LookUpScanSettings(const LoadedLibrary& library) {
        // The decorated name shows an enumeration, _ylceEngineMode, as the second parameter.
        // SetModeFn passes a plain 32-bit integer, so a test can also send a number that has no
        // enumerator.
        setMode = library.Get<SetModeFn>("_SetIOScanModeW");
        setPeriod = library.Get<SetPeriodFn>("_SetIOScanPeriodW");
        getProperties = library.Get<GetPropertiesFn>("_GetIOScanPropertiesW");
        updatePublished = library.Get<UpdatePublishedFn>("_UpdateAutoPublishedVariablesW");
        send = library.Get<SendFn>(SendName);
        lockedSend = library.Get<SendFn>(LockedSendName);
    }
    // The two decorated names come from the constants above, and their plain counterparts are
    // looked up separately because they lead to other functions. For the remaining entries the
    // plain name is enough, since it shares its address with the decorated one.
    void LookUpForcingAndFaults(const LoadedLibrary& library) {
        enableForcing = library.Get<EnableForcingFn>("_EnableForcingW");
        enableForcingDecorated = library.Get<EnableForcingDecoratedFn>(EnableForcingName);
        forceVariable = library.Get<ForceVariableFn>(ForceVariableName);
        forceVariableHost = library.Get<ForceVariableHostFn>("_ForceVariableW");
        clearAllForces = library.Get<TargetOnlyFn>("_ClearAllForcesW");
        clearAllFaults = library.Get<TargetOnlyFn>("_ClearAllFaultsW");
        clearFault = library.Get<ClearFaultFn>("_ClearFaultW");
        addFault = library.Get<AddFaultFn>("_AddOneConfigurableFaultW");
        clearConfigured = library.Get<ClearConfiguredFn>("_ClearOneConfigurableFaultW");
        faultCount = library.Get<FaultCountFn>("_GetConfiguredFaultCountW");
        allFaults = library.Get<AllFaultsFn>("_GetAllConfiguredFaultsW");
    }
    // Both setters return void, so a test can judge them only by what later calls do.
    void LookUpHostSetters(const LoadedLibrary& library) {
        setRoriModule = library.Get<SetHostModuleFn>("SetRORIModule");
        setTlsIndex = library.Get<SetTlsIndexFn>("SetYLRTTLSIndex");
    }
};

}  // namespace qv::test
