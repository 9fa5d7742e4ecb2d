#include "osdep/AdapterList.h"

#include <new>

#include "foundation/Exceptions.h"

namespace tq::pql::osdep {

namespace {

constexpr ULONG AdapterRecordSize = 376;  // one IP_ADAPTER_ADDRESSES record
constexpr ULONG MaxAdapterListBytes = 0x7FFFFFFF;
constexpr ULONG AdapterListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

bool IsCacheable(const IPAddress& address) {
    static const IPAddress broadcast = IPAddress::FromText("255.255.255.255");
    if (address.Family() == IPFamily::IPv4) return !address.IsUnspecified() && address != broadcast;
    return address.Family() == IPFamily::IPv6 && !address.IsUnspecified();
}

}  // namespace

ULONG WINAPI UnboundGetAdaptersAddresses(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG*) {
    return ERROR_NOT_SUPPORTED;
}

GetAdaptersAddressesFunction AdapterList::Function() {
    const GetAdaptersAddressesFunction entry = GetSystemCalls().getAdaptersAddresses;
    if (entry != &UnboundGetAdaptersAddresses) return entry;
    if (bound_ == nullptr && !iphlpapi_.IsLoaded() && iphlpapi_.Path().IsEmpty()) {
        iphlpapi_.Load(SystemLibraryPath("iphlpapi.dll"));
        bound_ =
            SymbolAs<GetAdaptersAddressesFunction>(iphlpapi_.GetSymbol(StringBase<char>("GetAdaptersAddresses"), true));
    }
    return bound_ != nullptr ? bound_ : entry;
}

bool AdapterList::Call(GetAdaptersAddressesFunction list, ULONG& size) {
    return list(AF_UNSPEC, AdapterListFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer_.Get()), &size) ==
           NO_ERROR;
}

// The size cell handed to the system is a copy: size_ changes only together with the buffer,
// so it never claims more room than the buffer has.
bool AdapterList::Fetch() {
    const GetAdaptersAddressesFunction list = Function();
    ULONG needed = size_;
    const ULONG result =
        list(AF_UNSPEC, AdapterListFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer_.Get()), &needed);
    if (result == NO_ERROR) return true;
    if (result != ERROR_BUFFER_OVERFLOW) return false;
    if (needed >= AdapterRecordSize) {
        // No list is 2 GiB or more: a 32-bit process cannot allocate that much, and a 64-bit
        // one refuses it alike rather than commit gigabytes for a claim of the system.
        if (needed > MaxAdapterListBytes) throw std::bad_alloc();
        // Rounded up to whole 8-byte units in 64-bit arithmetic: a size near 2^32 must not wrap
        // to a small block (the allocation fails with std::bad_alloc instead).
        const std::uint64_t units = (static_cast<std::uint64_t>(needed) + 7) / 8;
        buffer_.Reset(new std::uint64_t[static_cast<std::size_t>(units)]());
        size_ = needed;
    }
    ULONG size = size_;
    return buffer_.IsValid() && Call(list, size);
}

void AdapterList::CollectAddresses(std::vector<IPAddress>& out) const {
    const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer_.Get());
    for (; adapter != nullptr; adapter = adapter->Next) {
        const bool taken = (adapter->IfType == EthernetInterface || adapter->IfType == WirelessInterface) &&
                           adapter->PhysicalAddressLength == HardwareAddressLength;
        if (!taken) continue;
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const SOCKET_ADDRESS& socketAddress = unicast->Address;
            if (socketAddress.lpSockaddr == nullptr || socketAddress.iSockaddrLength <= 0) continue;
            IPAddress address;
            try {
                address.FromSocketAddress(socketAddress.lpSockaddr,
                                          static_cast<std::uint32_t>(socketAddress.iSockaddrLength));
            } catch (const exception::InvalidArgument&) {
                continue;
            }
            if (IsCacheable(address)) out.push_back(address);
        }
    }
}

}  // namespace tq::pql::osdep
