/* The few functions of msvcrt.dll's stdio that the MSVC-mode host programs of the tests use,
   declared here: no C runtime headers of Microsoft's toolchain are at hand, and those of
   mingw-w64 do not compile in that mode. FILE has msvcrt's public layout; stderr is its third
   stream. */
#ifndef QV_MSVC_STDIO_H
#define QV_MSVC_STDIO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _iobuf {
    char* _ptr;
    int _cnt;
    char* _base;
    int _flag;
    int _file;
    int _charbuf;
    int _bufsiz;
    char* _tmpfname;
} FILE;

__declspec(dllimport) FILE* __cdecl __iob_func(void);
#define stdout (&__iob_func()[1])
#define stderr (&__iob_func()[2])

__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl fprintf(FILE* stream, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
