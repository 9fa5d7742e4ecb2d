// The binding to functions of the host's run-time engine.
//
// The library runs inside a host process that may hold several copies of the host run-time
// engine (different modules, or different versions of one module). It is not bound to any of
// them at load time: each call of a host function goes through a thunk (HostFunctions.h) that
// asks the resolver below for the function's address in the host module that is current for
// the calling thread, and jumps there. Addresses are cached per function in eight slots, one
// per host module and image version. Any thread may call at any time: a slot that already
// holds the caller's host is read without a lock or a system call; a slot is changed only
// under its sequence number (see HostSlot). When no host is found, or no slot yields an
// address, the process ends with a message box (the binding calls itself velorav.lib there).
//
// Sections: binding state (set by the host through the exports SetRORIModule and
// SetYLRTTLSIndex), descriptors and their slots, finding the host, the resolver, the seam of
// the fatal path.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/Win32.h"

namespace tq::pql::host {

// ---- Binding state ---------------------------------------------------------------------------

// The TLS index value that means "no index set".
constexpr std::int32_t NoTlsIndex = -1;

// The host run-time module for the whole process (null until the host sets one).
void SetHostModule(HMODULE module) noexcept;
HMODULE GetHostModule() noexcept;
// The index of the thread-local slot in which the host keeps, per thread, the handle of the
// run-time module that thread belongs to (NoTlsIndex until the host sets one).
void SetHostTlsIndex(std::int32_t index) noexcept;
std::int32_t GetHostTlsIndex() noexcept;

// ---- Descriptors -----------------------------------------------------------------------------

constexpr std::uint32_t SlotCount = 8;
// Room for the export's name and its terminator; names have at most 15 characters.
constexpr std::uint32_t NameCapacity = 16;

// One cached address. A slot whose version is 0 is free. Module, version and address change
// together, as one record, so that no reader ever pairs one host's module with another host's
// address. The sequence number guards them: a writer takes the slot by moving it from even to
// odd with a compare-and-swap, checks that the slot still holds what it decided on, writes
// the three fields and makes the number even again. A reader takes the three fields only
// between two readings of one even number, and reads again otherwise; it writes nothing.
// Names are looked up before a slot is taken, so that no writer holds one across a call.
struct HostSlot {
    std::atomic<HMODULE> module;
    std::atomic<std::uint32_t> version;
    std::atomic<FARPROC> address;
    std::atomic<std::uint32_t> sequence;
};

// One bound host function: its cache and the name of its export. Static records, all slots
// free at start and never emptied.
struct HostFunctionDescriptor {
    HostSlot slots[SlotCount];
    char name[NameCapacity];
};

// ---- Finding the host ------------------------------------------------------------------------

// The host module current for the calling thread, or null: the module in the host's TLS slot
// (when an index is set and the slot is not null), else the process-wide host module, else the
// executable when it exports "gRORIVersion" or "AZNewHandle", else "rori.dll", else
// "ylffrt.dll" when loaded. Nothing is ever loaded.
HMODULE FindCurrentHostModule() noexcept;

// The image version word of a loaded module: the 32-bit word at offset 0x2C of its optional
// header (major version in the low 16 bits, minor version in the high 16 bits).
std::uint32_t HostImageVersion(HMODULE module) noexcept;

// ---- The resolver ----------------------------------------------------------------------------

// Looks the host (module, version) up in the descriptor's slots, claiming or taking over a slot
// when needed (a free slot, the same version at another module, the same module with another
// version); looks the name up in the module, once, when a slot is to be written. Null when
// every slot holds another host (or the cached address is null).
FARPROC LookUpHostSlot(HostFunctionDescriptor& descriptor, HMODULE module, std::uint32_t version) noexcept;

// Takes over the first slot whose module has been unloaded, for the host (module, version), and
// answers the address looked up there; null when no slot could be taken.
FARPROC ReclaimStaleSlot(HostFunctionDescriptor& descriptor, HMODULE module, std::uint32_t version) noexcept;

// The address of the descriptor's function in the current host. Never returns null: without a
// host, or without a slot that yields an address, it shows the fatal message and ends the
// process with exit code 1. Called by the thunks, with the cdecl convention.
extern "C" FARPROC ResolveHostFunction(HostFunctionDescriptor* descriptor) noexcept;

// ---- Fatal path ------------------------------------------------------------------------------

// Caption, flags (MB_TASKMODAL | MB_ICONERROR) and texts of the fatal message box.
constexpr const char* FatalCaption = "Fatal Error";
constexpr UINT FatalFlags = MB_TASKMODAL | MB_ICONERROR;
constexpr const char* NoHostText = "velorav.lib was not called from a Velora process.";
constexpr const char* NoSlotTextStart = "velorav.lib was unable to locate a suitable location to resolve ";
constexpr const char* NoSlotTextEnd =
    ". This may happen when too many instances of Velora have been loaded into the same process.";

// The message box of the fatal paths, as a table entry that tests may replace (a stand-in that
// records the text instead of showing it). The process ends with ExitProcess(1) either way.
using MessageBoxFunction = int(WINAPI*)(HWND owner, const char* text, const char* caption, UINT flags);
struct HostFatalCalls {
    MessageBoxFunction messageBox = &MessageBoxA;
};
HostFatalCalls& GetHostFatalCalls();

// What runs on the fatal path before the message box, given its text: the trace's writing of
// the lines the thread keeps (osdep/Trace.h sets it when it starts), so that the call that ends
// the process leaves its lines. Null: nothing.
using BeforeFatalEndFunction = void (*)(const char* text) noexcept;
void SetBeforeFatalEnd(BeforeFatalEndFunction function) noexcept;

}  // namespace tq::pql::host
