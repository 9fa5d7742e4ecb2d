/*
 * Calls a function from hand-written assembly and measures whether it respects the calling
 * convention. The routine saves the caller's registers, loads marks into the callee-saved ones,
 * records the stack pointer, makes the call, compares everything, and then restores the saved
 * values. On x64 the eight pushes and the return address take 72 bytes, and 200 more make 272, a
 * multiple of 16, so the stack is aligned at the call. Those 200 bytes hold 32 of shadow space,
 * ten 16-byte xmm slots from offset 32, and 8 of padding.
 */
#include "ThunkCaller.h"

extern "C" {
// Written just before the call and read again right after it as the expected stack pointer, so
// calls must not overlap: a second one would replace the value the first still has to compare. On
// i686 the three pushes leave it pointing at the first argument; a cdecl function leaves those 12
// bytes in place, and the routine drops them itself after the check. C linkage matters for both
// variables, because the assembly refers to them by their plain symbol names.
const void* ThunkCallArguments = nullptr;
// Starts each check as 0 in ecx and becomes 1 only if no comparison jumps out early. The checks
// leave eax or rax alone, so the function's result still reaches the caller. On x64 the general
// registers carry different marks, so swapped registers are noticed too; the xmm registers share
// the rbx mark, and their ten byte-wise comparisons are ANDed into one mask that must be 0xFFFF.
// If an exception leaves the function, the store is skipped and the previous value remains. The
// store is 32 bits wide, matching this type.
std::int32_t ThunkCallPreserved = 0;
}

#if defined(__x86_64__)

// x64: saves the callee-saved registers, fills them (and xmm6 to xmm15) with marks, moves the
// arguments into rcx, rdx and r8 and calls with 32 bytes of shadow space at a 16-byte aligned
// rsp. Described by unwind information, so that a stack walk or an exception passes through it.
asm(R"(
    .text
    .globl CallThroughThunk
    .def CallThroughThunk; .scl 2; .type 32; .endef
    .globl ThunkCallReturnSite
    .p2align 4
CallThroughThunk:
    .seh_proc CallThroughThunk
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $200, %rsp
    .seh_stackalloc 200
    movdqa %xmm6, 32(%rsp)
    .seh_savexmm %xmm6, 32
    movdqa %xmm7, 48(%rsp)
    .seh_savexmm %xmm7, 48
    movdqa %xmm8, 64(%rsp)
    .seh_savexmm %xmm8, 64
    movdqa %xmm9, 80(%rsp)
    .seh_savexmm %xmm9, 80
    movdqa %xmm10, 96(%rsp)
    .seh_savexmm %xmm10, 96
    movdqa %xmm11, 112(%rsp)
    .seh_savexmm %xmm11, 112
    movdqa %xmm12, 128(%rsp)
    .seh_savexmm %xmm12, 128
    movdqa %xmm13, 144(%rsp)
    .seh_savexmm %xmm13, 144
    movdqa %xmm14, 160(%rsp)
    .seh_savexmm %xmm14, 160
    movdqa %xmm15, 176(%rsp)
    .seh_savexmm %xmm15, 176
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
    movq %r8, %rdx
    movq %r9, %r8
    movabsq $0x0B0B0B0B0B0B0B0B, %rbx
    movabsq $0xB9B9B9B9B9B9B9B9, %rbp
    movabsq $0x5151515151515151, %rsi
    movabsq $0xD1D1D1D1D1D1D1D1, %rdi
    movabsq $0x1212121212121212, %r12
    movabsq $0x1313131313131313, %r13
    movabsq $0x1414141414141414, %r14
    movabsq $0x1515151515151515, %r15
    movq %rbx, %xmm6
    pshufd $0x44, %xmm6, %xmm6
    movdqa %xmm6, %xmm7
    movdqa %xmm6, %xmm8
    movdqa %xmm6, %xmm9
    movdqa %xmm6, %xmm10
    movdqa %xmm6, %xmm11
    movdqa %xmm6, %xmm12
    movdqa %xmm6, %xmm13
    movdqa %xmm6, %xmm14
    movdqa %xmm6, %xmm15
    movq %rsp, ThunkCallArguments(%rip)
    call *%rax
ThunkCallReturnSite:
    xorl %ecx, %ecx
    cmpq ThunkCallArguments(%rip), %rsp
    jne 1f
    movabsq $0x0B0B0B0B0B0B0B0B, %rdx
    cmpq %rdx, %rbx
    jne 1f
    movabsq $0xB9B9B9B9B9B9B9B9, %rdx
    cmpq %rdx, %rbp
    jne 1f
    movabsq $0x5151515151515151, %rdx
    cmpq %rdx, %rsi
    jne 1f
    movabsq $0xD1D1D1D1D1D1D1D1, %rdx
    cmpq %rdx, %rdi
    jne 1f
    movabsq $0x1212121212121212, %rdx
    cmpq %rdx, %r12
    jne 1f
    movabsq $0x1313131313131313, %rdx
    cmpq %rdx, %r13
    jne 1f
    movabsq $0x1414141414141414, %rdx
    cmpq %rdx, %r14
    jne 1f
    movabsq $0x1515151515151515, %rdx
    cmpq %rdx, %r15
    jne 1f
    movq %rbx, %xmm0
    pshufd $0x44, %xmm0, %xmm0
    movdqa %xmm0, %xmm1
    pcmpeqb %xmm6, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm7, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm8, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm9, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm10, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm11, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm12, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm13, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm14, %xmm2
    pand %xmm2, %xmm1
    movdqa %xmm0, %xmm2
    pcmpeqb %xmm15, %xmm2
    pand %xmm2, %xmm1
    pmovmskb %xmm1, %edx
    cmpl $0xFFFF, %edx
    jne 1f
    movl $1, %ecx
1:
    movl %ecx, ThunkCallPreserved(%rip)
    movdqa 32(%rsp), %xmm6
    movdqa 48(%rsp), %xmm7
    movdqa 64(%rsp), %xmm8
    movdqa 80(%rsp), %xmm9
    movdqa 96(%rsp), %xmm10
    movdqa 112(%rsp), %xmm11
    movdqa 128(%rsp), %xmm12
    movdqa 144(%rsp), %xmm13
    movdqa 160(%rsp), %xmm14
    movdqa 176(%rsp), %xmm15
    addq $200, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret
    .seh_endproc
)");

#else

// i686: pushes the three arguments (cdecl) and checks esp, ebx, esi and edi after the call.
asm(R"(
    .text
    .globl _CallThroughThunk
    .def _CallThroughThunk; .scl 2; .type 32; .endef
    .globl _ThunkCallReturnSite
_CallThroughThunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl $0x0B0B0B0B, %ebx
    movl $0x51515151, %esi
    movl $0xD1D1D1D1, %edi
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    movl %esp, _ThunkCallArguments
    call *8(%ebp)
_ThunkCallReturnSite:
    xorl %ecx, %ecx
    cmpl _ThunkCallArguments, %esp
    jne 1f
    cmpl $0x0B0B0B0B, %ebx
    jne 1f
    cmpl $0x51515151, %esi
    jne 1f
    cmpl $0xD1D1D1D1, %edi
    jne 1f
    movl $1, %ecx
1:
    movl %ecx, _ThunkCallPreserved
    addl $12, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

#endif
