// Native stand-in for the socket declarations that the IP address tests use: the system's
// socket-address records in their Windows layout (family numbers 2 and 23, 16 and 28 bytes),
// which is what the library's socket-address conversion reads.
#pragma once

#include <cstdint>

#include "foundation/Win32.h"

constexpr std::uint16_t AF_UNSPEC = 0;
constexpr std::uint16_t AF_INET = 2;
constexpr std::uint16_t AF_INET6 = 23;

struct sockaddr {
    std::uint16_t sa_family;
    char sa_data[14];
};

struct in_addr {
    std::uint32_t s_addr;
};

struct sockaddr_in {
    std::int16_t sin_family;
    std::uint16_t sin_port;
    in_addr sin_addr;
    char sin_zero[8];
};

struct in6_addr {
    std::uint8_t s6_addr[16];
};

struct sockaddr_in6 {
    std::int16_t sin6_family;
    std::uint16_t sin6_port;
    std::uint32_t sin6_flowinfo;
    in6_addr sin6_addr;
    std::uint32_t sin6_scope_id;
};

static_assert(sizeof(sockaddr) == 16 && sizeof(sockaddr_in) == 16 && sizeof(sockaddr_in6) == 28,
              "the Windows layout of the socket addresses");

// Host to network byte order (the build machine is little-endian).
inline std::uint32_t htonl(std::uint32_t value) { return __builtin_bswap32(value); }
inline std::uint16_t htons(std::uint16_t value) { return __builtin_bswap16(value); }
