// The local engine interfaces as the library calls them, against the stand-in libraries:
// exceptions thrown there arrive here through the shared runtime, and every reference taken
// is given back.
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "EngineStandIn.h"
#include "TextHelpers.h"
#include "foundation/Exceptions.h"
#include "quorvel.h"
#include "transport/LocalEngine.h"

namespace {

using engine_standin::Behaviour;
using engine_standin::Call;
using engine_standin::Control;
using engine_standin::Operation;
using tq::pql::StringBase;
using tq::pql::wchar;
using tq::pql::exception::ErrorCodeFromException;

class LocalEngineTest : public testing::Test {
protected:
    LocalEngineTest() { ResetBoth(); }
    // Runs once the locals of the test body are destroyed, so a count other than zero is a
    // reference that was never given back. Every test in this fixture gets this check, including
    // those whose calls throw.
    ~LocalEngineTest() override {
        EXPECT_EQ(YlceStandInLiveReferences(), 0);
        EXPECT_EQ(YlicvStandInLiveReferences(), 0);
        ResetBoth();
    }
    static void ResetBoth() {
        YlceStandInReset();
        YlicvStandInReset();
    }
    static void Run(Behaviour behaviour, std::int32_t code = 0, bool answer = true) {
        const Control control{behaviour, code, answer};
        YlceStandInSetControl(&control);
        YlicvStandInSetControl(&control);
    }
};

// The code of what `call` throws, computed as the library's local route does; 0 when it
// throws nothing.
std::int32_t CodeOf(const std::function<void()>& call) {
    // Only exceptions derived from std::exception are turned into a code. Anything else leaves
    // this function and fails the test.
    try {
        call();
    } catch (const std::exception& e) {
        return ErrorCodeFromException(e);
    }
    return 0;
}

// The five local calls of the library, each taking its component as the library does.
struct LocalCall {
    const char* what;
    // The component is obtained inside the call, so a failure to get it is caught by CodeOf like a
    // failure of the operation. The temporary holding it is released at the end of the statement,
    // or during unwinding when the operation throws.
    std::function<void()> call;
};

StringBase<wchar> Path() { return qv::test::Wide(u"Mod1/AI0"); }

// Three entries go to the variable manager and two to the engine's fault handler. The call counts
// expected further down depend on this split and change with the table.
const LocalCall LocalCalls[] = {
    {"force variable",
     [] { tq::ylicv::IVariableManager::getExistingRuntimeOnly()->forceVariable(Path(), true, nullptr, 0); }},
    {"clear all forces", [] { tq::ylicv::IVariableManager::getExistingRuntimeOnly()->clearAllForces(); }},
    {"enable forcing", [] { tq::ylicv::IVariableManager::getExistingRuntimeOnly()->enableForcing(true); }},
    {"clear all faults", [] { tq::ylce::IEngine::getExistingEngineOnly()->faultHandler().clearAllFaults(); }},
    {"clear fault", [] { tq::ylce::IEngine::getExistingEngineOnly()->faultHandler().clearFault(7); }},
};

TEST_F(LocalEngineTest, NotRunningByDefaultSoEveryCallIsUnavailable) {
    for (const LocalCall& local : LocalCalls) {
        EXPECT_EQ(CodeOf(local.call), QV_STATUS_LOCAL_UNAVAILABLE) << local.what;
    }
    // The exception is one of the shared hierarchy, located where the stand-in threw it.
    try {
        // The lookup itself throws, so no operation is needed to see the failure.
        tq::ylce::IEngine::getExistingEngineOnly();
        ADD_FAILURE() << "no exception";
    } catch (const tq::pql::exception::Exception& e) {
        EXPECT_EQ(e.GetErrorCode(), QV_STATUS_LOCAL_UNAVAILABLE);
        ASSERT_NE(e.GetFile(), nullptr);
        EXPECT_NE(std::string(e.GetFile()).find("StandInState.cpp"), std::string::npos);
    }
    // A failed lookup does not count as a call, so both counters stay at zero after ten calls and
    // lookups were not answered.
    EXPECT_EQ(YlceStandInCallCount(), 0u);
    EXPECT_EQ(YlicvStandInCallCount(), 0u);
}

TEST_F(LocalEngineTest, FailuresOfARunningEngineArriveWithTheirCodes) {
    struct Case {
        Behaviour behaviour;
        std::int32_t code;
        std::int32_t expected;
    };
    // The code matters only for ThrowOwnCode, which must deliver it unchanged. Decline ends as
    // unavailable, the same code as an engine that is not running; std::bad_alloc becomes 2 and
    // another standard exception 0x80004005.
    const Case cases[] = {
        {Behaviour::Accept, 0, 0},
        {Behaviour::Decline, 0, QV_STATUS_LOCAL_UNAVAILABLE},
        {Behaviour::ThrowOwnCode, 0x0E0E0001, 0x0E0E0001},  // a class the library does not know
        {Behaviour::ThrowBadAlloc, 0, 2},
        {Behaviour::ThrowStandard, 0, static_cast<std::int32_t>(0x80004005)},
    };
    for (const Case& c : cases) {
        Run(c.behaviour, c.code);
        for (const LocalCall& local : LocalCalls) {
            EXPECT_EQ(CodeOf(local.call), c.expected) << local.what << ", behaviour " << static_cast<int>(c.behaviour);
        }
    }
    // Every call reached the running engine, whatever it answered.
    EXPECT_EQ(YlicvStandInCallCount(), 3u * 5u);
    // Changing the behaviour does not clear the counters, so they add up over the five cases: 3 *
    // 5 = 15 for the variable manager and 2 * 5 = 10 here.
    EXPECT_EQ(YlceStandInCallCount(), 2u * 5u);
}

TEST_F(LocalEngineTest, VariableManagerReceivesTheArgumentsUnchanged) {
    Run(Behaviour::Accept);
    const unsigned char value[] = {1, 2, 3, 4, 5};
    {
        auto manager = tq::ylicv::IVariableManager::getExistingRuntimeOnly();
        // The local pointer is the only owner, so one reference is live until the block ends.
        EXPECT_EQ(YlicvStandInLiveReferences(), 1);
        manager->forceVariable(Path(), true, value, sizeof(value));
        manager->forceVariable(Path(), false, nullptr, 0);
        manager->enableForcing(false);
        manager->clearAllForces();
    }
    ASSERT_EQ(YlicvStandInCallCount(), 4u);
    Call call{};
    ASSERT_TRUE(YlicvStandInGetCall(0, &call));
    EXPECT_EQ(call.operation, Operation::ForceVariable);
    EXPECT_EQ(StringBase<wchar>(call.path), Path());
    EXPECT_EQ(call.pathLength, Path().Size());
    EXPECT_TRUE(call.flag);
    EXPECT_EQ(call.data, value);
    EXPECT_EQ(call.size, sizeof(value));
    EXPECT_EQ(std::memcmp(call.value, value, sizeof(value)), 0);
    ASSERT_TRUE(YlicvStandInGetCall(1, &call));
    EXPECT_FALSE(call.flag);
    // Releasing a force carries no value: null and size 0 must arrive as given.
    EXPECT_EQ(call.data, nullptr);
    EXPECT_EQ(call.size, 0u);
    ASSERT_TRUE(YlicvStandInGetCall(2, &call));
    EXPECT_EQ(call.operation, Operation::EnableForcing);
    EXPECT_FALSE(call.flag);
    ASSERT_TRUE(YlicvStandInGetCall(3, &call));
    EXPECT_EQ(call.operation, Operation::ClearAllForces);
    // Calls are numbered from 0, so index 4 lies just past the four recorded ones and is refused.
    EXPECT_FALSE(YlicvStandInGetCall(4, &call));
}

TEST_F(LocalEngineTest, FaultHandlerReceivesTheCodeAndAnswersAsControlled) {
    // An answer of false is used because it differs from the default of Run, which shows that the
    // return value really comes from the engine.
    Run(Behaviour::Accept, 0, false);
    {
        auto engine = tq::ylce::IEngine::getExistingEngineOnly();
        // Copying the pointer takes a second reference to the same engine. Both copies are
        // released at the end of the block, and calls through either land in one record, in the
        // order made.
        auto copy = engine;
        EXPECT_EQ(YlceStandInLiveReferences(), 2);
        EXPECT_FALSE(copy->faultHandler().clearFault(-17));
        EXPECT_FALSE(engine->faultHandler().clearAllFaults());
    }
    ASSERT_EQ(YlceStandInCallCount(), 2u);
    Call call{};
    ASSERT_TRUE(YlceStandInGetCall(0, &call));
    EXPECT_EQ(call.operation, Operation::ClearFault);
    // The negative code shows that the sign survives the passage.
    EXPECT_EQ(call.faultCode, -17);
    ASSERT_TRUE(YlceStandInGetCall(1, &call));
    EXPECT_EQ(call.operation, Operation::ClearAllFaults);
}

}  // namespace
