// The example host program of examples/ against the stand-in framework.
#include <string>

#include <gtest/gtest.h>

#include "HostProgramFixture.h"

namespace {

class ExampleProgram : public qv::test::HostProgramTest {};

// The example as MinGW builds it, and the same source compiled by clang in MSVC mode and linked
// by lld-link against quorvel.lib (tests/msvc/): a host of Microsoft's ABI.
TEST_F(ExampleProgram, TheTransactionReachesTheControllerAndTheFaultsReadBack) {
    for (const char* program : {"example_transaction.exe", "example_transaction_msvc.exe"}) {
        SCOPED_TRACE(program);
        Sim().Reset();
        const qv::test::Outcome outcome = RunProgram(program, "plc");
        EXPECT_EQ(outcome.code, 0u) << outcome.err;
        EXPECT_EQ(outcome.out,
                  "transaction 1 started\r\n"
                  "period 20000 and fault 17 applied\r\n"
                  "1 fault configuration(s):\r\n"
                  "  code 17 level 2 threshold 3 sample time 1000 after level 0\r\n");
        const std::string configuration = Configuration(u"plc");
        EXPECT_NE(configuration.find("<Property Name=\"CPUBasePeriod\">20000</Property>"), std::string::npos);
        EXPECT_NE(configuration.find("<Property Name=\"Code\">17</Property>"), std::string::npos);
        // One delivery for both changes.
        EXPECT_EQ(qv::test::CallsOf(Sim(), "AssemblyHostEndPoint.Deploy").size(), 1u);
    }
}

TEST_F(ExampleProgram, AFailureIsReportedWithItsStatus) {
    const qv::test::Outcome usage = RunProgram("example_transaction.exe", "");
    EXPECT_EQ(usage.code, 2u);
    EXPECT_EQ(Sim().JournalCount(), 0);
}

// The sends by the C names of quorvel.lib reach the decorated exports: with the framework loaded,
// a null assembly is refused by the library itself and nothing is sent.
TEST_F(ExampleProgram, TheMsvcHostReachesTheSendsByTheirImportLibraryNames) {
    const qv::test::Outcome outcome = RunProgram("msvc_sends.exe", "plc");
    EXPECT_EQ(outcome.code, 0u) << outcome.err;
    EXPECT_EQ(outcome.out, "plain -66306\r\nlocked -66306\r\n");
    EXPECT_EQ(Sim().JournalCount(), 0);
}

}  // namespace
