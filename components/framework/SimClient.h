// The stand-in framework as a test program reaches it: the module loaded by its full path (as
// the library loads it) and its test-control functions looked up by name.
//
//     const SimClient& sim = SimClient::Main();   // <build>/shared/DeploymentFramework
//     sim.Reset();
//     ... drive the library or the module ...
//     EXPECT_EQ(sim.ReferenceCount(), 0);
#pragma once

#include <string>

#include "SimControl.h"
#include "foundation/Win32.h"
#include "transport/DeploymentFramework.h"

// Loads the module once per object and keeps its exports as function pointers that are called like
// methods. The simulated state lives in the module, not here, so two clients of the same path
// drive the same controllers and journal.
class SimClient {
public:
    // <build>\<folder>, found from the running program's folder (<build>\bin).
    static std::wstring SharedFolder(const wchar_t* folder) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring program(path, n);
        std::wstring bin = program.substr(0, program.find_last_of(L"\\/"));
        return bin.substr(0, bin.find_last_of(L"\\/") + 1) + folder;
    }
    // Full path of the module in the shared folder `folder`.
    static std::wstring ModulePath(const wchar_t* folder) {
        return SharedFolder(folder) + L"\\DeploymentFramework\\tqdp_host_end.dll";
    }

    // The module of the shared folder "shared", loaded once for the whole process.
    static const SimClient& Main() {
        // A function-local static is initialised on the first call, once even when several threads
        // arrive together. Later calls return the same client without loading anything.
        static const SimClient client(ModulePath(L"shared"));
        return client;
    }

    // When the load fails module_ is null and every pointer below becomes null too, so a test
    // should check Module() before it calls through them. An export missing from a module that did
    // load leaves only its own pointer null.
    explicit SimClient(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
        Reset = Get<SimResetFn>("SimReset");
        SetJournaling = Get<SimSetJournalingFn>("SimSetJournaling");
        JournalCount = Get<SimJournalCountFn>("SimJournalCount");
        JournalEntryAt = Get<SimJournalEntryAtFn>("SimJournalEntryAt");
        JournalData = Get<SimJournalDataFn>("SimJournalData");
        JournalTake = Get<SimJournalTakeFn>("SimJournalTake");
        LiveObjectCount = Get<SimLiveObjectCountFn>("SimLiveObjectCount");
        ReferenceCount = Get<SimReferenceCountFn>("SimReferenceCount");
        PreloadConfiguration = Get<SimPreloadConfigurationFn>("SimPreloadConfiguration");
        InjectResult = Get<SimInjectResultFn>("SimInjectResult");
        InjectStatus = Get<SimInjectStatusFn>("SimInjectStatus");
        InjectSizeExcess = Get<SimInjectSizeExcessFn>("SimInjectSizeExcess");
        LockGrantOther = Get<SimLockGrantOtherFn>("SimLockGrantOther");
        LockShortReply = Get<SimLockShortReplyFn>("SimLockShortReply");
        LockRefuse = Get<SimLockRefuseFn>("SimLockRefuse");
        LockHold = Get<SimLockHoldFn>("SimLockHold");
        HoldController = Get<SimHoldControllerFn>("SimHoldController");
        HeldCalls = Get<SimHeldCallsFn>("SimHeldCalls");
        SetUnreachable = Get<SimSetUnreachableFn>("SimSetUnreachable");
        RaiseFault = Get<SimRaiseFaultFn>("SimRaiseFault");
        GetControllerState = Get<SimGetControllerStateFn>("SimGetControllerState");
        ForcedVariableAt = Get<SimForcedVariableAtFn>("SimForcedVariableAt");
        GetConfiguration = Get<SimGetConfigurationFn>("SimGetConfiguration");
        StatusText = Get<SimStatusTextFn>("SimStatusText");
        // These four are the framework's own entry points rather than test controls. Calling them
        // here reaches the module directly, without the library in between.
        CreateAssemblyPackage = Get<CreateAssemblyPackageFn>("CreateAssemblyPackage");
        CreateAssemblyHostEndPoint = Get<CreateAssemblyHostEndPointFn>("CreateAssemblyHostEndPoint");
        CreateAssemblyPackageSender2 = Get<CreateAssemblyPackageSender2Fn>("CreateAssemblyPackageSender2");
        CreateAssemblyPackageSender = Get<CreateAssemblyPackageSenderFn>("CreateAssemblyPackageSender");
    }
    // The module stays loaded: the library may hold it too.
    ~SimClient() = default;
    // Copying is ruled out, so the client is passed by reference, as Main hands it out.
    SimClient(const SimClient&) = delete;
    SimClient& operator=(const SimClient&) = delete;

    HMODULE Module() const { return module_; }

    // The type is taken on trust: Fn must match the export's real signature and calling
    // convention, since a lookup by name cannot check either. The typedefs in SimControl.h serve
    // for the Sim functions.
    template <typename Fn>
    Fn Get(const char* name) const {
        return module_ != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)))
                                  : nullptr;
    }

    // The constructor assigns each of these pointers by name, so a new control needs both a field
    // here and a Get line there; a field without its line would stay uninitialised. They can be
    // called through a const client, because a call does not change the pointer.
    SimResetFn Reset;
    SimSetJournalingFn SetJournaling;
    SimJournalCountFn JournalCount;
    SimJournalEntryAtFn JournalEntryAt;
    SimJournalDataFn JournalData;
    SimJournalTakeFn JournalTake;
    SimLiveObjectCountFn LiveObjectCount;
    SimReferenceCountFn ReferenceCount;
    SimPreloadConfigurationFn PreloadConfiguration;
    SimInjectResultFn InjectResult;
    SimInjectStatusFn InjectStatus;
    SimInjectSizeExcessFn InjectSizeExcess;
    SimLockGrantOtherFn LockGrantOther;
    SimLockShortReplyFn LockShortReply;
    SimLockRefuseFn LockRefuse;
    SimLockHoldFn LockHold;
    SimHoldControllerFn HoldController;
    SimHeldCallsFn HeldCalls;
    SimSetUnreachableFn SetUnreachable;
    SimRaiseFaultFn RaiseFault;
    SimGetControllerStateFn GetControllerState;
    SimForcedVariableAtFn ForcedVariableAt;
    SimGetConfigurationFn GetConfiguration;
    SimStatusTextFn StatusText;
    CreateAssemblyPackageFn CreateAssemblyPackage;
    CreateAssemblyHostEndPointFn CreateAssemblyHostEndPoint;
    CreateAssemblyPackageSender2Fn CreateAssemblyPackageSender2;
    CreateAssemblyPackageSenderFn CreateAssemblyPackageSender;

private:
    // Set in the initialiser list, before the constructor's body runs, because Get reads it for
    // each lookup. It is not passed to FreeLibrary, so the function pointers stay valid after the
    // client is gone.
    HMODULE module_;
};
