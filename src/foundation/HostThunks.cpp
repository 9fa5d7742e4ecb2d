// The thunks of the host functions. A thunk is entered by the caller's own call, with the host
// function's arguments on the stack above the return address. It cannot be written in C++: any
// C++ function would have to know the host function's signature to pass the arguments on, and
// would return to the caller through a frame of its own. Instead the thunk pushes its
// descriptor, calls the resolver (cdecl: eax, ecx and edx may change, which the caller of a
// cdecl function allows), pops the descriptor again and jumps to the resolved address. The
// stack is then exactly as the caller left it, so the host function sees the caller's
// arguments and returns straight to the caller.
#include "foundation/HostFunctions.h"

extern "C" {

tq::pql::host::HostFunctionDescriptor HostYlVarToPQLFlexDescriptor{{}, "YlVarToPQLFlex"};
tq::pql::host::HostFunctionDescriptor HostDSDisposePtrDescriptor{{}, "DSDisposePtr"};
}

// i686 symbols of C functions carry a leading underscore.
asm(R"(
    .text
    .globl _HostYlVarToPQLFlex
    .def _HostYlVarToPQLFlex; .scl 2; .type 32; .endef
    .p2align 4
_HostYlVarToPQLFlex:
    pushl $_HostYlVarToPQLFlexDescriptor
    call _ResolveHostFunction
    addl $4, %esp
    jmp *%eax

    .globl _HostDSDisposePtr
    .def _HostDSDisposePtr; .scl 2; .type 32; .endef
    .p2align 4
_HostDSDisposePtr:
    pushl $_HostDSDisposePtrDescriptor
    call _ResolveHostFunction
    addl $4, %esp
    jmp *%eax
)");
