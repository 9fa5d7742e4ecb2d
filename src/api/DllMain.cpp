// Entry point of quorvel.dll. It runs under the loader lock and does no work of its own: the
// process-wide objects are made at their first use, not at load. At the process detach it marks
// the library as detaching (and whether the process ends, by a non-null reserved argument), so
// that the process-wide objects, destroyed after it under the same lock, call nothing of another
// module (foundation/ProcessEnd.h). Thread attach and detach notifications are left on: the
// module has a thread-local storage directory, for which the system refuses to turn them off.
#include <windows.h>

#include "foundation/ProcessEnd.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        tq::pql::MarkDetaching(reserved != nullptr);
    }
    return TRUE;
}
