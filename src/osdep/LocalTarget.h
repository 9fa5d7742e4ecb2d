// Whether a target name (host name, IPv4 or IPv6 address) denotes the machine the library runs
// on. The trivial cases (empty or overlong names, "localhost", loopback addresses) are decided
// without the host information; everything else asks it. A target asked before is answered
// from the table of the last decisions (LocalTargetCache.h), exactly as the rule would answer.
#pragma once

#include "foundation/StringBase.h"
#include "osdep/IPAddress.h"

namespace tq::pql::osdep {

// Longest target name that is examined, in UTF-16 units.
constexpr std::uint32_t MaxTargetNameLength = 512;

// True when `target` denotes this machine. Only memory exhaustion (std::bad_alloc) and a
// refused text conversion (WinError) can leave it.
bool IsLocalHost(const StringBase<wchar>& target);

// False for the empty address, true for loopback, else whether the address is one of the
// machine's Ethernet or wireless adapter addresses.
bool IsLocalTargetAddress(const IPAddress& address);

}  // namespace tq::pql::osdep
