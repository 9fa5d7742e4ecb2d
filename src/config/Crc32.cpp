#include "config/Crc32.h"

#include <array>

namespace tq::pql {

namespace {

constexpr std::uint32_t Polynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t entry = i;
        for (int bit = 0; bit < 8; ++bit) entry = (entry & 1u) ? (entry >> 1) ^ Polynomial : entry >> 1;
        table[i] = entry;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> Table = MakeTable();

}  // namespace

std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t crc) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ Table[(crc ^ p[i]) & 0xFFu];
    return crc;
}

}  // namespace tq::pql
