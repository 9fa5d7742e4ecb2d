// The two functions of the host's run-time engine that the library calls, reached through
// thunks (HostThunks.cpp) that find the current host's function on every call (HostBinding.h).
// The host functions are plain C functions (cdecl); the thunks take their arguments.
#pragma once

#include <cstdint>

#include "foundation/HostBinding.h"

extern "C" {

// Flattens the host variant `variant` (a pointer-sized word of the host) into a block of bytes
// that the host allocated: *data receives the block, *size its size in bytes. 0 on success;
// any other value is the host's error code.
std::int32_t HostYlVarToPQLFlex(std::uintptr_t variant, void** data, std::int32_t* size);

// Frees a block that the host allocated; null is allowed.
void HostDSDisposePtr(void* block);

// The descriptors of the two functions ("YlVarToPQLFlex", "DSDisposePtr").
extern tq::pql::host::HostFunctionDescriptor HostYlVarToPQLFlexDescriptor;
extern tq::pql::host::HostFunctionDescriptor HostDSDisposePtrDescriptor;
}
