// Sections: the process-wide state (lock and instance), construction, the address cache, the
// name lists.
#include "osdep/HostInfo.h"

#include <algorithm>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/ProcessEnd.h"
#include "osdep/CriticalSection.h"
#include "osdep/LocalTargetCache.h"
#include "osdep/MachineName.h"
#include "osdep/SettingsFile.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

// The host-information lock and the instance. At unload the instance goes first, then the lock.
struct HostInfoState {
    // The resolver binding is completed first so that it outlives this state: the instance's
    // own-name lookup is freed through the binding's functions.
    HostInfoState() { GetResolverBinding(); }
    // At the end of the process the instance is left as it is: destroying it would call into the
    // resolver and socket libraries, which may have been detached already.
    ~HostInfoState() {
        if (ProcessEnding()) {
            static_cast<void>(instance.Release());
            return;
        }
        HostInfo::DestroyInstance();
    }

    CriticalSection lock;
    UniqueObject<HostInfo> instance;
};

HostInfoState& State() {
    static HostInfoState state;
    return state;
}

// Created while the library is loaded.
HostInfoState& stateAtLoad = State();

// Buffers of the fixed local names: gethostname's text, and the computer name (the system's
// longest NetBIOS name, 15 characters, and its terminator).
constexpr std::size_t LocalHostNameBufferSize = 256;
constexpr DWORD ComputerNameBufferSize = 16;

// The bounded, zero-terminated text of a name buffer, widened from the ANSI code page.
StringBase<wchar> WideFromBuffer(const char* buffer, std::size_t size) {
    const std::size_t length = std::find(buffer, buffer + size, '\0') - buffer;
    return StringBase<wchar>(StringBase<char>(buffer, static_cast<std::uint32_t>(length)));
}

}  // namespace

bool HostNamesEqual(const StringBase<wchar>& a, const StringBase<wchar>& b) {
    return CollateNoCase(a.CStr(), static_cast<int>(a.Size()), b.CStr(), static_cast<int>(b.Size())) == CSTR_EQUAL;
}

// ---- process-wide state ----------------------------------------------------------------------

HostInfo& HostInfo::Instance() {
    HostInfoState& state = State();
    CriticalSectionGuard guard(state.lock);
    if (!state.instance) state.instance.Reset(new HostInfo());
    return *state.instance.Get();
}

bool HostInfo::HasInstance() {
    HostInfoState& state = State();
    CriticalSectionGuard guard(state.lock);
    return state.instance.IsValid();
}

void HostInfo::DestroyInstance() {
    HostInfoState& state = State();
    UniqueObject<HostInfo> instance;
    {
        CriticalSectionGuard guard(state.lock);
        instance = std::move(state.instance);
        LocalTargetDecisions().Empty();
    }
}

// ---- construction ----------------------------------------------------------------------------

HostInfo::HostInfo() {
    ReadRefreshInterval();
    socketInit_.Reset(new SocketInit());
    ResolveOwnName();
    AddFixedLocalNames();
    addresses_.reserve(5);
    adapters_.Fetch();
}

// The lists and the own-name lookup are emptied under the lock; the adapter buffer, iphlpapi
// and the socket layer are released afterwards, outside it, as the members are destroyed.
HostInfo::~HostInfo() {
    CriticalSectionGuard guard(State().lock);
    addresses_.clear();
    localNames_.clear();
    nonLocalNames_.clear();
    ownHostLookup_.Reset();
}

void HostInfo::ReadRefreshInterval() {
    const SettingsFile settings(StringBase<char>("sorvan.ini"), StringBase<char>("Shared"));
    std::int32_t seconds = 0;
    if (settings.GetInteger(settings.Section(), StringBase<char>("LocalAdapterCacheTimeoutSeconds"), seconds)) {
        refreshInterval_ = Timestamp::FromSeconds(static_cast<std::uint32_t>(seconds));
    }
}

void HostInfo::ResolveOwnName() {
    try {
        UniqueObject<HostLookup> lookup(new HostLookup(GetHostName(), ResolveCanonicalName));
        for (const IPAddress& address : lookup->Addresses()) {
            const bool usable = address.Family() != IPFamily::None && !address.IsUnspecified() && !address.IsLoopback();
            if (usable && std::find(addresses_.begin(), addresses_.end(), address) == addresses_.end()) {
                addresses_.push_back(address);
            }
        }
        for (const StringBase<char>& name : lookup->CanonicalNames()) AddLocalName(StringBase<wchar>(name));
        ownHostLookup_ = std::move(lookup);
    } catch (const NotResolvedException&) {}
}

void HostInfo::AddFixedLocalNames() {
    AddLocalName(WideFromAscii("localhost"));
    StringBase<wchar> machineName;
    if (GetMachineName(machineName)) AddLocalName(machineName);

    const SystemCalls& calls = GetSystemCalls();
    char hostName[LocalHostNameBufferSize] = {};
    if (calls.getHostName(hostName, sizeof hostName) == 0) AddLocalName(WideFromBuffer(hostName, sizeof hostName));
    char computerName[ComputerNameBufferSize] = {};
    DWORD size = sizeof computerName;
    if (calls.getComputerName(computerName, &size)) AddLocalName(WideFromBuffer(computerName, sizeof computerName));
}

// ---- address cache ---------------------------------------------------------------------------

// Caller holds the lock. A failed fetch keeps the cache and its time, so the next query retries.
void HostInfo::Refresh() {
    const Timestamp now = Timestamp::Now();
    if (DistanceAtMost(now, lastRefresh_, refreshInterval_)) return;
    std::vector<IPAddress> fresh;
    fresh.reserve(addresses_.capacity());
    if (!adapters_.Fetch()) return;
    adapters_.CollectAddresses(fresh);
    fresh.push_back(IPAddress::FromText("127.0.0.1"));
    fresh.push_back(IPAddress::FromText("::1"));
    lastRefresh_ = now;
    addresses_.swap(fresh);
    LocalTargetDecisions().Empty();
}

bool HostInfo::IsLocalAddress(const IPAddress& address) {
    if (address.IsLoopback()) return true;
    CriticalSectionGuard guard(State().lock);
    Refresh();
    return std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

Timestamp HostInfo::LastRefresh() const {
    CriticalSectionGuard guard(State().lock);
    return lastRefresh_;
}

std::vector<IPAddress> HostInfo::CachedAddresses() const {
    CriticalSectionGuard guard(State().lock);
    return addresses_;
}

// ---- name lists ------------------------------------------------------------------------------

void HostInfo::AddLocalName(const StringBase<wchar>& name) {
    for (const StringBase<wchar>& known : localNames_) {
        if (HostNamesEqual(known, name)) return;
    }
    localNames_.push_back(name);
}

// The new name is appended before the oldest is dropped, so that a failed copy of the name
// (std::bad_alloc) leaves the queue as it was.
void HostInfo::RememberNonLocalName(const StringBase<wchar>& name) {
    nonLocalNames_.push_back(name);
    if (nonLocalNames_.size() > NonLocalNameLimit) {
        nonLocalNames_.pop_front();
        LocalTargetDecisions().Empty();
    }
}

bool HostInfo::IsLocalName(const StringBase<wchar>& name) {
    CriticalSectionGuard guard(State().lock);
    for (const StringBase<wchar>& known : localNames_) {
        if (HostNamesEqual(known, name)) return true;
    }
    for (const StringBase<wchar>& known : nonLocalNames_) {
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
        localNames_.push_back(name);
        LocalTargetDecisions().Empty();
    } else {
        RememberNonLocalName(name);
    }
    return local;
}

std::vector<StringBase<wchar>> HostInfo::LocalNames() const {
    CriticalSectionGuard guard(State().lock);
    return localNames_;
}

std::vector<StringBase<wchar>> HostInfo::NonLocalNames() const {
    CriticalSectionGuard guard(State().lock);
    return std::vector<StringBase<wchar>>(nonLocalNames_.begin(), nonLocalNames_.end());
}

}  // namespace tq::pql::osdep
