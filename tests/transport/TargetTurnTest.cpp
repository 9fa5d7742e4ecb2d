// Turns at a target: a call for a target that compares equal waits until the holder gives the
// turn up; a call for another target goes on while the first one holds its turn.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "transport/TargetTurn.h"

namespace tq::quorvel::transport {
namespace {

const pql::wchar Plc[] = {'p', 'l', 'c', '7', 0};
const pql::wchar PlcUpper[] = {'P', 'L', 'C', '7', 0};
const pql::wchar Other[] = {'p', 'l', 'c', '8', 0};

// Long enough for a thread that would not wait to get its turn, far beyond a slow machine's.
constexpr auto Generous = std::chrono::seconds(20);

TEST(TargetTurn, ASecondCallOnTheSameTargetWaitsAndOneOnAnotherTargetDoesNot) {
    std::atomic<bool> secondHeld{false};
    std::future<void> second;
    {
        const TargetTurn first(Plc);
        second = std::async(std::launch::async, [&] {
            const TargetTurn same(PlcUpper);  // equal without regard to case
            secondHeld = true;
        });
        // Another target's turn is free while plc7's is held.
        auto other = std::async(std::launch::async, [] { const TargetTurn turn(Other); });
        ASSERT_EQ(other.wait_for(Generous), std::future_status::ready) << "a call on another target waited";
        // The other call has come and gone; the one on plc7 is still waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(secondHeld.load());
    }
    ASSERT_EQ(second.wait_for(Generous), std::future_status::ready) << "the waiting call never got its turn";
    EXPECT_TRUE(secondHeld.load());
}

TEST(TargetTurn, TurnsGivenUpInAnyOrderLeaveEveryTargetFree) {
    {
        const TargetTurn a(Plc);
        auto b = std::make_unique<TargetTurn>(Other);
        const TargetTurn c(nullptr);  // the empty text is a target like any other
        b.reset();                    // given up before the turn taken first
    }
    auto again = std::async(std::launch::async, [] {
        const TargetTurn a(PlcUpper);
        const TargetTurn b(Other);
    });
    EXPECT_EQ(again.wait_for(Generous), std::future_status::ready);
}

}  // namespace
}  // namespace tq::quorvel::transport
