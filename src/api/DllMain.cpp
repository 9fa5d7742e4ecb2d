// Entry point of quorvel.dll. It only turns off the per-thread attach and detach
// notifications; the process-wide objects are created by static initialisation.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
