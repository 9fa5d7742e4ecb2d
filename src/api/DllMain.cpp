// Entry point of quorvel.dll. It turns off the per-thread attach and detach notifications, and
// at a detach because the process ends (a non-null reserved argument) it marks the process as
// ending, so that the process-wide objects, destroyed after it, leave other modules alone. The
// process-wide objects are created by static initialisation.
#include <windows.h>

#include "foundation/ProcessEnd.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        tq::pql::MarkProcessEnding();
    }
    return TRUE;
}
