// The forcing and fault exports as a host program calls them, against the stand-in framework
// and the stand-ins of the local engine (not running unless a test makes it run). At the end
// of each test no reference to the local engine may be left held.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "EngineStandIn.h"
#include "FrameworkFixture.h"
#include "quorvel.h"

namespace qv::test {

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

constexpr const char* ForceVariableName = "_ZN2tq7quorvel13ForceVariableEjPKtbPKvj";
constexpr const char* EnableForcingName = "_ZN2tq7quorvel13EnableForcingEjPKtb";

class OperationFixture : public FrameworkFixture {
protected:
    explicit OperationFixture(const wchar_t* sharedFolder = L"shared") : FrameworkFixture(sharedFolder) {
        ResetEngine();
    }
    ~OperationFixture() override {
        EXPECT_EQ(YlceStandInLiveReferences(), 0) << "engine references left held";
        EXPECT_EQ(YlicvStandInLiveReferences(), 0) << "variable manager references left held";
        ResetEngine();
    }
    static void ResetEngine() {
        YlceStandInReset();
        YlicvStandInReset();
    }
    // Both engine libraries answer with `behaviour` from now on.
    static void RunEngine(engine_standin::Behaviour behaviour, std::int32_t code = 0, bool answer = true) {
        const engine_standin::Control control{behaviour, code, answer};
        YlceStandInSetControl(&control);
        YlicvStandInSetControl(&control);
    }
    static std::uint32_t EngineCalls() { return YlceStandInCallCount() + YlicvStandInCallCount(); }

public:
    EnableForcingFn enableForcing = Get<EnableForcingFn>("_EnableForcingW");
    EnableForcingDecoratedFn enableForcingDecorated = Get<EnableForcingDecoratedFn>(EnableForcingName);
    ForceVariableFn forceVariable = Get<ForceVariableFn>(ForceVariableName);
    ForceVariableHostFn forceVariableHost = Get<ForceVariableHostFn>("_ForceVariableW");
    TargetOnlyFn clearAllForces = Get<TargetOnlyFn>("_ClearAllForcesW");
    TargetOnlyFn clearAllFaults = Get<TargetOnlyFn>("_ClearAllFaultsW");
    ClearFaultFn clearFault = Get<ClearFaultFn>("_ClearFaultW");
    AddFaultFn addFault = Get<AddFaultFn>("_AddOneConfigurableFaultW");
    ClearConfiguredFn clearConfigured = Get<ClearConfiguredFn>("_ClearOneConfigurableFaultW");
    FaultCountFn faultCount = Get<FaultCountFn>("_GetConfiguredFaultCountW");
    AllFaultsFn allFaults = Get<AllFaultsFn>("_GetAllConfiguredFaultsW");
    StartFn start = Get<StartFn>("_StartTransactionW");
    ApplyFn apply = Get<ApplyFn>("_ApplyTransaction");
    CancelFn cancel = Get<CancelFn>("_CancelTransaction");

    std::uint32_t Start(const Utf16& target) {
        std::uint32_t refnum = 0;
        EXPECT_EQ(start(target.c_str(), &refnum), 0);
        return refnum;
    }
};

}  // namespace qv::test
