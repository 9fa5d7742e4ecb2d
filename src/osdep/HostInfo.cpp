// Sections: the process-wide state (lock and instance), construction, the address cache, the
// name lists.
#include "osdep/HostInfo.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/ModuleCalls.h"
#include "foundation/ProcessEnd.h"
#include "osdep/CriticalSection.h"
#include "osdep/LocalTargetCache.h"
#include "osdep/MachineName.h"
#include "osdep/SettingsFile.h"
#include "osdep/WideText.h"

// The start of this module's image, which is its handle (provided by the linker).
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tq::pql::osdep {

namespace {

HMODULE OwnModule() noexcept { return reinterpret_cast<HMODULE>(&__ImageBase); }

// The host-information lock and the instance, made at the first question that needs them
// (never while the library is being loaded). At unload the instance goes first, then the lock;
// at the end of the process the instance is left as it is.
struct HostInfoState {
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

// Buffers of the fixed local names: gethostname's text, and the computer name (the system's
// longest NetBIOS name, 15 characters, and its terminator).
constexpr std::size_t LocalHostNameBufferSize = 256;
constexpr DWORD ComputerNameBufferSize = 16;

constexpr const char* SettingsFileName = "sorvan.ini";
// The longest path the system gives a module, in units.
constexpr DWORD LongestModulePath = 32768;

// The bounded, zero-terminated text of a name buffer, widened from the ANSI code page.
StringBase<wchar> WideFromBuffer(const char* buffer, std::size_t size) {
    const std::size_t length = std::find(buffer, buffer + size, '\0') - buffer;
    return StringBase<wchar>(StringBase<char>(buffer, static_cast<std::uint32_t>(length)));
}

// "sorvan.ini" in the folder of the module that holds this code (quorvel.dll), never the
// process's current folder. The path is in the ANSI code page, as the settings reader opens it; a
// folder without an exact ANSI name then names no file, which reads as no settings. Empty when
// the module's path cannot be had.
StringBase<char> SettingsFilePath() {
    std::vector<char> path(MAX_PATH + 1);
    for (;;) {
        const DWORD size = static_cast<DWORD>(path.size());
        const DWORD length = GetModuleCalls().getModuleFileNameA(OwnModule(), path.data(), size);
        if (length == 0) return StringBase<char>();
        if (length < size) {
            const std::size_t folderEnd = std::string_view(path.data(), length).rfind('\\');
            if (folderEnd == std::string_view::npos) return StringBase<char>();
            return StringBase<char>(path.data(), static_cast<std::uint32_t>(folderEnd + 1)) +
                   StringBase<char>(SettingsFileName);
        }
        if (size >= LongestModulePath) return StringBase<char>();
        path.resize(size * 2);
    }
}

}  // namespace

bool HostNamesEqual(const StringBase<wchar>& a, const StringBase<wchar>& b) {
    return CollateNoCase(a.CStr(), static_cast<int>(a.Size()), b.CStr(), static_cast<int>(b.Size())) == CSTR_EQUAL;
}

// ---- process-wide state ----------------------------------------------------------------------

// The instance is built outside the lock, since building it resolves the machine's own name;
// two threads that find none may both build one, and the one stored second is dropped (after
// the lock is left, as it was declared before the guard).
HostInfo& HostInfo::Instance() {
    HostInfoState& state = State();
    {
        CriticalSectionGuard guard(state.lock);
        if (state.instance) return *state.instance.Get();
    }
    UniqueObject<HostInfo> built(new HostInfo());
    CriticalSectionGuard guard(state.lock);
    if (!state.instance) state.instance = std::move(built);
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
// While the library is being detached, the own-name lookup's result list is left unfreed, and
// the socket layer and iphlpapi.dll stay (their owners know), so that nothing of another module
// is called under the loader lock.
HostInfo::~HostInfo() {
    CriticalSectionGuard guard(State().lock);
    addresses_.clear();
    localNames_.clear();
    nonLocalNames_.clear();
    if (ownHostLookup_ && Detaching()) ownHostLookup_->Abandon();
    ownHostLookup_.Reset();
}

void HostInfo::ReadRefreshInterval() {
    const SettingsFile settings(SettingsFilePath(), StringBase<char>("Shared"));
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

// Caller holds the lock. 1 for a known local name, 0 for a known non-local one, -1 for neither.
int HostInfo::KnownName(const StringBase<wchar>& name) const {
    for (const StringBase<wchar>& known : localNames_) {
        if (HostNamesEqual(known, name)) return 1;
    }
    for (const StringBase<wchar>& known : nonLocalNames_) {
        if (HostNamesEqual(known, name)) return 0;
    }
    return -1;
}

// The name is resolved, and its addresses tested, outside the lock: a slow resolver delays only
// the callers that ask for that name. Two threads on one new name may both resolve it; the
// answer stored first is kept and given to both.
bool HostInfo::IsLocalName(const StringBase<wchar>& name) {
    {
        CriticalSectionGuard guard(State().lock);
        const int known = KnownName(name);
        if (known >= 0) return known == 1;
    }
    std::vector<IPAddress> found;
    try {
        const HostLookup lookup(name, 0);
        found = lookup.Addresses();
    } catch (const NotResolvedException&) {}
    bool local = false;
    for (const IPAddress& address : found) {
        if (IsLocalAddress(address)) {
            local = true;
            break;
        }
    }
    CriticalSectionGuard guard(State().lock);
    const int known = KnownName(name);
    if (known >= 0) return known == 1;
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
