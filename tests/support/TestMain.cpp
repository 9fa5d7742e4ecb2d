// main() of every test program, of the Windows build and of the native one: fails each test that
// ends with more live task-memory blocks than it started with.
#include <cstdint>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TestProcess.h"

namespace {

// Compares the live block count before and after each test. Appended after the result printer,
// it sees the end of a test first (end events go to the listeners in reverse order), so that a
// leak is reported on the test's own line.
class LeakCheck : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override { before_ = qv::test::LiveBlocks(); }

    void OnTestEnd(const testing::TestInfo&) override {
        qv::test::StopAllAllocationFailures();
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
    int exitCode = 0;
    if (!qv::test::PrepareTestProcess(exitCode)) {
        return exitCode;
    }
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    return RUN_ALL_TESTS();
}
