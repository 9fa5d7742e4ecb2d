// A caller that watches what a thunk does to the stack and the registers: it calls a function
// with three arguments from a call instruction whose return address is ThunkCallReturnSite,
// records where the arguments lay, and checks after the call that the stack pointer and the
// callee-saved registers hold what they held before (i686: esp, ebx, esi, edi, ebp; x64: rsp,
// rbx, rbp, rsi, rdi, r12 to r15 and xmm6 to xmm15).
#pragma once

#include <cstdint>

extern "C" {

// Calls `function(first, second, third)` (cdecl on i686, the x64 convention on x64) and
// answers its result.
std::int32_t CallThroughThunk(const void* function, std::uintptr_t first, void* second, void* third);

// The address right after the call instruction.
extern const char ThunkCallReturnSite[];
// The stack address of the first argument at the call (x64: of its shadow-space slot, which is
// the stack pointer at the call).
extern const void* ThunkCallArguments;
// 1 when the stack pointer and the callee-saved registers were unchanged after the call, else 0.
extern std::int32_t ThunkCallPreserved;
}
