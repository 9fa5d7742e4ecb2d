// CRC-32 over the reflected polynomial 0xEDB88320, as the configuration document's checksum uses
// it: the register starts at the given value (0 for a whole document) and is not inverted at the
// start or at the end. The work is done by zlib's crc32.
#pragma once

#include <cstdint>

namespace tq::pql {

// Feeds `length` bytes at `data` into the register `crc` and returns the new register.
// A null `data` is accepted only with length 0.
std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t crc = 0);

}  // namespace tq::pql
