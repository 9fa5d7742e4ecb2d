#include "foundation/HostBinding.h"

#include <cstring>

#include "foundation/ModuleCalls.h"

namespace tq::pql::host {

namespace {

std::atomic<HMODULE> gHostModule{nullptr};
std::atomic<std::int32_t> gHostTlsIndex{NoTlsIndex};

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

// A slot that holds `version` but another module (or none yet): the host takes it over. The
// address goes in first, so that a reader who sees the module sees its address.
FARPROC TakeOverByVersion(HostSlot& slot, const HostFunctionDescriptor& descriptor, HMODULE module) noexcept {
    const FARPROC address = LookUpName(descriptor, module);
    slot.address.store(address);
    slot.module.store(module);
    return address;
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
    for (HostSlot& slot : descriptor.slots) {
        if (slot.version.load() == version) {
            if (slot.module.load() == module) return slot.address.load();
            return TakeOverByVersion(slot, descriptor, module);
        }
        if (slot.module.load() == module) {
            // The module reappeared with another image version: look the name up again.
            const FARPROC address = LookUpName(descriptor, module);
            slot.address.store(address);
            slot.version.store(version);
            return address;
        }
        std::uint32_t seen = 0;
        if (slot.version.compare_exchange_strong(seen, version)) {
            return TakeOverByVersion(slot, descriptor, module);
        }
        // Another thread claimed the slot meanwhile. When it claimed it for this same version,
        // the slot is treated as if it had been seen so a moment later, instead of going on to
        // claim a second slot for the same host (which could use up the slots of other hosts).
        if (seen == version) {
            if (slot.module.load() == module) return slot.address.load();
            return TakeOverByVersion(slot, descriptor, module);
        }
    }
    return nullptr;
}

FARPROC ReclaimStaleSlot(HostFunctionDescriptor& descriptor, HMODULE module, std::uint32_t version) noexcept {
    for (HostSlot& slot : descriptor.slots) {
        HMODULE held = slot.module.load();
        char scratch[FileNameScratch];
        // Still loaded; a free slot's null module names the executable and succeeds as well.
        if (GetModuleCalls().getModuleFileNameA(held, scratch, FileNameScratch) != 0) continue;
        if (slot.module.compare_exchange_strong(held, module)) {
            const FARPROC address = LookUpName(descriptor, module);
            slot.address.store(address);
            slot.version.store(version);
            return address;
        }
        if (slot.version.load() == version && slot.module.load() == module) return slot.address.load();
        return nullptr;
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

HostFatalCalls& GetHostFatalCalls() {
    static HostFatalCalls calls;
    return calls;
}

}  // namespace tq::pql::host
