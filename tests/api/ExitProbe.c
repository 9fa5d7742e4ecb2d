/* Loads quorvel.dll beside this program and starts two transactions that keep pending
   assemblies of the stand-in framework. Then, with "exit", it returns from main with the
   library still loaded and the transactions open; with "unload", it also asks a local-target
   question (which starts the socket layer and binds ws2_32.dll and iphlpapi.dll), unloads the
   library and checks what the loader did meanwhile: loading the library loaded no socket or
   adapter module, and unloading it unloaded neither the framework nor those modules; the
   framework still counts the two transactions' references (they were dropped without a call).
   Each module that the loader loads or unloads is printed to stderr.
   Exit codes: 0 done; 2 bad use; 3 the library or the stand-in not found; 4 a call failed;
   5 the framework unloaded, or the transactions' references released; 6 a module loaded with the library that it
   should bind only at first use; 7 a module unloaded with the library. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <winternl.h>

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

/* The loader's notifications, kept while `recording` is set: the base names of the modules
   loaded (reason 1) or unloaded (reason 2), each ending in a newline. */
typedef struct {
    ULONG flags;
    const UNICODE_STRING* fullName;
    const UNICODE_STRING* baseName;
    void* base;
    ULONG size;
} Notification;
typedef LONG(NTAPI* RegisterFn)(ULONG, void(CALLBACK*)(ULONG, const Notification*, void*), void*, void**);
typedef LONG(NTAPI* UnregisterFn)(void*);

static wchar_t loaded[8192], unloaded[8192];
static volatile LONG recording;

static void Append(wchar_t* list, const UNICODE_STRING* name) {
    size_t used = wcslen(list), units = name->Length / sizeof(wchar_t);
    if (used + units + 2 >= 8192) return;
    memcpy(list + used, name->Buffer, units * sizeof(wchar_t));
    list[used + units] = L'\n';
    list[used + units + 1] = 0;
}

static void CALLBACK Noted(ULONG reason, const Notification* data, void* context) {
    (void)context;
    if (recording) Append(reason == 1 ? loaded : unloaded, data->baseName);
}

/* Whether the list holds one of the names (compared ignoring case). */
static int Holds(const wchar_t* list, const wchar_t* const* names) {
    const wchar_t* line = list;
    while (*line != 0) {
        const wchar_t* end = wcschr(line, L'\n');
        size_t length = (size_t)(end - line);
        for (const wchar_t* const* name = names; *name != NULL; ++name) {
            if (wcslen(*name) == length && _wcsnicmp(line, *name, length) == 0) return 1;
        }
        line = end + 1;
    }
    return 0;
}

static const wchar_t* const BoundAtFirstUse[] = {L"ws2_32.dll", L"wsock32.dll", L"iphlpapi.dll", NULL};
static const wchar_t* const KeptLoaded[] = {L"tqdp_host_end.dll", L"ws2_32.dll", L"iphlpapi.dll", NULL};
static const uint16_t Remote[] = {'1', '0', '.', '9', '2', '.', '0', '.', '9', 0};

typedef int32_t(__cdecl* ClearFn)(const uint16_t*);

static int LoadAskAndUnload(void) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    RegisterFn registerFn = (RegisterFn)(void*)GetProcAddress(ntdll, "LdrRegisterDllNotification");
    UnregisterFn unregisterFn = (UnregisterFn)(void*)GetProcAddress(ntdll, "LdrUnregisterDllNotification");
    void* cookie = NULL;
    HMODULE library, standIn;
    ClearFn clear;
    int result;
    if (registerFn == NULL || unregisterFn == NULL || registerFn(0, Noted, NULL, &cookie) != 0) return 3;
    recording = 1;
    library = LoadLibraryW(L"quorvel.dll");
    recording = 0;
    fwprintf(stderr, L"loaded with the library:\n%ls", loaded);
    if (library == NULL) return 3;
    result = StartTransactions(library);
    if (result != 0) return result;
    clear = (ClearFn)(void*)GetProcAddress(library, "_ClearAllFaultsW");
    if (clear == NULL) return 3;
    clear(Remote);
    if (GetModuleHandleW(L"ws2_32.dll") == NULL) return 4;
    standIn = GetModuleHandleW(L"tqdp_host_end.dll");
    recording = 2;
    FreeLibrary(library);
    recording = 0;
    unregisterFn(cookie);
    fwprintf(stderr, L"unloaded with the library:\n%ls", unloaded);
    if (Holds(loaded, BoundAtFirstUse)) return 6;
    if (Holds(unloaded, KeptLoaded)) return 7;
    if (standIn == NULL || GetModuleHandleW(L"tqdp_host_end.dll") != standIn) return 5;
    return Count(standIn, "SimReferenceCount") == 2 ? 0 : 5;
}

int wmain(int argc, wchar_t** argv) {
    HMODULE library;
    int result;
    if (argc != 2 || (wcscmp(argv[1], L"exit") != 0 && wcscmp(argv[1], L"unload") != 0)) return 2;
    if (wcscmp(argv[1], L"unload") == 0) return LoadAskAndUnload();
    library = LoadLibraryW(L"quorvel.dll");
    if (library == NULL) return 3;
    result = StartTransactions(library);
    if (result != 0) return result;
    /* Both transactions hold their assemblies while the process ends. */
    return Count(GetModuleHandleW(L"tqdp_host_end.dll"), "SimReferenceCount") == 2 ? 0 : 4;
}
