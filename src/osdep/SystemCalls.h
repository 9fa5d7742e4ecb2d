// The system functions of this layer that tests must be able to replace: the resolver, the
// adapter list, the clock and the host-name sources. Production code calls them only through
// this one table. An entry left null for a run-time-bound function means "the function bound
// from its system library" (ws2_32.dll, iphlpapi.dll); the other entries start as the real
// system functions. Tests swap entries with ScopedSystemCalls and never while other threads run.
#pragma once

#include "osdep/Winsock.h"

namespace tq::pql::osdep {

using GetAddrInfoFunction = int(WSAAPI*)(const char* node, const char* service, const addrinfo* hints,
                                         addrinfo** results);
using FreeAddrInfoFunction = void(WSAAPI*)(addrinfo* results);
using GetAdaptersAddressesFunction = ULONG(WINAPI*)(ULONG family, ULONG flags, void* reserved,
                                                    IP_ADAPTER_ADDRESSES* adapters, ULONG* size);
using GetSystemTimeFunction = void(WINAPI*)(FILETIME* time);
using GetHostNameFunction = int(WSAAPI*)(char* name, int size);
using GetComputerNameFunction = BOOL(WINAPI*)(char* name, DWORD* size);

struct SystemCalls {
    GetAddrInfoFunction getAddrInfo = nullptr;                    // null: bound from ws2_32.dll
    FreeAddrInfoFunction freeAddrInfo = nullptr;                  // null: bound from ws2_32.dll
    GetAdaptersAddressesFunction getAdaptersAddresses = nullptr;  // null: bound from iphlpapi.dll
    GetSystemTimeFunction getSystemTimeAsFileTime = &GetSystemTimeAsFileTime;
    GetHostNameFunction getHostName = &gethostname;
    GetComputerNameFunction getComputerName = &GetComputerNameA;
};

// The process-wide table.
SystemCalls& GetSystemCalls();

// Replaces the table for one scope and puts the previous one back at its end.
class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(const SystemCalls& replacement) : saved(GetSystemCalls()) {
        GetSystemCalls() = replacement;
    }
    ~ScopedSystemCalls() { GetSystemCalls() = saved; }
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    SystemCalls saved;
};

}  // namespace tq::pql::osdep
