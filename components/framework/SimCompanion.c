/* A DLL that a variant of the stand-in framework imports and keeps beside itself, so that a test
   can tell which copy of it the loader took: on attach it sets the environment variable that
   QV_MODULE_MARKER names to "1" in its process. Built with other markers, the same source gives
   the copies that tests plant where no module should be taken from. */
#include <windows.h>

#ifndef QV_MODULE_MARKER
#define QV_MODULE_MARKER L"QV_RAN_COMPANION_BESIDE"
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableW(QV_MODULE_MARKER, L"1");
    return TRUE;
}

#ifndef QV_MARKER_ONLY
/* The one export, which the framework variant imports. */
__declspec(dllexport) int __cdecl QvSimCompanion(void) { return 1; }
#endif
