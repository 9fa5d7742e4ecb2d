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

// The resolver functions of ws2_32.dll, bound once per process. The library is taken from the
// system directory only. A missing library or function leaves its pointer null.
struct ResolverBinding : Noncopyable {
    ResolverBinding();

    SharedLibrary library;
    GetAddrInfoFunction getaddrinfo = nullptr;
    FreeAddrInfoFunction freeaddrinfo = nullptr;
};

// The process-wide binding, created on the first call (thread-safe); the library makes that
// call while it is being loaded, so the binding exists before any export runs.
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

private:
    std::uint32_t flags_;
    UniqueAddrInfo results_;
};

// Keeps the socket layer started (Winsock 1.1) from construction to destruction; start and stop
// are serialised on a critical section of its own.
class SocketInit : Noncopyable {
public:
    SocketInit();
    virtual ~SocketInit();

private:
    CriticalSection lock_;
};

// The name under which the machine knows itself, first that succeeds: the registry machine
// name (even when empty); the first word of gethostname; the first word of the computer name;
// "localhost". Never fails for lack of a name.
StringBase<wchar> GetHostName();

}  // namespace tq::pql::osdep
