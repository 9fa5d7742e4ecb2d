// Sections: the process-wide state (lock and instance), construction, the adapter list, the
// address cache, the name lists.
#include "osdep/HostInfo.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"
#include "osdep/CriticalSection.h"
#include "osdep/MachineName.h"
#include "osdep/SettingsFile.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

constexpr ULONG AdapterRecordSize = 376;  // one IP_ADAPTER_ADDRESSES record
constexpr ULONG AdapterListFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;

// The host-information lock and the instance. At unload the instance goes first, then the lock.
struct HostInfoState {
    // The resolver binding is completed first so that it outlives this state: the instance's
    // own-name lookup is freed through the binding's functions.
    HostInfoState() { GetResolverBinding(); }
    ~HostInfoState() { HostInfo::DestroyInstance(); }

    CriticalSection lock;
    HostInfo* instance = nullptr;
};

HostInfoState& State() {
    static HostInfoState state;
    return state;
}

// Created while the library is loaded.
HostInfoState& stateAtLoad = State();

IPAddress AddressFromText(const char* text) {
    IPAddress address;
    address.FromString(StringBase<char>(text));
    return address;
}

// The bounded, zero-terminated text of a name buffer, widened from the ANSI code page.
StringBase<wchar> WideFromBuffer(const char* buffer, std::size_t size) {
    const std::size_t length = std::find(buffer, buffer + size, '\0') - buffer;
    return StringBase<wchar>(StringBase<char>(buffer, static_cast<std::uint32_t>(length)));
}

bool IsCacheable(const IPAddress& address) {
    static const IPAddress broadcast = AddressFromText("255.255.255.255");
    if (address.Family() == IPFamily::IPv4) return !address.IsUnspecified() && address != broadcast;
    return address.Family() == IPFamily::IPv6 && !address.IsUnspecified();
}

}  // namespace

bool HostNamesEqual(const StringBase<wchar>& a, const StringBase<wchar>& b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, AsSystemText(a), static_cast<int>(a.Size()),
                          AsSystemText(b), static_cast<int>(b.Size())) == CSTR_EQUAL;
}

// ---- process-wide state ----------------------------------------------------------------------

HostInfo& HostInfo::Instance() {
    HostInfoState& state = State();
    CriticalSectionGuard guard(state.lock);
    if (state.instance == nullptr) state.instance = new HostInfo();
    return *state.instance;
}

bool HostInfo::HasInstance() {
    HostInfoState& state = State();
    CriticalSectionGuard guard(state.lock);
    return state.instance != nullptr;
}

void HostInfo::DestroyInstance() {
    HostInfoState& state = State();
    HostInfo* instance = nullptr;
    {
        CriticalSectionGuard guard(state.lock);
        std::swap(instance, state.instance);
    }
    delete instance;
}

// ---- construction ----------------------------------------------------------------------------

HostInfo::HostInfo() {
    ReadRefreshInterval();
    socketInit = std::make_unique<SocketInit>();
    ResolveOwnName();
    AddFixedLocalNames();
    addresses.reserve(5);
    FetchAdapterList();
}

// The lists and the own-name lookup are emptied under the lock; the adapter buffer, iphlpapi
// and the socket layer are released afterwards, outside it, as the members are destroyed.
HostInfo::~HostInfo() {
    CriticalSectionGuard guard(State().lock);
    addresses.clear();
    localNames.clear();
    nonLocalNames.clear();
    ownHostLookup.reset();
}

void HostInfo::ReadRefreshInterval() {
    const SettingsFile settings(StringBase<char>("sorvan.ini"), StringBase<char>("Shared"));
    std::int32_t seconds = 0;
    if (settings.GetInteger(settings.Section(), StringBase<char>("LocalAdapterCacheTimeoutSeconds"), seconds)) {
        refreshInterval = Timestamp::FromSeconds(static_cast<std::uint32_t>(seconds));
    }
}

void HostInfo::ResolveOwnName() {
    try {
        auto lookup = std::make_unique<HostLookup>(GetHostName(), ResolveCanonicalName);
        for (const IPAddress& address : lookup->Addresses()) {
            const bool usable = address.Family() != IPFamily::None && !address.IsUnspecified() && !address.IsLoopback();
            if (usable && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                addresses.push_back(address);
            }
        }
        for (const StringBase<char>& name : lookup->CanonicalNames()) AddLocalName(StringBase<wchar>(name));
        ownHostLookup = std::move(lookup);
    } catch (const NotResolvedException&) {}
}

void HostInfo::AddFixedLocalNames() {
    AddLocalName(WideFromAscii("localhost"));
    StringBase<wchar> machineName;
    if (GetMachineName(machineName)) AddLocalName(machineName);

    const SystemCalls& calls = GetSystemCalls();
    char hostName[256] = {};
    if (calls.getHostName(hostName, sizeof hostName) == 0) AddLocalName(WideFromBuffer(hostName, sizeof hostName));
    char computerName[16] = {};
    DWORD size = sizeof computerName;
    if (calls.getComputerName(computerName, &size)) AddLocalName(WideFromBuffer(computerName, sizeof computerName));
}

// ---- adapter list ----------------------------------------------------------------------------

// The bound GetAdaptersAddresses (iphlpapi.dll from the system directory, loaded once at the
// first fetch), unless the system-call table replaces it. A load that failed is not retried.
GetAdaptersAddressesFunction HostInfo::AdapterListFunction() {
    const SystemCalls& calls = GetSystemCalls();
    if (calls.getAdaptersAddresses != nullptr) return calls.getAdaptersAddresses;
    if (getAdaptersAddresses == nullptr && !iphlpapi.IsLoaded() && iphlpapi.Path().IsEmpty()) {
        iphlpapi.Load(SystemLibraryPath("iphlpapi.dll"));
        getAdaptersAddresses =
            SymbolAs<GetAdaptersAddressesFunction>(iphlpapi.GetSymbol(StringBase<char>("GetAdaptersAddresses"), true));
    }
    return getAdaptersAddresses;
}

bool HostInfo::CallAdapterList(GetAdaptersAddressesFunction list, ULONG size) {
    return list(AF_UNSPEC, AdapterListFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(adapterBuffer.get()),
                &size) == NO_ERROR;
}

// Fills adapterBuffer. The size cell handed to the system is a copy: adapterBufferSize changes
// only together with the buffer, so it never claims more room than the buffer has.
bool HostInfo::FetchAdapterList() {
    const GetAdaptersAddressesFunction list = AdapterListFunction();
    if (list == nullptr) return false;
    ULONG needed = adapterBufferSize;
    const ULONG result = list(AF_UNSPEC, AdapterListFlags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(adapterBuffer.get()), &needed);
    if (result == NO_ERROR) return true;
    if (result != ERROR_BUFFER_OVERFLOW) return false;
    if (needed >= AdapterRecordSize) {
        // Rounded up to whole 8-byte units in 64-bit arithmetic: a size near 2^32 must not wrap
        // to a small block (the allocation fails with std::bad_alloc instead).
        const std::uint64_t units = (static_cast<std::uint64_t>(needed) + 7) / 8;
        std::unique_ptr<std::uint64_t[]> grown(new std::uint64_t[static_cast<std::size_t>(units)]());
        adapterBuffer.swap(grown);
        adapterBufferSize = needed;
    }
    return adapterBuffer != nullptr && CallAdapterList(list, adapterBufferSize);
}

// ---- address cache ---------------------------------------------------------------------------

// Unicast addresses of Ethernet and wireless adapters with a 6-byte hardware address. Entries
// without a usable socket address (no pointer, a family other than IPv4 and IPv6, too short)
// are skipped.
void HostInfo::CollectAdapterAddresses(std::vector<IPAddress>& fresh) const {
    const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(adapterBuffer.get());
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
            if (IsCacheable(address)) fresh.push_back(address);
        }
    }
}

// Caller holds the lock. A failed fetch keeps the cache and its time, so the next query retries.
void HostInfo::Refresh() {
    const Timestamp now = Timestamp::Now();
    if (DistanceAtMost(now, lastRefresh, refreshInterval)) return;
    std::vector<IPAddress> fresh;
    fresh.reserve(addresses.capacity());
    if (!FetchAdapterList()) return;
    CollectAdapterAddresses(fresh);
    fresh.push_back(AddressFromText("127.0.0.1"));
    fresh.push_back(AddressFromText("::1"));
    lastRefresh = now;
    addresses.swap(fresh);
}

bool HostInfo::IsLocalAddress(const IPAddress& address) {
    if (address.IsLoopback()) return true;
    CriticalSectionGuard guard(State().lock);
    Refresh();
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

std::vector<IPAddress> HostInfo::CachedAddresses() const {
    CriticalSectionGuard guard(State().lock);
    return addresses;
}

// ---- name lists ------------------------------------------------------------------------------

void HostInfo::AddLocalName(const StringBase<wchar>& name) {
    for (const StringBase<wchar>& known : localNames) {
        if (HostNamesEqual(known, name)) return;
    }
    localNames.push_back(name);
}

// The new name is appended before the oldest is dropped, so that a failed copy of the name
// (std::bad_alloc) leaves the queue as it was.
void HostInfo::RememberNonLocalName(const StringBase<wchar>& name) {
    nonLocalNames.push_back(name);
    if (nonLocalNames.size() > NonLocalNameLimit) nonLocalNames.pop_front();
}

bool HostInfo::IsLocalName(const StringBase<wchar>& name) {
    CriticalSectionGuard guard(State().lock);
    for (const StringBase<wchar>& known : localNames) {
        if (HostNamesEqual(known, name)) return true;
    }
    for (const StringBase<wchar>& known : nonLocalNames) {
        if (HostNamesEqual(known, name)) return false;
    }
    bool local = false;
    try {
        const HostLookup lookup(name, 0);
        for (const IPAddress& address : lookup.Addresses()) {
            if (IsLocalAddress(address)) {
                local = true;
                break;
            }
        }
    } catch (const NotResolvedException&) {}
    if (local) {
        localNames.push_back(name);
    } else {
        RememberNonLocalName(name);
    }
    return local;
}

std::vector<StringBase<wchar>> HostInfo::LocalNames() const {
    CriticalSectionGuard guard(State().lock);
    return localNames;
}

std::vector<StringBase<wchar>> HostInfo::NonLocalNames() const {
    CriticalSectionGuard guard(State().lock);
    return std::vector<StringBase<wchar>>(nonLocalNames.begin(), nonLocalNames.end());
}

}  // namespace tq::pql::osdep
