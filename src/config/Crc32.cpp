#include "config/Crc32.h"

#include <zlib.h>

namespace tq::pql {

// zlib inverts its register on the way in and on the way out; inverting around its call gives
// the register that is never inverted.
std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t crc) {
    if (length == 0) return crc;  // zlib answers its initial value for a null buffer
    return static_cast<std::uint32_t>(crc32(crc ^ 0xFFFFFFFFul, static_cast<const Bytef*>(data), length)) ^ 0xFFFFFFFFu;
}

}  // namespace tq::pql
