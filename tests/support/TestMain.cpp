// main() of every test program: registers the task-memory spy and fails each test that ends
// with more live task-memory blocks than it started with.
#include <cstdio>

#include <gtest/gtest.h>

#include "SpyRegistration.h"
#include "TaskMemorySpy.h"

namespace {

// Compares the live block count before and after each test. Appended after the result printer,
// it sees the end of a test first (end events go to the listeners in reverse order), so that a
// leak is reported on the test's own line.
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
    if (!qv::test::RegisterTaskMemorySpy()) {
        std::fprintf(stderr, "the task-memory spy could not be registered\n");
        return 1;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    return RUN_ALL_TESTS();
}
