/* msvcrt.dll's string functions that the host programs use, declared here (see stdio.h). */
#ifndef QV_MSVC_STRING_H
#define QV_MSVC_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) size_t __cdecl strlen(const char* text);

#ifdef __cplusplus
}
#endif

#endif
