#include "HostRuntime.h"

#include <cstring>

#include <windows.h>
#include <objbase.h>

// The host's version word; the library binds host functions per module and image version
// (the executable is linked with a non-zero image version).
extern "C" {
__declspec(dllexport) std::uint32_t gRORIVersion = 1;
}

// Copies the variant's bytes into a task-memory block (none for no bytes). 8001 for a null
// variant or null outputs, 2 when memory runs out.
extern "C" __declspec(dllexport) std::int32_t YlVarToPQLFlex(std::uintptr_t variant, void** data, std::int32_t* size) {
    const auto* value = reinterpret_cast<const scanctl::HostValue*>(variant);
    if (value == nullptr || data == nullptr || size == nullptr) return 8001;
    void* block = nullptr;
    if (value->size != 0) {
        block = CoTaskMemAlloc(value->size);
        if (block == nullptr) return 2;
        std::memcpy(block, value->bytes, value->size);
    }
    *data = block;
    *size = static_cast<std::int32_t>(value->size);
    return 0;
}

extern "C" __declspec(dllexport) void DSDisposePtr(void* block) { CoTaskMemFree(block); }
