// The status codes are the contract with host programs: their values never change.
#include <cstdint>

#include <gtest/gtest.h>

#include "api/Status.h"

namespace {

using namespace tq::quorvel;

TEST(Status, CodesHaveTheirPublishedValues) {
    // The table is written in hexadecimal, while the loop below reads the codes through an
    // unsigned cast.
    const std::pair<Status, std::uint32_t> table[] = {
        {StatusOk, 0x0u},
        {StatusInvalidRefnum, 0xFFFEFD03u},
        {StatusAssemblyFailure, 0xFFFEFD02u},
        {StatusSerializeFailure, 0xFFFEFD00u},
        {StatusTargetFailure, 0xFFFEFCFFu},
        {StatusInvalidArgument, 0xFFFEFCFEu},
        {StatusParseFailure, 0xFFFEFCFAu},
        {StatusUnexpected, 0xFFFEFCF9u},
        {StatusLocalUnavailable, 0xFFFEFCA0u},
        {StatusFrameworkNotLoaded, 0x80DF0006u},
        {StatusFrameworkIncomplete, 0x80DF0007u},
        {StatusNotOnTarget, 0x80DF0008u},
    };
    for (const auto& [status, bits] : table) {
        // The cast compares bit patterns, so a negative code matches its unsigned form in the
        // table.
        EXPECT_EQ(static_cast<std::uint32_t>(status), bits) << status;
    }
    // Two codes again as a signed 32-bit integer shows them: 0xFFFEFD03 is 4294900995, and less
    // 4294967296 that gives -66301.
    EXPECT_EQ(StatusInvalidRefnum, -66301);
    EXPECT_EQ(StatusFrameworkNotLoaded, -2132869114);
}

}  // namespace
