// main() of the native test programs: fails each test that ends with more live task-memory
// blocks than it started with, as the test programs of the Windows build do.
#include <cstdint>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"

namespace {

// Appended after the result printer, it sees the end of a test first, so that a leak is
// reported on the test's own line.
class LeakCheck : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { before_ = qv::test::LiveBlocks(); }

    void OnTestEnd(const testing::TestInfo&) override {
        qv::test::StopFailingAllocations();
        const std::uint32_t after = qv::test::LiveBlocks();
        if (after > before_) {
            ADD_FAILURE() << "leaked " << (after - before_) << " task-memory block(s)";
        }
    }

private:
    std::uint32_t before_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    return RUN_ALL_TESTS();
}
