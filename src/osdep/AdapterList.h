// The system's list of network adapters (GetAdaptersAddresses through the system-call table),
// kept in a buffer that grows to the size the system asks for, and the addresses that count as
// this machine's own.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Noncopyable.h"
#include "foundation/UniqueResource.h"
#include "osdep/IPAddress.h"
#include "osdep/SharedLibrary.h"
#include "osdep/SystemCalls.h"

namespace tq::pql::osdep {

// The adapter records, in 8-byte units so that they stay aligned.
using AdapterBuffer = UniqueArray<std::uint64_t>;

class AdapterList : Noncopyable {
public:
    // Interface types whose addresses count as local, and the hardware address length they need.
    static constexpr std::uint32_t EthernetInterface = 6;
    static constexpr std::uint32_t WirelessInterface = 71;
    static constexpr std::uint32_t HardwareAddressLength = 6;

    // Reads the list into the buffer, growing it once when the system asks for more room: true
    // when the buffer then holds the list. Throws std::bad_alloc when the room cannot be had.
    bool Fetch();
    // Appends the unicast addresses of Ethernet and wireless adapters with a 6-byte hardware
    // address, of the list last fetched. Entries without a usable socket address (no pointer, a
    // family other than IPv4 and IPv6, too short) are skipped.
    void CollectAddresses(std::vector<IPAddress>& out) const;

private:
    // The table's entry, or in place of its unbound default the function bound from
    // iphlpapi.dll (loaded at the first call and kept with this list; a failed load is not
    // retried).
    GetAdaptersAddressesFunction Function();
    bool Call(GetAdaptersAddressesFunction list, ULONG& size);

    // Destroyed in reverse: the buffer is freed before iphlpapi.dll is released.
    SharedLibrary iphlpapi_;
    GetAdaptersAddressesFunction bound_ = nullptr;
    ULONG size_ = 0;  // bytes of buffer_, as the system last asked
    AdapterBuffer buffer_;
};

}  // namespace tq::pql::osdep
