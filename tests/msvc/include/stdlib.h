/* msvcrt.dll's allocation and exit, declared here (see stdio.h). */
#ifndef QV_MSVC_STDLIB_H
#define QV_MSVC_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) void* __cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void* block);
__declspec(dllimport) __declspec(noreturn) void __cdecl exit(int code);

#ifdef __cplusplus
}
#endif

#endif
