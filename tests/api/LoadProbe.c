/* Loads the DLL named by its argument, searching its dependencies beside it first (instead of
   beside this program), and exits with 0 when it loaded, else with the system's error number. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return -1;
    HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == NULL) return (int)GetLastError();
    FreeLibrary(module);
    return 0;
}
