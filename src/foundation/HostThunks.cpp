// The thunks of the host functions. A thunk is entered by the caller's own call, with the host
// function's arguments where the calling convention puts them. It cannot be written in C++: any
// C++ function would have to know the host function's signature to pass the arguments on, and
// would return to the caller through a frame of its own. Instead the thunk keeps the arguments,
// calls the resolver with its descriptor, puts the arguments back and jumps to the resolved
// address: the host function sees the caller's arguments and returns straight to the caller.
#include "foundation/HostFunctions.h"

extern "C" {

tq::pql::host::HostFunctionDescriptor HostYlVarToPQLFlexDescriptor{{}, "YlVarToPQLFlex"};
tq::pql::host::HostFunctionDescriptor HostDSDisposePtrDescriptor{{}, "DSDisposePtr"};
}

#if defined(__x86_64__)

// x64: the arguments arrive in rcx, rdx, r8 and r9 (the host functions take integers and
// pointers only; rsp + 8 holds the caller's shadow space for them, which belongs to the host
// function). The thunk saves the four registers in a frame of its own, which also holds the
// resolver's shadow space and keeps rsp 16-byte aligned at its call (entry rsp is 8 below a
// multiple of 16: 8 + 72 = 80). The resolver may change only volatile registers; the thunk
// restores the four argument registers, frees its frame and jumps, the jump being the
// epilogue's last instruction (rex.W marks an indirect jump as one for the unwinder). The
// frame is described by unwind information, so that stack walks and exceptions raised while
// the resolver runs pass through the thunk.
asm(R"(
    .macro QV_HOST_THUNK name, descriptor
    .globl \name
    .def \name; .scl 2; .type 32; .endef
    .p2align 4
\name:
    .seh_proc \name
    subq $72, %rsp
    .seh_stackalloc 72
    .seh_endprologue
    movq %rcx, 32(%rsp)
    movq %rdx, 40(%rsp)
    movq %r8, 48(%rsp)
    movq %r9, 56(%rsp)
    leaq \descriptor(%rip), %rcx
    call ResolveHostFunction
    movq 32(%rsp), %rcx
    movq 40(%rsp), %rdx
    movq 48(%rsp), %r8
    movq 56(%rsp), %r9
    addq $72, %rsp
    rex.W jmp *%rax
    .seh_endproc
    .endm

    .text
    QV_HOST_THUNK HostYlVarToPQLFlex, HostYlVarToPQLFlexDescriptor
    QV_HOST_THUNK HostDSDisposePtr, HostDSDisposePtrDescriptor
    .purgem QV_HOST_THUNK
)");

#else

// i686: the arguments lie on the stack above the return address. The thunk pushes its
// descriptor, calls the resolver (cdecl: eax, ecx and edx may change, which the caller of a
// cdecl function allows), pops the descriptor again and jumps to the resolved address; the
// stack is then exactly as the caller left it. Symbols of C functions carry a leading
// underscore.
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

#endif
