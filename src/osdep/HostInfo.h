// The process-wide knowledge of the machine's own addresses and names: a cache of the unicast
// addresses of the Ethernet and wireless adapters that expires after a configurable number of
// seconds, and the lists of names known to denote, or not to denote, this machine.
//
// Every access to the instance's lists and cache happens inside the host-information lock, a
// critical section. No name is resolved under it: building the instance (which resolves the
// machine's own name) and the lookup of a new name in IsLocalName run outside the lock, and
// their answers are stored under it; so two threads may both resolve one name, and calls that
// ask about different names never wait for each other's resolver.
//
// Whatever could change an answer of the local-target rule (a rebuilt address cache, a name
// that joins the local names or leaves the non-local ones, the end of the instance) empties the
// table of remembered decisions (LocalTargetCache.h) while the lock is held.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"
#include "foundation/UniqueResource.h"
#include "osdep/AdapterList.h"
#include "osdep/HostLookup.h"
#include "osdep/IPAddress.h"
#include "osdep/Timestamp.h"

namespace tq::pql::osdep {

class HostInfo : Noncopyable {
public:
    // Names kept in the non-local list; the oldest is dropped first.
    static constexpr std::size_t NonLocalNameLimit = 50;

    // The instance, created on the first call: reads the refresh interval from "sorvan.ini"
    // beside the library (the folder of quorvel.dll, not the current folder), starts the socket
    // layer, resolves the machine's own name and learns the fixed local names.
    static HostInfo& Instance();
    // Whether the instance exists (it is created only by a question that needs it).
    static bool HasInstance();
    // Destroys the instance, if any (at library unload; tests use it to start afresh).
    static void DestroyInstance();

    virtual ~HostInfo();

    // True for a loopback address, or one of the cached local addresses after the cache has been
    // brought up to date (rebuilt from the adapters when older than the refresh interval).
    bool IsLocalAddress(const IPAddress& address);
    // True when `name` (compared ignoring case) is a known local name, or, when it is in neither
    // list, resolves to an address that passes IsLocalAddress; the answer is remembered.
    bool IsLocalName(const StringBase<wchar>& name);

    // Snapshots, taken under the lock, for diagnostics and tests.
    std::vector<IPAddress> CachedAddresses() const;
    std::vector<StringBase<wchar>> LocalNames() const;
    std::vector<StringBase<wchar>> NonLocalNames() const;
    Timestamp RefreshInterval() const { return refreshInterval_; }
    // When the address cache was last rebuilt from the adapters (Never before the first time).
    Timestamp LastRefresh() const;

private:
    HostInfo();

    void ReadRefreshInterval();
    void ResolveOwnName();
    void AddFixedLocalNames();
    void AddLocalName(const StringBase<wchar>& name);
    void RememberNonLocalName(const StringBase<wchar>& name);
    int KnownName(const StringBase<wchar>& name) const;
    void Refresh();

    std::vector<IPAddress> addresses_;
    std::vector<StringBase<wchar>> localNames_;
    std::deque<StringBase<wchar>> nonLocalNames_;
    UniqueObject<HostLookup> ownHostLookup_;
    UniqueObject<SocketInit> socketInit_;
    Timestamp lastRefresh_ = Timestamp::Never();
    Timestamp refreshInterval_ = Timestamp::FromSeconds(10);
    AdapterList adapters_;
};

// Names compared as the local-target rule compares them: the system collation of the user's
// locale, ignoring case, over the whole texts; only an "equal" answer counts as equal.
bool HostNamesEqual(const StringBase<wchar>& a, const StringBase<wchar>& b);

}  // namespace tq::pql::osdep
