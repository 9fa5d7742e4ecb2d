/* Loads quorvel.dll beside this program and starts two transactions that keep pending
   assemblies of the stand-in framework. Then, with "exit", it returns from main with the
   library still loaded and the transactions open; with "unload", it unloads the library first
   and checks that the stand-in counts no object or reference left.
   Exit codes: 0 done; 2 bad use; 3 the library or the stand-in not found; 4 a call failed;
   5 objects or references left after the unload. */
#include <stdint.h>
#include <wchar.h>
#include <windows.h>

typedef int32_t(__cdecl* StartFn)(const uint16_t*, uint32_t*);
typedef int32_t(__cdecl* SetPeriodFn)(uint32_t, const uint16_t*, uint32_t);
typedef int32_t(__cdecl* AddFaultFn)(uint32_t, const uint16_t*, const void*);
typedef int32_t(__cdecl* CountFn)(void);

static const uint16_t First[] = {'1', '0', '.', '9', '2', '.', '0', '.', '1', 0};
static const uint16_t Second[] = {'1', '0', '.', '9', '2', '.', '0', '.', '2', 0};

/* Two open transactions, one with a pending configuration of each kind of edit. */
static int StartTransactions(HMODULE library) {
    StartFn start = (StartFn)(void*)GetProcAddress(library, "_StartTransactionW");
    SetPeriodFn setPeriod = (SetPeriodFn)(void*)GetProcAddress(library, "_SetIOScanPeriodW");
    AddFaultFn addFault = (AddFaultFn)(void*)GetProcAddress(library, "_AddOneConfigurableFaultW");
    const int32_t fault[5] = {17, 2, 3, 1000, 0};
    uint32_t one = 0, two = 0;
    if (start == NULL || setPeriod == NULL || addFault == NULL) return 3;
    if (start(First, &one) != 0 || setPeriod(one, First, 20000) != 0) return 4;
    if (start(Second, &two) != 0 || addFault(two, Second, fault) != 0) return 4;
    return 0;
}

static int32_t Count(HMODULE standIn, const char* name) {
    CountFn count = (CountFn)(void*)GetProcAddress(standIn, name);
    return count != NULL ? count() : -1;
}

/* Unloads the library while this program holds the stand-in, then reads the stand-in's totals. */
static int UnloadAndCount(HMODULE library) {
    wchar_t path[MAX_PATH];
    HMODULE loaded = GetModuleHandleW(L"tqdp_host_end.dll");
    HMODULE held;
    int32_t objects, references;
    if (loaded == NULL || GetModuleFileNameW(loaded, path, MAX_PATH) == 0) return 3;
    held = LoadLibraryW(path);
    if (held == NULL) return 3;
    FreeLibrary(library);
    objects = Count(held, "SimLiveObjectCount");
    references = Count(held, "SimReferenceCount");
    FreeLibrary(held);
    return objects == 0 && references == 0 ? 0 : 5;
}

int wmain(int argc, wchar_t** argv) {
    HMODULE library;
    int result;
    if (argc != 2 || (wcscmp(argv[1], L"exit") != 0 && wcscmp(argv[1], L"unload") != 0)) return 2;
    library = LoadLibraryW(L"quorvel.dll");
    if (library == NULL) return 3;
    result = StartTransactions(library);
    if (result != 0) return result;
    if (wcscmp(argv[1], L"unload") == 0) return UnloadAndCount(library);
    /* Both transactions hold their assemblies while the process ends. */
    return Count(GetModuleHandleW(L"tqdp_host_end.dll"), "SimReferenceCount") == 2 ? 0 : 4;
}
