#include "osdep/LocalTarget.h"

#include "osdep/HostInfo.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

bool IsLocalHost(const StringBase<wchar>& target) {
    if (target.IsEmpty() || target.Size() > MaxTargetNameLength) return false;
    if (HostNamesEqual(target, WideFromAscii("localhost"))) return true;
    IPAddress address;
    if (address.Parse(target)) return IsLocalTargetAddress(address);
    return HostInfo::Instance().IsLocalName(target);
}

bool IsLocalTargetAddress(const IPAddress& address) {
    if (address.Family() == IPFamily::None) return false;
    if (address.IsLoopback()) return true;
    return HostInfo::Instance().IsLocalAddress(address);
}

}  // namespace tq::pql::osdep
