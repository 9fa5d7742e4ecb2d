// The names and type identifiers sent to targets, and the network byte order of lock
// identifiers.
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "TextHelpers.h"
#include "transport/AssemblyKinds.h"

namespace {

using namespace tq::quorvel::transport;
using qv::test::Wide;

TEST(AssemblyKinds, TypeIdentifiersHaveTheirWordsInMemoryOrder) {
    struct Row {
        const GUID* guid;
        std::uint32_t words[4];
    };
    // Each word reads four bytes of the GUID as one little-endian number, so the second word holds
    // Data3 above Data2: 0x42573259 means Data2 is 0x3259 and Data3 is 0x4257.
    const Row rows[] = {
        {&PassthroughTypeId, {0xD644A961, 0x42573259, 0x89C343A6, 0x6F153291}},
        {&UtilityTypeId, {0x2C03DE99, 0x4ECC3D36, 0xA9B8DBB1, 0x28CDD349}},
    };
    for (const Row& row : rows) {
        std::uint32_t words[4];
        std::memcpy(words, row.guid, sizeof(words));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], row.words[i]) << i;
    }
}

TEST(AssemblyKinds, NamesAreTheFixedTexts) {
    EXPECT_EQ(PassthroughAssemblyName(), Wide(u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_Passthrough"));
    EXPECT_EQ(ForcingAssemblyName(), Wide(u"{4C9522A0-EDE5-484F-B9B1-2FE2CA6BB52B}_ForceVariables"));
    EXPECT_EQ(UtilityAssemblyName(), Wide(u"Utility Assembly"));
    EXPECT_EQ(ConfigurationAssemblyName(), Wide(u"{D532FE0C-786E-4EFA-BE34-0CC1692B653A}"));
    EXPECT_EQ(EndPointKind(), Wide(u"Industrial"));
}

TEST(AssemblyKinds, NetworkOrderStoresTheThreeFieldsBigEndian) {
    // On a little-endian host Data1 lies in memory as 67 45 23 01, Data2 as AB 89 and Data3 as EF
    // CD. The conversion swaps the bytes within each of these three, while the eight Data4 bytes
    // are a plain array without a byte order and stay where they are.
    const GUID guid = {0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
    const std::uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                       0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const GUID network = ToNetworkOrder(guid);
    EXPECT_EQ(std::memcmp(&network, expected, 16), 0);
    // The way back must restore all 16 bytes, or an identifier would change on a round trip.
    const GUID back = ToHostOrder(network);
    EXPECT_EQ(std::memcmp(&back, &guid, 16), 0);
}

}  // namespace
