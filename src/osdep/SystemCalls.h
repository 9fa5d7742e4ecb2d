// The system functions of this layer that tests must be able to replace: the resolver, the
// adapter list, the clock and the host-name sources. Production code calls them only through
// this one table (module loading has its own, foundation/ModuleCalls.h). Every entry always
// holds a callable function: the resolver entries call the functions bound from ws2_32.dll (a
// failure when the library or the function is missing), and so does the host-name entry; the adapter-list entry stands
// for the function that the adapter list binds from iphlpapi.dll; the others are the system functions themselves. Tests
// swap entries with ScopedSystemCalls and never while other threads run.
#pragma once

#include "foundation/ScopedTable.h"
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

// getaddrinfo and freeaddrinfo of ws2_32.dll; without them, EAI_FAIL and nothing.
int WSAAPI BoundGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** results);
void WSAAPI BoundFreeAddrInfo(addrinfo* results);
// gethostname of ws2_32.dll; without it, SOCKET_ERROR.
int WSAAPI BoundGetHostName(char* name, int size);
// Stands for GetAdaptersAddresses of iphlpapi.dll, which the adapter list binds at its first
// fetch and calls in its place; unbound, it answers ERROR_NOT_SUPPORTED.
ULONG WINAPI UnboundGetAdaptersAddresses(ULONG family, ULONG flags, void* reserved, IP_ADAPTER_ADDRESSES* adapters,
                                         ULONG* size);

struct SystemCalls {
    GetAddrInfoFunction getAddrInfo = &BoundGetAddrInfo;
    FreeAddrInfoFunction freeAddrInfo = &BoundFreeAddrInfo;
    GetAdaptersAddressesFunction getAdaptersAddresses = &UnboundGetAdaptersAddresses;
    GetSystemTimeFunction getSystemTimeAsFileTime = &GetSystemTimeAsFileTime;
    GetHostNameFunction getHostName = &BoundGetHostName;
    GetComputerNameFunction getComputerName = &GetComputerNameA;
};

// The process-wide table.
SystemCalls& GetSystemCalls();

// Replaces the table for one scope and puts the previous one back at its end.
using ScopedSystemCalls = ScopedTable<SystemCalls, &GetSystemCalls>;

}  // namespace tq::pql::osdep
