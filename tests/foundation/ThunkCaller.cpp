#include "ThunkCaller.h"

extern "C" {
const void* ThunkCallArguments = nullptr;
std::int32_t ThunkCallPreserved = 0;
}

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
