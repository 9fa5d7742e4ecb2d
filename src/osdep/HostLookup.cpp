#include "osdep/HostLookup.h"

#include <utility>

#include "foundation/CodePage.h"
#include "foundation/Exceptions.h"
#include "foundation/ProcessEnd.h"
#include "osdep/MachineName.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

// Buffers of GetHostName: gethostname's text (a host name of at most 256 characters plus room
// for the terminator and a blank the name may carry), and the computer name (the system's longest
// NetBIOS name, 15 characters, and its terminator).
constexpr std::size_t HostNameBufferSize = 261;
constexpr DWORD ComputerNameBufferSize = 16;

bool IsNameBlank(char c) { return c == ' ' || c == '\t'; }

// The first word of a zero-terminated name in a buffer of `size` bytes, widened from the ANSI
// code page; false when it is empty.
bool FirstWord(const char* buffer, std::size_t size, StringBase<wchar>& out) {
    std::size_t begin = 0;
    while (begin < size && IsNameBlank(buffer[begin])) ++begin;
    std::size_t end = begin;
    while (end < size && buffer[end] != '\0' && !IsNameBlank(buffer[end])) ++end;
    if (end == begin) return false;
    out = StringBase<wchar>(StringBase<char>(buffer + begin, static_cast<std::uint32_t>(end - begin)));
    return true;
}

}  // namespace

ResolverBinding::ResolverBinding() {
    library.Load(SystemLibraryPath("ws2_32.dll"));
    getaddrinfo = SymbolAs<GetAddrInfoFunction>(library.GetSymbol(StringBase<char>("getaddrinfo"), true));
    freeaddrinfo = SymbolAs<FreeAddrInfoFunction>(library.GetSymbol(StringBase<char>("freeaddrinfo"), true));
    startup = SymbolAs<StartupFunction>(library.GetSymbol(StringBase<char>("WSAStartup"), true));
    cleanup = SymbolAs<CleanupFunction>(library.GetSymbol(StringBase<char>("WSACleanup"), true));
    gethostname = SymbolAs<GetHostNameFunction>(library.GetSymbol(StringBase<char>("gethostname"), true));
}

// Made at the first call. At unload ws2_32.dll stays loaded with the reference the binding took.
const ResolverBinding& GetResolverBinding() {
    static const ResolverBinding binding;
    return binding;
}

int WSAAPI BoundGetAddrInfo(const char* node, const char* service, const addrinfo* hints, addrinfo** results) {
    const ResolverBinding& binding = GetResolverBinding();
    return binding.getaddrinfo != nullptr ? binding.getaddrinfo(node, service, hints, results) : EAI_FAIL;
}

void WSAAPI BoundFreeAddrInfo(addrinfo* results) {
    const ResolverBinding& binding = GetResolverBinding();
    if (binding.freeaddrinfo != nullptr) binding.freeaddrinfo(results);
}

int WSAAPI BoundGetHostName(char* name, int size) {
    const ResolverBinding& binding = GetResolverBinding();
    return binding.gethostname != nullptr ? binding.gethostname(name, size) : SOCKET_ERROR;
}

void HostLookup::Abandon() noexcept { static_cast<void>(results_.Release()); }

HostLookup::HostLookup(const StringBase<wchar>& name, std::uint32_t options) : flags_(options) {
    const SystemCalls& calls = GetSystemCalls();

    // The resolver takes the name in the ANSI code page; a character without an exact
    // counterpart there would name another host, so such a name resolves to nothing.
    StringBase<char> narrowName;
    if (!WideToAnsiExact(name, narrowName)) {
        TQ_THROW(NotResolvedException());
    }
    addrinfo hints = {};
    hints.ai_family = (flags_ & ResolveIPv4Only) != 0 ? AF_INET : AF_UNSPEC;
    hints.ai_flags = (flags_ & ResolveCanonicalName) != 0 ? AI_CANONNAME : 0;

    // The list is owned from the call on, tied to the free function of this table.
    UniqueAddrInfo found(nullptr, AddrInfoPolicy{calls.freeAddrInfo});
    if (calls.getAddrInfo(narrowName.CStr(), nullptr, &hints, found.Put()) != 0) {
        TQ_THROW(NotResolvedException());
    }
    results_ = std::move(found);
}

std::vector<IPAddress> HostLookup::Addresses() const {
    std::vector<IPAddress> addresses;
    for (const addrinfo* entry = results_.Get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr) continue;
        IPAddress address;
        try {
            address.FromSocketAddress(entry->ai_addr, static_cast<std::uint32_t>(entry->ai_addrlen));
        } catch (const exception::InvalidArgument&) {
            continue;
        }
        addresses.push_back(address);
    }
    return addresses;
}

std::vector<StringBase<char>> HostLookup::CanonicalNames() const {
    std::vector<StringBase<char>> names;
    if (!results_) return names;
    names.push_back(StringBase<char>(results_->ai_canonname));
    for (const addrinfo* entry = results_->ai_next; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_canonname != nullptr) names.push_back(StringBase<char>(entry->ai_canonname));
    }
    return names;
}

SocketInit::SocketInit() {
    const ResolverBinding& binding = GetResolverBinding();
    CriticalSectionGuard guard(lock_);
    WSADATA data;
    if (binding.startup != nullptr) started_ = binding.startup(MAKEWORD(1, 1), &data) == 0;
}

SocketInit::~SocketInit() {
    if (!started_ || Detaching()) return;  // the socket layer stays started
    const ResolverBinding& binding = GetResolverBinding();
    CriticalSectionGuard guard(lock_);
    if (binding.cleanup != nullptr) binding.cleanup();
}

StringBase<wchar> GetHostName() {
    StringBase<wchar> name;
    if (GetMachineName(name)) return name;

    const SystemCalls& calls = GetSystemCalls();
    char hostBuffer[HostNameBufferSize] = {};
    if (calls.getHostName(hostBuffer, sizeof hostBuffer) == 0 && FirstWord(hostBuffer, sizeof hostBuffer, name)) {
        return name;
    }
    char computerBuffer[ComputerNameBufferSize] = {};
    DWORD size = sizeof computerBuffer;
    if (calls.getComputerName(computerBuffer, &size) && FirstWord(computerBuffer, sizeof computerBuffer, name)) {
        return name;
    }
    return WideFromAscii("localhost");
}

}  // namespace tq::pql::osdep
