/*
 * Decides whether a target text denotes this machine. IsLocalHost asks the table of remembered
 * decisions first; on a miss Decide tries "localhost", then an address, then a name, and the
 * answer goes into the table together with how long it holds.
 */
#include "osdep/LocalTarget.h"

#include "osdep/HostInfo.h"
#include "osdep/LocalTargetCache.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

struct Decision {
    bool local;
    LocalTargetCache::Validity validity;
};

constexpr LocalTargetCache::Validity Always{true, Timestamp{}, Timestamp{}};

// The rule's steps after the length test, with how long their answer holds.
Decision Decide(const StringBase<wchar>& target) {
    if (HostNamesEqual(target, WideFromAscii("localhost"))) return {true, Always};
    IPAddress address;
    if (address.Parse(target)) {
        if (address.Family() == IPFamily::None || address.IsLoopback()) return {IsLocalTargetAddress(address), Always};
        HostInfo& info = HostInfo::Instance();
        const bool local = info.IsLocalAddress(address);
        // IsLocalAddress may rebuild the address cache, so the refresh time is read after it; the
        // answer lapses one refresh interval after that time.
        return {local, {false, info.LastRefresh(), info.RefreshInterval()}};
    }
    // From now on the name lists answer for the name, whose changes empty the table.
    return {HostInfo::Instance().IsLocalName(target), Always};
}

}  // namespace

bool IsLocalHost(const StringBase<wchar>& target) {
    if (target.IsEmpty() || target.Size() > MaxTargetNameLength) return false;
    LocalTargetCache& decisions = LocalTargetDecisions();
    bool local = false;
    if (decisions.Find(target, local)) return local;
    // Taken before Decide, so that an answer overtaken by an emptying of the table is not stored.
    const LocalTargetCache::Ticket ticket = decisions.Begin();
    const Decision decision = Decide(target);
    decisions.Remember(ticket, target, decision.local, decision.validity);
    return decision.local;
}

bool IsLocalTargetAddress(const IPAddress& address) {
    if (address.Family() == IPFamily::None) return false;
    if (address.IsLoopback()) return true;
    return HostInfo::Instance().IsLocalAddress(address);
}

}  // namespace tq::pql::osdep
