// A caller that watches what a thunk does to the stack and the registers: it calls a function
// with three arguments from a call instruction whose return address is ThunkCallReturnSite,
// records where the arguments lay, and checks after the call that esp, ebx, esi and edi hold
// what they held before.
#pragma once

#include <cstdint>

extern "C" {

// Calls `function(first, second, third)` (cdecl) and answers its result.
std::int32_t CallThroughThunk(const void* function, std::uint32_t first, void* second, void* third);

// The address right after the call instruction.
extern const char ThunkCallReturnSite[];
// The stack address of the first argument at the call.
extern const void* ThunkCallArguments;
// 1 when esp, ebx, esi and edi were unchanged after the call, else 0.
extern std::int32_t ThunkCallPreserved;
}
