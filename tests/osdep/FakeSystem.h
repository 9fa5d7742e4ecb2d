// Stand-ins for the system functions of the osdep system-call table: a resolver with a fixed
// answer per name that counts its lookups, an adapter list built from a description, a clock
// that moves only when told, and fixed host and computer names. Install them with
// FakeSystem::Install(), which returns the table for a ScopedSystemCalls.
#pragma once

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "osdep/SystemCalls.h"

namespace qv::test {

// One entry of a resolver answer: an address text (parsed with IPAddress; empty for an entry
// without a socket address) and an optional canonical name.
struct FakeRecord {
    std::string address;
    std::string canonicalName;
    int familyOverride = -1;  // >= 0: write this socket family instead of the address's own
    int lengthOverride = -1;  // >= 0: report this socket address length
};

struct FakeAdapter {
    std::uint32_t interfaceType = 6;
    std::uint32_t hardwareAddressLength = 6;
    std::vector<std::string> addresses;
};

class FakeSystem {
public:
    static FakeSystem& Get();

    // Resets every stand-in to its default and returns the table that routes to them.
    tq::pql::osdep::SystemCalls Install();

    // Resolver.
    void SetAnswer(const std::string& name, std::vector<FakeRecord> records);
    int LookupCount(const std::string& name);
    int TotalLookups();
    int LastHintFamily();
    int LastHintFlags();
    // From now on every lookup waits inside the resolver until `callers` lookups are inside it at
    // once (0: no waiting). A wait that outlasts `patience` gives up and ends the waiting for the
    // lookups after it, so that a build that serialises them fails once instead of hanging.
    void GatherLookups(int callers, std::chrono::milliseconds patience);
    // The most lookups that were inside the resolver at one time.
    int MostLookupsAtOnce();

    // Adapter list; `failWith` != 0 makes every call return that error.
    void SetAdapters(std::vector<FakeAdapter> adapters);
    void SetAdapterFailure(unsigned long failWith);
    // The list asks for at least `claim` bytes (0: just its own size).
    void SetAdapterSizeClaim(unsigned long claim);
    int AdapterListCalls();

    // Clock, in 100-nanosecond units since 1601 (as FILETIME).
    void SetClock(std::uint64_t fileTime);
    void AdvanceClockSeconds(std::int64_t seconds);

    // gethostname and GetComputerNameA texts; an empty text makes the call fail.
    void SetHostName(const std::string& name);
    void SetComputerName(const std::string& name);

    // The system functions' forms, for the table.
    static int WSAAPI GetAddrInfo(const char* node, const char*, const addrinfo* hints, addrinfo** results);
    static void WSAAPI FreeAddrInfo(addrinfo* results);
    static ULONG WINAPI GetAdaptersAddresses(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES* buffer, ULONG* size);
    static void WINAPI GetSystemTimeAsFileTime(FILETIME* time);
    static int WSAAPI GetHostName(char* name, int size);
    static BOOL WINAPI GetComputerName(char* name, DWORD* size);

private:
    std::mutex mutex;
    std::map<std::string, std::vector<FakeRecord>> answers;
    std::map<std::string, int> lookups;
    int totalLookups = 0;
    int lastHintFamily = -1;
    int lastHintFlags = -1;
    std::condition_variable gathered;
    int gatherCallers = 0;
    std::chrono::milliseconds gatherPatience{0};
    int lookupsInside = 0;
    int mostLookupsInside = 0;
    std::vector<FakeAdapter> adapters;
    unsigned long adapterFailure = 0;
    unsigned long adapterSizeClaim = 0;
    int adapterCalls = 0;
    std::uint64_t clock = 0;
    std::string hostName;
    std::string computerName;
};

}  // namespace qv::test
