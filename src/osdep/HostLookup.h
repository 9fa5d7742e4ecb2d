// Host name resolution through the system resolver, bound at run time from ws2_32.dll, the
// machine's own host name, and the object that keeps the socket layer started.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"
#include "foundation/UniqueResource.h"
#include "osdep/CriticalSection.h"
#include "osdep/IPAddress.h"
#include "osdep/SharedLibrary.h"
#include "osdep/SystemCalls.h"

namespace tq::pql::osdep {

// Lookup options of HostLookup (other bits have no effect).
enum : std::uint32_t {
    ResolveIPv4Only = 2,       // ask for IPv4 addresses only
    ResolveCanonicalName = 4,  // ask for the canonical name
};

using StartupFunction = int(WSAAPI*)(WORD version, WSADATA* data);
using CleanupFunction = int(WSAAPI*)();

// The socket functions of ws2_32.dll (resolver, start-up and clean-up, host name), bound once
// per process; the library imports no socket module. The module is taken from the system
// directory only. A missing module or function leaves its pointer null.
struct ResolverBinding : Noncopyable {
    ResolverBinding();

    SharedLibrary library;
    GetAddrInfoFunction getaddrinfo = nullptr;
    FreeAddrInfoFunction freeaddrinfo = nullptr;
    StartupFunction startup = nullptr;
    CleanupFunction cleanup = nullptr;
    GetHostNameFunction gethostname = nullptr;
};

// The process-wide binding, created on the first call (thread-safe), when a name is first
// resolved or the socket layer first started: never while the library is being loaded. When it
// is destroyed at unload, ws2_32.dll stays loaded (the library is detaching, ProcessEnd.h).
const ResolverBinding& GetResolverBinding();

// Owner of a resolver result list, freed by the free function of the resolver that made it.
struct AddrInfoPolicy {
    using Handle = addrinfo*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    void Close(Handle results) const noexcept { free(results); }

    FreeAddrInfoFunction free = nullptr;
};
using UniqueAddrInfo = UniqueResource<AddrInfoPolicy>;

// One resolved name. Throws NotResolvedException from the constructor when the resolver is
// missing or fails; immutable afterwards; frees the resolver's result list on destruction.
class HostLookup : Noncopyable {
public:
    HostLookup(const StringBase<wchar>& name, std::uint32_t flags);

    // The addresses of the entries that carry a socket address convertible to an IPAddress, in
    // the resolver's order (an entry of family 0 gives the empty address).
    std::vector<IPAddress> Addresses() const;
    // The first entry's canonical name (empty text when it has none), then the canonical name
    // of every later entry that carries one.
    std::vector<StringBase<char>> CanonicalNames() const;
    // Leaves the result list to the resolver's module unfreed (at unload, where no call into it
    // may be made).
    void Abandon() noexcept;

private:
    std::uint32_t flags_;
    UniqueAddrInfo results_;
};

// Keeps the socket layer started (Winsock 1.1, WSAStartup of the binding) from construction to
// destruction; start and stop are serialised on a critical section of its own. A start that
// failed (or found no ws2_32.dll) is not stopped, nor is the layer while the library is being
// detached (WSACleanup must not run under the loader lock).
class SocketInit : Noncopyable {
public:
    SocketInit();
    virtual ~SocketInit();

private:
    CriticalSection lock_;
    bool started_ = false;
};

// The name under which the machine knows itself, first that succeeds: the registry machine
// name (even when empty); the first word of gethostname; the first word of the computer name;
// "localhost". Never fails for lack of a name.
StringBase<wchar> GetHostName();

}  // namespace tq::pql::osdep
