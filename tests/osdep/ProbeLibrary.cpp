// A tiny DLL for the SharedLibrary tests: one export, and nothing else loads it.
extern "C" __declspec(dllexport) int QvOsdepProbe() { return 42; }
