/*
 * Answers the network library's system calls from scripted data, so that tests decide which names
 * resolve, which adapters exist, what time it is and what the machine is called. Install clears
 * the script and hands out a table of static functions; a test then fills in answers through the
 * setters and reads the counters afterwards. The static functions receive no context, so they
 * reach the one process-wide object through Get(). Setters, counters and system calls take the
 * same mutex, because lookups may arrive from several threads at once.
 */
#include "FakeSystem.h"

#include <algorithm>
#include <cstring>

#include "osdep/IPAddress.h"

using tq::pql::StringBase;
using tq::pql::osdep::IPAddress;
using tq::pql::osdep::IPFamily;

namespace qv::test {

namespace {

// Rounds up to a multiple of 8, so that each structure packed into the adapter buffer starts
// aligned: 28 gives 35 & ~7 = 32, and 32 stays 32.
constexpr std::size_t Align8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

// Writes the socket address of `text` into `out` (room for a sockaddr_in6) and returns its length.
int WriteSocketAddress(const std::string& text, void* out) {
    // Text that does not parse, or parses to no family, gives length 0 and leaves `out` untouched.
    IPAddress address;
    if (!address.Parse(StringBase<char>(text.c_str())) || address.Family() == IPFamily::None) return 0;
    if (address.Family() == IPFamily::IPv4) {
        sockaddr_in v4 = {};
        v4.sin_family = AF_INET;
        std::memcpy(&v4.sin_addr, address.Bytes(), 4);
        std::memcpy(out, &v4, sizeof v4);
        return sizeof v4;
    }
    sockaddr_in6 v6 = {};
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_addr, address.Bytes(), 16);
    v6.sin6_scope_id = address.ScopeId();
    std::memcpy(out, &v6, sizeof v6);
    return sizeof v6;
}

// Must add up the same steps by which WriteAdapterList advances, or the list would overrun the
// buffer the caller sized from this. Each address gets room for a sockaddr_in6, even when it is
// IPv4.
std::size_t AdapterListSize(const std::vector<FakeAdapter>& adapters) {
    std::size_t size = 0;
    for (const FakeAdapter& adapter : adapters) {
        size += Align8(sizeof(IP_ADAPTER_ADDRESSES));
        size += adapter.addresses.size() * (Align8(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + Align8(sizeof(sockaddr_in6)));
    }
    return size;
}

// Lays the list out in one block: an adapter record, then for each of its addresses a unicast
// entry followed by its socket address, then the next adapter. The links point into the same
// block, so it must stay in place while the list is read.
void WriteAdapterList(const std::vector<FakeAdapter>& adapters, unsigned char* buffer) {
    IP_ADAPTER_ADDRESSES* previous = nullptr;
    for (const FakeAdapter& adapter : adapters) {
        auto* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer);
        // The caller's memory may hold anything; clearing it leaves Next and FirstUnicastAddress
        // null, which ends the lists after the last entry.
        std::memset(record, 0, sizeof *record);
        record->Length = sizeof *record;
        record->IfType = adapter.interfaceType;
        record->PhysicalAddressLength = adapter.hardwareAddressLength;
        if (previous != nullptr) previous->Next = record;
        previous = record;
        buffer += Align8(sizeof *record);
        IP_ADAPTER_UNICAST_ADDRESS* previousUnicast = nullptr;
        for (const std::string& text : adapter.addresses) {
            auto* unicast = reinterpret_cast<IP_ADAPTER_UNICAST_ADDRESS*>(buffer);
            std::memset(unicast, 0, sizeof *unicast);
            buffer += Align8(sizeof *unicast);
            unicast->Length = sizeof *unicast;
            unicast->Address.lpSockaddr = reinterpret_cast<sockaddr*>(buffer);
            unicast->Address.iSockaddrLength = WriteSocketAddress(text, buffer);
            buffer += Align8(sizeof(sockaddr_in6));
            if (previousUnicast != nullptr) {
                previousUnicast->Next = unicast;
            } else {
                record->FirstUnicastAddress = unicast;
            }
            previousUnicast = unicast;
        }
    }
}

}  // namespace

FakeSystem& FakeSystem::Get() {
    static FakeSystem system;
    return system;
}

// Call this while no lookup is in progress: a waiting one would later decrement the reset
// lookupsInside below zero. The gathering patience is not reset, as it is read only once
// GatherLookups has set it again.
tq::pql::osdep::SystemCalls FakeSystem::Install() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers.clear();
        lookups.clear();
        totalLookups = 0;
        // -1 tells a test that no lookup has been made since.
        lastHintFamily = -1;
        lastHintFlags = -1;
        gatherCallers = 0;
        lookupsInside = 0;
        mostLookupsInside = 0;
        adapters.clear();
        adapterFailure = 0;
        adapterSizeClaim = 0;
        adapterCalls = 0;
        clock = 130000000000000000ull;  // a day in 2012
        hostName.clear();
        computerName.clear();
    }
    tq::pql::osdep::SystemCalls calls;
    calls.getAddrInfo = &GetAddrInfo;
    calls.freeAddrInfo = &FreeAddrInfo;
    calls.getAdaptersAddresses = &GetAdaptersAddresses;
    calls.getSystemTimeAsFileTime = &GetSystemTimeAsFileTime;
    calls.getHostName = &GetHostName;
    calls.getComputerName = &GetComputerName;
    return calls;
}

// Replaces an earlier answer for the name. An empty list is still an answer: the lookup succeeds
// with a null result, while a name never set fails with WSAHOST_NOT_FOUND.
void FakeSystem::SetAnswer(const std::string& name, std::vector<FakeRecord> records) {
    std::lock_guard<std::mutex> lock(mutex);
    answers[name] = std::move(records);
}

int FakeSystem::LookupCount(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return lookups[name];
}

int FakeSystem::TotalLookups() {
    std::lock_guard<std::mutex> lock(mutex);
    return totalLookups;
}

int FakeSystem::LastHintFamily() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastHintFamily;
}

int FakeSystem::LastHintFlags() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastHintFlags;
}

// Makes lookups wait for one another until `callers` of them have been inside together, or until
// one has waited for `patience`. 0 callers means no waiting.
void FakeSystem::GatherLookups(int callers, std::chrono::milliseconds patience) {
    std::lock_guard<std::mutex> lock(mutex);
    gatherCallers = callers;
    gatherPatience = patience;
}

// A lookup gives up the mutex only while it waits in a gathering, so without GatherLookups this is
// at most 1, however many threads call.
int FakeSystem::MostLookupsAtOnce() {
    std::lock_guard<std::mutex> lock(mutex);
    return mostLookupsInside;
}

void FakeSystem::SetAdapters(std::vector<FakeAdapter> list) {
    std::lock_guard<std::mutex> lock(mutex);
    adapters = std::move(list);
}

void FakeSystem::SetAdapterFailure(unsigned long failWith) {
    std::lock_guard<std::mutex> lock(mutex);
    adapterFailure = failWith;
}

void FakeSystem::SetAdapterSizeClaim(unsigned long claim) {
    std::lock_guard<std::mutex> lock(mutex);
    adapterSizeClaim = claim;
}

int FakeSystem::AdapterListCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    return adapterCalls;
}

void FakeSystem::SetClock(std::uint64_t fileTime) {
    std::lock_guard<std::mutex> lock(mutex);
    clock = fileTime;
}

// The clock counts units of 100 ns, 10,000,000 to the second. Negative seconds move it back: the
// converted value wraps, and the unsigned addition wraps again to the earlier time.
void FakeSystem::AdvanceClockSeconds(std::int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex);
    clock += static_cast<std::uint64_t>(seconds * 10000000);
}

void FakeSystem::SetHostName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    hostName = name;
}

void FakeSystem::SetComputerName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    computerName = name;
}

// Both `node` and `hints` are read unchecked, so callers must pass them.
int WSAAPI FakeSystem::GetAddrInfo(const char* node, const char*, const addrinfo* hints, addrinfo** results) {
    FakeSystem& self = Get();
    std::unique_lock<std::mutex> lock(self.mutex);
    self.mostLookupsInside = std::max(self.mostLookupsInside, ++self.lookupsInside);
    if (self.gatherCallers > 0) {
        // This arrival may have raised the mark, so those already waiting have to test it again.
        self.gathered.notify_all();
        // Waiting releases the mutex, which lets the other callers in. The test uses the highest
        // count, not the current one, since the current count drops as soon as the first caller
        // leaves.
        const bool met = self.gathered.wait_for(lock, self.gatherPatience, [&] {
            return self.gatherCallers == 0 || self.mostLookupsInside >= self.gatherCallers;
        });
        // With 3 expected and 2 arrived, the first to run out of patience ends the gathering and
        // wakes the other; both go on, and MostLookupsAtOnce tells 2.
        if (!met) {
            self.gatherCallers = 0;
            self.gathered.notify_all();
        }
    }
    --self.lookupsInside;
    ++self.totalLookups;
    ++self.lookups[node];
    self.lastHintFamily = hints->ai_family;
    self.lastHintFlags = hints->ai_flags;
    const auto found = self.answers.find(node);
    if (found == self.answers.end()) return WSAHOST_NOT_FOUND;

    addrinfo* head = nullptr;
    addrinfo** tail = &head;
    for (const FakeRecord& record : found->second) {
        auto* entry = new addrinfo();
        if (!record.canonicalName.empty()) {
            entry->ai_canonname = new char[record.canonicalName.size() + 1];
            std::memcpy(entry->ai_canonname, record.canonicalName.c_str(), record.canonicalName.size() + 1);
        }
        if (!record.address.empty()) {
            // Allocated as a sockaddr_in6 for IPv4 too, because FreeAddrInfo deletes it as that
            // type.
            auto* storage = new sockaddr_in6();
            int length = WriteSocketAddress(record.address, storage);
            // The overrides come after the address is written, so a test can pair valid bytes with
            // a wrong family or length.
            if (record.familyOverride >= 0) storage->sin6_family = static_cast<short>(record.familyOverride);
            if (record.lengthOverride >= 0) length = record.lengthOverride;
            entry->ai_addr = reinterpret_cast<sockaddr*>(storage);
            entry->ai_addrlen = static_cast<size_t>(length);
            entry->ai_family = storage->sin6_family;
        }
        *tail = entry;
        tail = &entry->ai_next;
    }
    *results = head;
    return 0;
}

void WSAAPI FakeSystem::FreeAddrInfo(addrinfo* results) {
    while (results != nullptr) {
        addrinfo* next = results->ai_next;
        delete[] results->ai_canonname;
        delete reinterpret_cast<sockaddr_in6*>(results->ai_addr);
        delete results;
        results = next;
    }
}

ULONG WINAPI FakeSystem::GetAdaptersAddresses(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES* buffer, ULONG* size) {
    FakeSystem& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex);
    ++self.adapterCalls;
    if (self.adapterFailure != 0) return self.adapterFailure;
    const std::size_t listSize = AdapterListSize(self.adapters);
    // A claim above the real size makes the call demand more room than the list fills; a smaller
    // claim has no effect, and without adapters the answer is ERROR_NO_DATA whatever the claim.
    const std::size_t needed = listSize == 0 ? 0 : std::max<std::size_t>(listSize, self.adapterSizeClaim);
    if (needed == 0) return ERROR_NO_DATA;
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    WriteAdapterList(self.adapters, reinterpret_cast<unsigned char*>(buffer));
    return NO_ERROR;
}

void WINAPI FakeSystem::GetSystemTimeAsFileTime(FILETIME* time) {
    FakeSystem& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex);
    time->dwLowDateTime = static_cast<DWORD>(self.clock);
    time->dwHighDateTime = static_cast<DWORD>(self.clock >> 32);
}

int WSAAPI FakeSystem::GetHostName(char* name, int size) {
    FakeSystem& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex);
    // The terminating zero must fit as well: a name of 4 characters needs a size of 5. An empty
    // name stands for a failing call.
    if (self.hostName.empty() || self.hostName.size() + 1 > static_cast<std::size_t>(size)) return SOCKET_ERROR;
    std::memcpy(name, self.hostName.c_str(), self.hostName.size() + 1);
    return 0;
}

// On success `size` changes from the buffer's capacity to the name's length without the zero; on
// failure it stays as it was.
BOOL WINAPI FakeSystem::GetComputerName(char* name, DWORD* size) {
    FakeSystem& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex);
    if (self.computerName.empty() || self.computerName.size() + 1 > *size) return FALSE;
    std::memcpy(name, self.computerName.c_str(), self.computerName.size() + 1);
    *size = static_cast<DWORD>(self.computerName.size());
    return TRUE;
}

}  // namespace qv::test
