// Test control of the stand-in deployment framework (tqdp_host_end.dll): further exports of the
// module that drive and inspect its simulated controllers. A test loads the module by the same
// full path as the library does and looks these functions up by name (cdecl, plain names); the
// Sim*Fn typedefs give their types.
//
// Controllers and the journal live in this process, or, when the environment variable
// QUORVEL_SIM_STORE names a folder, in files there that every process shares (read at each
// call, so a test may set the variable at run time). Calls on different controllers are served
// side by side, from any threads and processes; calls on one controller one at a time. Injections, reachability and
// lock behaviour always belong to the process that set them.
//
// Three more variables of the environment of the process the module is loaded in configure that
// process, read at each use too (set before a child starts, they configure the child; unset,
// they are gone):
//   QUORVEL_SIM_UNREACHABLE  targets separated by ';' (spaces around a name and empty items
//                            ignored), unreachable as after SimSetUnreachable(target, 1);
//   QUORVEL_SIM_REFUSE       items name=status separated by ';', the status in decimal (signed,
//                            or unsigned up to 4294967295) or as 0x and 1 to 8 hex digits, a
//                            malformed item ignored: each Deploy to that controller reports the
//                            status as its outcome, each Send as its status, and nothing changes
//                            (Fetch and FindDeployed answer as usual; an injection comes first);
//   QUORVEL_SIM_LATENCY_MS   0 to 10000 (else 0): the milliseconds that each end point Open,
//                            Deploy, BeginResults, Fetch and FindDeployed and each sender Open and
//                            Send wait first, outside every lock of the stand-in, so that calls on
//                            different controllers from several threads overlap.
//
// Texts are zero-terminated UTF-16 (16-bit units); targets are compared without regard to case.
// Call names, both in the journal and for injection, are the entry points' plain names
// ("CreateAssemblyPackage", "CreateAssemblyHostEndPoint", "CreateAssemblyPackageSender2",
// "CreateAssemblyPackageSender") and "Interface.Operation" for operations
// ("IylAssembly.SetData", "AssemblyHostEndPoint.Deploy", "AssemblyPackageSender.Send", ...).
#pragma once

#include <cstdint>

// The module marks its own definitions for export; users see plain declarations.
#ifdef QV_SIM_BUILDING
#define SIM_EXPORT __declspec(dllexport)
#else
#define SIM_EXPORT
#endif

// Statuses reported by a simulated controller (send status, deploy result, fetch status).
// The deployed data's checksum text is not the unsigned decimal CRC-32 of its bytes.
constexpr std::int32_t SimStatusBadChecksum = static_cast<std::int32_t>(0x80DE0101u);
// Deployed data, or the data of a command, is not a well-formed CEConfig document.
constexpr std::int32_t SimStatusMalformedDocument = static_cast<std::int32_t>(0x80DE0102u);
// A deploy of an already deployed name that does not carry the current deployed text.
constexpr std::int32_t SimStatusStaleRevision = static_cast<std::int32_t>(0x80DE0103u);
// A deploy with a mode other than 2.
constexpr std::int32_t SimStatusBadDeployMode = static_cast<std::int32_t>(0x80DE0104u);
// A command that needs the lock (7 to 11 on a passthrough or forcing assembly), or a lock release
// (11 on a utility assembly), came without the granted identifier as its conversation. The
// forcing commands 9 and 10 are also accepted with the null conversation while the lock is free.
constexpr std::int32_t SimStatusNotLocked = static_cast<std::int32_t>(0x80DE0105u);
// A lock request while another conversation holds the lock, or a forcing command (9, 10) with
// the null conversation while one does.
constexpr std::int32_t SimStatusLocked = static_cast<std::int32_t>(0x80DE0106u);
// A lock request or release whose utility assembly does not carry 16 bytes.
constexpr std::int32_t SimStatusBadLockRequest = static_cast<std::int32_t>(0x80DE0107u);
// A controller's store file exists but cannot be read, or a store write failed.
constexpr std::int32_t SimStatusStoreUnreadable = static_cast<std::int32_t>(0x80DE0108u);
// The simulator itself failed while serving the call (memory ran out).
constexpr std::int32_t SimStatusInternalFailure = static_cast<std::int32_t>(0x80DE0109u);
// Fetch of a name that the target does not hold (the framework's "not on target").
constexpr std::int32_t SimStatusNotOnTarget = static_cast<std::int32_t>(0x80DF0008u);

// Negative results of the stand-in's calls.
// An operation on an end point or sender that is not open.
constexpr std::int32_t SimResultNotOpen = static_cast<std::int32_t>(0x8000FFFFu);
// The target was made unreachable, or the target name is null or empty.
constexpr std::int32_t SimResultUnreachable = static_cast<std::int32_t>(0x800704D0u);
// CreateAssemblyHostEndPoint with a kind other than "Industrial".
constexpr std::int32_t SimResultBadKind = static_cast<std::int32_t>(0x80070057u);
// A null pointer where an argument or output is needed.
constexpr std::int32_t SimResultPointer = static_cast<std::int32_t>(0x80004003u);

// Interface identifiers that the stand-in's objects answer in QueryInterface besides IUnknown,
// laid out as a GUID.
struct SimInterfaceId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
constexpr SimInterfaceId SimIidAssembly = {
    0x6A0C1E01, 0x51D2, 0x4C36, {0x9E, 0x11, 0x3B, 0x70, 0x2A, 0x55, 0x10, 0x01}};
constexpr SimInterfaceId SimIidEndPoint = {
    0x6A0C1E02, 0x51D2, 0x4C36, {0x9E, 0x11, 0x3B, 0x70, 0x2A, 0x55, 0x10, 0x02}};
constexpr SimInterfaceId SimIidSender = {0x6A0C1E03, 0x51D2, 0x4C36, {0x9E, 0x11, 0x3B, 0x70, 0x2A, 0x55, 0x10, 0x03}};

// Sizes of the fixed fields below (in units, terminator included).
constexpr std::uint32_t SimCallCapacity = 48;
constexpr std::uint32_t SimTextCapacity = 128;
constexpr std::uint32_t SimChecksumCapacity = 24;
constexpr std::uint32_t SimMaxFaults = 32;
constexpr std::uint32_t SimValueCapacity = 256;

// Bounds of the journal: it keeps the newest records, at most SimJournalMaxRecords of them and
// at most SimJournalMaxBytes in all, a record counting its entry and its data
// (sizeof(SimJournalEntry) + dataSize); the newest record is always kept. Older records are
// dropped whole, the oldest first.
constexpr std::uint32_t SimJournalMaxRecords = 100000;
constexpr std::uint32_t SimJournalMaxBytes = 64u << 20;

extern "C" {

// One call received by the stand-in, in the order received. Fields that the call has no use
// for are zero (texts empty), command and deploy mode -1.
struct SimJournalEntry {
    char call[SimCallCapacity];                       // entry point or "Interface.Operation"
    std::uint16_t target[SimTextCapacity];            // target of the call (ANSI target converted)
    std::uint16_t assemblyName[SimTextCapacity];      // name of the assembly handed over
    std::uint8_t typeId[16];                          // its type GUID as stored in memory
    std::int32_t command;                             // Send's command number
    std::uint8_t conversation[16];                    // Open's or Send's conversation GUID, as in memory
    std::uint32_t dataSize;                           // size of the assembly's data (SimJournalData)
    std::uint16_t checksumText[SimChecksumCapacity];  // the assembly's checksum text
    std::int32_t deployMode;                          // Deploy's mode
    std::int32_t result;                              // what the call returned
    std::int32_t status;                              // status it reported (send, deploy, fetch), else 0
};

// Run-time state of one controller.
struct SimControllerState {
    std::int32_t scanMode;                        // set by command 8 from the document's IOScanMode
    std::int32_t forcingEnabled;                  // set by command 10
    std::uint32_t forcedCount;                    // forced variables in force (SimForcedVariableAt)
    std::uint32_t faultCount;                     // faults present
    std::int32_t faults[SimMaxFaults];            // their codes, first faultCount used
    std::uint32_t publishedUpdates;               // count of command 7
    std::int32_t locked;                          // non-zero while a conversation holds the lock
    std::uint8_t lockHolder[16];                  // the granted identifier, network byte order
    std::int32_t configured;                      // non-zero once a configuration was deployed
    std::uint16_t deployedText[SimTextCapacity];  // deployed text of the configuration assembly
};

// One forced variable in force on a controller.
struct SimForcedVariable {
    std::uint16_t name[SimTextCapacity];
    std::int32_t enabled;
    std::uint32_t valueSize;  // full size; value holds at most SimValueCapacity
    std::uint8_t value[SimValueCapacity];
};

// Forgets every controller, the journal, the injections and the unreachable targets (with a
// store folder: removes its files). Live objects stay alive and counted.
SIM_EXPORT void __cdecl SimReset(void);

// Non-zero: calls are journaled (the state after loading and after SimReset); 0: they are not,
// for long runs in which the journal's copies of every assembly's data would not fit.
SIM_EXPORT void __cdecl SimSetJournaling(std::int32_t enabled);

// Number of journal entries (those within the bounds above); entry `index` (from 0, the oldest
// kept) copied out: 0, or SimResultPointer / a negative value for an index out of range.
SIM_EXPORT std::int32_t __cdecl SimJournalCount(void);
SIM_EXPORT std::int32_t __cdecl SimJournalEntryAt(std::int32_t index, SimJournalEntry* entry);
// Moves at most `capacity` of the oldest entries out of the journal into `entries` (without their
// data) and answers how many; the controllers stay as they are. SimResultPointer for a null
// array or a negative capacity.
SIM_EXPORT std::int32_t __cdecl SimJournalTake(SimJournalEntry* entries, std::int32_t capacity);
// Copies at most `capacity` data bytes of entry `index` to `buffer`; answers the full size.
SIM_EXPORT std::uint32_t __cdecl SimJournalData(std::int32_t index, void* buffer, std::uint32_t capacity);

// Objects of the stand-in alive now, and the references they hold in total.
SIM_EXPORT std::int32_t __cdecl SimLiveObjectCount(void);
SIM_EXPORT std::int32_t __cdecl SimReferenceCount(void);

// Gives the controller the configuration in the CEConfig text as if it had been deployed
// (merged by the deploy rule, new deployed text). 0, or SimStatusMalformedDocument.
SIM_EXPORT std::int32_t __cdecl SimPreloadConfiguration(const std::uint16_t* target, const void* document,
                                                        std::uint32_t size);

// The `nth` (1 = next) call of `call` from now on does nothing and returns `result`.
SIM_EXPORT void __cdecl SimInjectResult(const char* call, std::int32_t nth, std::int32_t result);
// The `nth` call of `call` does nothing, returns 0 and reports `status`: as a send's status, as
// the outcome of a deploy (read back through the results), as the status output of
// BeginResults, NextResult, FinalStatus (which then applies) or Fetch. Calls without a status
// output (entry points, assembly operations, Open, Close, FindDeployed) return it instead.
// Injections count the calls made after they were set; several may wait on one call name.
SIM_EXPORT void __cdecl SimInjectStatus(const char* call, std::int32_t nth, std::int32_t status);

// The `nth` call of `call` ("IylAssembly.GetData", or "AssemblyPackageSender.Send" with a
// reply) answers a size `extra` bytes larger than the block it hands over (modulo 2^32: 2^32 - n,
// for n up to the block's size, answers n bytes fewer, the data cut short); it is counted apart
// from the injections above, among the calls that hand over a block.
SIM_EXPORT void __cdecl SimInjectSizeExcess(const char* call, std::int32_t nth, std::uint32_t extra);

// Lock behaviour of a controller, for every lock request until SimReset:
// grant `identifier` (16 bytes, network byte order) instead of the identifier asked for;
SIM_EXPORT void __cdecl SimLockGrantOther(const std::uint16_t* target, const std::uint8_t* identifier);
// reply with only the first `size` bytes (below 16) of the granted identifier;
SIM_EXPORT void __cdecl SimLockShortReply(const std::uint16_t* target, std::uint32_t size);
// refuse with `status`.
SIM_EXPORT void __cdecl SimLockRefuse(const std::uint16_t* target, std::int32_t status);
// Lets another conversation hold the controller's lock under `identifier` (null: lock free).
SIM_EXPORT void __cdecl SimLockHold(const std::uint16_t* target, const std::uint8_t* identifier);

// Non-zero: from now on each call that reaches the controller (a deploy, a send, a fetch, a find,
// a test control that reads or changes it) waits, holding the controller, until a call with 0
// releases it (or SimReset); calls on other controllers go on meanwhile. Kept in this process.
SIM_EXPORT void __cdecl SimHoldController(const std::uint16_t* target, std::int32_t hold);
// The calls of this process waiting on the held controller now (0 when it is not held).
SIM_EXPORT std::int32_t __cdecl SimHeldCalls(const std::uint16_t* target);

// Non-zero: creating an end point or sender for the target fails with SimResultUnreachable.
SIM_EXPORT void __cdecl SimSetUnreachable(const std::uint16_t* target, std::int32_t unreachable);
// Raises a fault with `code` on the controller (cleared by commands 6 and 12).
SIM_EXPORT std::int32_t __cdecl SimRaiseFault(const std::uint16_t* target, std::int32_t code);

// The controller's run-time state: 0, or a negative status (SimStatusStoreUnreadable). An unknown
// target reads as a fresh controller.
SIM_EXPORT std::int32_t __cdecl SimGetControllerState(const std::uint16_t* target, SimControllerState* state);
// Forced variable `index` in force on the controller: 0, or negative when out of range.
SIM_EXPORT std::int32_t __cdecl SimForcedVariableAt(const std::uint16_t* target, std::uint32_t index,
                                                    SimForcedVariable* variable);
// The controller's configuration as a CEConfig text, as Fetch answers it: copies at most
// `capacity` bytes and answers the full size, 0 when nothing was deployed.
SIM_EXPORT std::uint32_t __cdecl SimGetConfiguration(const std::uint16_t* target, void* buffer, std::uint32_t capacity);

// The name ("SimStatusLocked") and meaning (a phrase) of a status or result above, in texts of
// the module that stay valid while it is loaded: 1 with both set, 0 for a value the stand-in
// does not report (both left as they were), SimResultPointer for a null output.
SIM_EXPORT std::int32_t __cdecl SimStatusText(std::int32_t status, const char** name, const char** meaning);

typedef void(__cdecl* SimResetFn)(void);
typedef void(__cdecl* SimSetJournalingFn)(std::int32_t);
typedef std::int32_t(__cdecl* SimJournalCountFn)(void);
typedef std::int32_t(__cdecl* SimJournalEntryAtFn)(std::int32_t, SimJournalEntry*);
typedef std::int32_t(__cdecl* SimJournalTakeFn)(SimJournalEntry*, std::int32_t);
typedef std::uint32_t(__cdecl* SimJournalDataFn)(std::int32_t, void*, std::uint32_t);
typedef std::int32_t(__cdecl* SimLiveObjectCountFn)(void);
typedef std::int32_t(__cdecl* SimReferenceCountFn)(void);
typedef std::int32_t(__cdecl* SimPreloadConfigurationFn)(const std::uint16_t*, const void*, std::uint32_t);
typedef void(__cdecl* SimInjectResultFn)(const char*, std::int32_t, std::int32_t);
typedef void(__cdecl* SimInjectStatusFn)(const char*, std::int32_t, std::int32_t);
typedef void(__cdecl* SimInjectSizeExcessFn)(const char*, std::int32_t, std::uint32_t);
typedef void(__cdecl* SimLockGrantOtherFn)(const std::uint16_t*, const std::uint8_t*);
typedef void(__cdecl* SimLockShortReplyFn)(const std::uint16_t*, std::uint32_t);
typedef void(__cdecl* SimLockRefuseFn)(const std::uint16_t*, std::int32_t);
typedef void(__cdecl* SimLockHoldFn)(const std::uint16_t*, const std::uint8_t*);
typedef void(__cdecl* SimHoldControllerFn)(const std::uint16_t*, std::int32_t);
typedef std::int32_t(__cdecl* SimHeldCallsFn)(const std::uint16_t*);
typedef void(__cdecl* SimSetUnreachableFn)(const std::uint16_t*, std::int32_t);
typedef std::int32_t(__cdecl* SimRaiseFaultFn)(const std::uint16_t*, std::int32_t);
typedef std::int32_t(__cdecl* SimGetControllerStateFn)(const std::uint16_t*, SimControllerState*);
typedef std::int32_t(__cdecl* SimForcedVariableAtFn)(const std::uint16_t*, std::uint32_t, SimForcedVariable*);
typedef std::uint32_t(__cdecl* SimGetConfigurationFn)(const std::uint16_t*, void*, std::uint32_t);
typedef std::int32_t(__cdecl* SimStatusTextFn)(std::int32_t, const char**, const char**);
}
