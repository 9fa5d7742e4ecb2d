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
    std::uint32_t Start(const Utf16& target) {
        std::uint32_t refnum = 0;
        EXPECT_EQ(start(target.c_str(), &refnum), 0);
        return refnum;
    }
};

}  // namespace qv::test
