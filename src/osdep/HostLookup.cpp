#include "osdep/HostLookup.h"

#include "foundation/Exceptions.h"
#include "osdep/MachineName.h"
#include "osdep/WideText.h"

namespace tq::pql::osdep {

namespace {

// Bound while the library is loaded, before any export can run.
const ResolverBinding& bindingAtLoad = GetResolverBinding();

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
}

const ResolverBinding& GetResolverBinding() {
    static const ResolverBinding binding;
    return binding;
}

HostLookup::HostLookup(const StringBase<wchar>& name, std::uint32_t options) : flags(options) {
    const ResolverBinding& binding = GetResolverBinding();
    const SystemCalls& calls = GetSystemCalls();
    const GetAddrInfoFunction resolve = calls.getAddrInfo != nullptr ? calls.getAddrInfo : binding.getaddrinfo;
    const FreeAddrInfoFunction release = calls.getAddrInfo != nullptr ? calls.freeAddrInfo : binding.freeaddrinfo;

    const StringBase<char> narrowName(name);
    addrinfo hints = {};
    hints.ai_family = (flags & ResolveIPv4Only) != 0 ? AF_INET : AF_UNSPEC;
    hints.ai_flags = (flags & ResolveCanonicalName) != 0 ? AI_CANONNAME : 0;

    addrinfo* found = nullptr;
    if (resolve == nullptr || resolve(narrowName.CStr(), nullptr, &hints, &found) != 0) {
        TQ_THROW(NotResolvedException());
    }
    results = found;
    freeResults = release;
}

HostLookup::~HostLookup() {
    if (results != nullptr && freeResults != nullptr) freeResults(results);
}

std::vector<IPAddress> HostLookup::Addresses() const {
    std::vector<IPAddress> addresses;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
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
    if (results == nullptr) return names;
    names.push_back(StringBase<char>(results->ai_canonname));
    for (const addrinfo* entry = results->ai_next; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_canonname != nullptr) names.push_back(StringBase<char>(entry->ai_canonname));
    }
    return names;
}

SocketInit::SocketInit() {
    CriticalSectionGuard guard(lock);
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
}

SocketInit::~SocketInit() {
    CriticalSectionGuard guard(lock);
    WSACleanup();
}

StringBase<wchar> GetHostName() {
    StringBase<wchar> name;
    if (GetMachineName(name)) return name;

    const SystemCalls& calls = GetSystemCalls();
    char hostBuffer[261] = {};
    if (calls.getHostName(hostBuffer, sizeof hostBuffer) == 0 && FirstWord(hostBuffer, sizeof hostBuffer, name)) {
        return name;
    }
    char computerBuffer[16] = {};
    DWORD size = sizeof computerBuffer;
    if (calls.getComputerName(computerBuffer, &size) && FirstWord(computerBuffer, sizeof computerBuffer, name)) {
        return name;
    }
    return WideFromAscii("localhost");
}

}  // namespace tq::pql::osdep
