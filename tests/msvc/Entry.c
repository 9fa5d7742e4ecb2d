/* The entry point of the MSVC-mode host programs, in place of the C runtime start-up of
   Microsoft's toolchain: takes the arguments from msvcrt.dll, runs main and exits with its
   result (exit flushes the streams). */
#include <stdlib.h>

int main(int argc, char** argv);

/* msvcrt's start-up information: the new-handler mode only. */
typedef struct {
    int newMode;
} StartupInfo;

__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                                                StartupInfo* startup);

void __cdecl mainCRTStartup(void) {
    int argc = 0;
    char** argv = NULL;
    char** environment = NULL;
    StartupInfo startup = {0};
    if (__getmainargs(&argc, &argv, &environment, 0, &startup) != 0) exit(255);
    exit(main(argc, argv));
}
