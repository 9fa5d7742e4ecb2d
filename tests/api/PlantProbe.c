/* Loads quorvel.dll as a host does (its folder searched for its imports first), makes it load
   the deployment framework ("framework") or ask the local engine ("engine") and answers in its
   exit code which modules ran: PlantedRan when a copy planted in the current folder ran its
   attach code, CompanionBeside when the framework's companion DLL beside it did, EngineBeside
   when tqylce.dll is loaded from quorvel.dll's own folder. LoadFailed plus the system's error
   when quorvel.dll does not load, BadUsage for wrong arguments. */
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "quorvel.h"

enum { PlantedRan = 1, CompanionBeside = 2, EngineBeside = 4, LoadFailed = 0x10000, BadUsage = 0x20000 };

typedef qv_status(QV_CALL* ClearAllFaultsFn)(const qv_wchar*);

static int Set(const wchar_t* name) { return GetEnvironmentVariableW(name, NULL, 0) != 0; }

/* Whether `module` lies in the folder of `path` (a full path of a file). */
static int InFolderOf(HMODULE module, const wchar_t* path) {
    wchar_t file[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, file, MAX_PATH);
    const wchar_t* slash = wcsrchr(path, L'\\');
    const wchar_t* fileSlash;
    if (n == 0 || n >= MAX_PATH || slash == NULL) return 0;
    fileSlash = wcsrchr(file, L'\\');
    return fileSlash != NULL && fileSlash - file == slash - path && _wcsnicmp(file, path, (size_t)(slash - path)) == 0;
}

int wmain(int argc, wchar_t** argv) {
    static const qv_wchar remote[] = {'p', 'l', 'c', 0};
    static const qv_wchar local[] = {'1', '2', '7', '.', '0', '.', '0', '.', '1', 0};
    HMODULE library;
    ClearAllFaultsFn clearAllFaults;
    int result = 0;
    if (argc != 3 || (wcscmp(argv[2], L"framework") != 0 && wcscmp(argv[2], L"engine") != 0)) return BadUsage;
    library = LoadLibraryExW(argv[1], NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == NULL) return LoadFailed + (int)GetLastError();
    clearAllFaults = (ClearAllFaultsFn)(void (*)(void))GetProcAddress(library, "_ClearAllFaultsW");
    if (clearAllFaults == NULL) return BadUsage;
    /* A remote target's first step loads the framework; the local one asks the engine first. */
    (void)clearAllFaults(wcscmp(argv[2], L"framework") == 0 ? remote : local);
    if (Set(L"QV_RAN_PLANTED")) result |= PlantedRan;
    if (Set(L"QV_RAN_COMPANION_BESIDE")) result |= CompanionBeside;
    if (GetModuleHandleW(L"tqylce.dll") != NULL && InFolderOf(GetModuleHandleW(L"tqylce.dll"), argv[1])) {
        result |= EngineBeside;
    }
    return result;
}
