#include "foundation/HostBinding.h"

#include <cstring>

#include "foundation/ModuleCalls.h"

namespace tq::pql::host {

namespace {

std::atomic<HMODULE> gHostModule{nullptr};
std::atomic<std::int32_t> gHostTlsIndex{NoTlsIndex};
std::atomic<BeforeFatalEndFunction> gBeforeFatalEnd{nullptr};

// Scratch size for the file name that tells whether a module is still loaded.
constexpr DWORD FileNameScratch = 261;
// The assembled text of the second fatal message.
constexpr std::uint32_t NoSlotTextCapacity = 256;

constexpr std::uint32_t Length(const char* text) {
    std::uint32_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}
static_assert(Length(NoSlotTextStart) + 1 + (NameCapacity - 1) + 1 + Length(NoSlotTextEnd) < NoSlotTextCapacity,
              "the longest message fits its buffer");

[[noreturn]] void EndProcess(const char* text) noexcept {
    if (const BeforeFatalEndFunction before = gBeforeFatalEnd.load(); before != nullptr) before(text);
    GetHostFatalCalls().messageBox(nullptr, text, FatalCaption, FatalFlags);
    ExitProcess(1);
}

[[noreturn]] void FatalNoSlot(const char* name) noexcept {
    char text[NoSlotTextCapacity];
    std::uint32_t used = 0;
    const auto append = [&](const char* part, std::uint32_t length) {
        std::memcpy(text + used, part, length);
        used += length;
    };
    append(NoSlotTextStart, Length(NoSlotTextStart));
    append("\"", 1);
    append(name, static_cast<std::uint32_t>(strnlen(name, NameCapacity - 1)));
    append("\"", 1);
    append(NoSlotTextEnd, Length(NoSlotTextEnd));
    text[used] = '\0';
    EndProcess(text);
}

FARPROC LookUpName(const HostFunctionDescriptor& descriptor, HMODULE module) noexcept {
    return GetModuleCalls().getProcAddress(module, descriptor.name);
}

// What a slot holds, read or written as one.
struct SlotRecord {
    HMODULE module;
    std::uint32_t version;
    FARPROC address;
};

bool operator==(const SlotRecord& a, const SlotRecord& b) {
    return a.module == b.module && a.version == b.version && a.address == b.address;
}

// Lets a writer that holds a slot run (it holds it for three stores only); gives up the
// processor when that takes long, since the writer may have been preempted.
void WaitForWriter(std::uint32_t& spins) noexcept {
    if (++spins % 64 != 0) {
        YieldProcessor();
    } else {
        SwitchToThread();
    }
}

// The slot's record as one writer left it: read between two equal, even sequence numbers.
SlotRecord ReadSlot(const HostSlot& slot) noexcept {
    for (std::uint32_t spins = 0;; WaitForWriter(spins)) {
        const std::uint32_t before = slot.sequence.load();
        if ((before & 1) != 0) continue;
        const SlotRecord record{slot.module.load(), slot.version.load(), slot.address.load()};
        if (slot.sequence.load() == before) return record;
    }
}

// Takes the slot for writing: moves its sequence number from even to odd, and answers the even
// number it had.
std::uint32_t LockSlot(HostSlot& slot) noexcept {
    for (std::uint32_t spins = 0;; WaitForWriter(spins)) {
        std::uint32_t sequence = slot.sequence.load();
        if ((sequence & 1) == 0 && slot.sequence.compare_exchange_weak(sequence, sequence + 1)) return sequence;
    }
}

// Writes `next` into the slot if it still holds `seen`; false when another writer changed it
// first. Readers see the old record or the new one, never a mix.
bool ReplaceSlot(HostSlot& slot, const SlotRecord& seen, const SlotRecord& next) noexcept {
    const std::uint32_t sequence = LockSlot(slot);
    const SlotRecord held{slot.module.load(), slot.version.load(), slot.address.load()};
    const bool unchanged = held == seen;
    if (unchanged) {
        slot.module.store(next.module);
        slot.version.store(next.version);
        slot.address.store(next.address);
    }
    slot.sequence.store(sequence + 2);
    return unchanged;
}

// Whether the host (module, version) may write itself into a slot that holds `seen`: a free
// slot, the same version at another module, or the same module with another version.
bool MayTakeSlot(const SlotRecord& seen, HMODULE module, std::uint32_t version) noexcept {
    return seen.version == 0 || seen.version == version || seen.module == module;
}

}  // namespace

void SetHostModule(HMODULE module) noexcept { gHostModule.store(module); }
HMODULE GetHostModule() noexcept { return gHostModule.load(); }
void SetHostTlsIndex(std::int32_t index) noexcept { gHostTlsIndex.store(index); }
std::int32_t GetHostTlsIndex() noexcept { return gHostTlsIndex.load(); }

HMODULE FindCurrentHostModule() noexcept {
    const std::int32_t index = gHostTlsIndex.load();
    if (index != NoTlsIndex) {
        if (void* value = TlsGetValue(static_cast<DWORD>(index)); value != nullptr) {
            return static_cast<HMODULE>(value);
        }
    }
    if (HMODULE module = gHostModule.load(); module != nullptr) return module;
    const ModuleCalls& calls = GetModuleCalls();
    if (HMODULE executable = calls.getModuleHandleA(nullptr); executable != nullptr) {
        if (calls.getProcAddress(executable, "gRORIVersion") != nullptr ||
            calls.getProcAddress(executable, "AZNewHandle") != nullptr) {
            return executable;
        }
    }
    if (HMODULE module = calls.getModuleHandleA("rori.dll"); module != nullptr) return module;
    return calls.getModuleHandleA("ylffrt.dll");
}

std::uint32_t HostImageVersion(HMODULE module) noexcept {
    const auto* image = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    // The optional header follows the "PE\0\0" signature and the file header.
    const unsigned char* optional = image + dos->e_lfanew + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    std::uint32_t version = 0;
    std::memcpy(&version, optional + 0x2C, sizeof(version));
    return version;
}

FARPROC LookUpHostSlot(HostFunctionDescriptor& descriptor, HMODULE module, std::uint32_t version) noexcept {
    // Looked up once, when the first slot is to be written.
    bool lookedUp = false;
    FARPROC address = nullptr;
    for (HostSlot& slot : descriptor.slots) {
        for (;;) {
            const SlotRecord seen = ReadSlot(slot);
            if (seen.version == version && seen.module == module) return seen.address;
            if (!MayTakeSlot(seen, module, version)) break;
            if (!lookedUp) {
                address = LookUpName(descriptor, module);
                lookedUp = true;
            }
            if (ReplaceSlot(slot, seen, SlotRecord{module, version, address})) return address;
            // Another thread wrote the slot meanwhile: look at it again as it is now, so that
            // a slot just claimed for this same host is joined, not doubled in the next one.
        }
    }
    return nullptr;
}

FARPROC ReclaimStaleSlot(HostFunctionDescriptor& descriptor, HMODULE module, std::uint32_t version) noexcept {
    for (HostSlot& slot : descriptor.slots) {
        const SlotRecord seen = ReadSlot(slot);
        char scratch[FileNameScratch];
        // Still loaded; a free slot's null module names the executable and succeeds as well.
        if (GetModuleCalls().getModuleFileNameA(seen.module, scratch, FileNameScratch) != 0) continue;
        const FARPROC address = LookUpName(descriptor, module);
        if (ReplaceSlot(slot, seen, SlotRecord{module, version, address})) return address;
        const SlotRecord now = ReadSlot(slot);
        return now.version == version && now.module == module ? now.address : nullptr;
    }
    return nullptr;
}

extern "C" FARPROC ResolveHostFunction(HostFunctionDescriptor* descriptor) noexcept {
    const HMODULE module = FindCurrentHostModule();
    if (module == nullptr) EndProcess(NoHostText);
    const std::uint32_t version = HostImageVersion(module);
    FARPROC address = LookUpHostSlot(*descriptor, module, version);
    if (address == nullptr) address = ReclaimStaleSlot(*descriptor, module, version);
    if (address == nullptr) address = LookUpHostSlot(*descriptor, module, version);
    if (address == nullptr) FatalNoSlot(descriptor->name);
    return address;
}

void SetBeforeFatalEnd(BeforeFatalEndFunction function) noexcept { gBeforeFatalEnd.store(function); }

HostFatalCalls& GetHostFatalCalls() {
    static HostFatalCalls calls;
    return calls;
}

}  // namespace tq::pql::host
