// quorvel.dll as scanctl reaches it: loaded at run time, each export found by its name.
#pragma once

#include <string>

#include <windows.h>

#include "foundation/ModuleCalls.h"

namespace scanctl {

class Library {
public:
    // `path` empty: quorvel.dll beside scanctl.exe, else in ..\bin of its folder (the release
    // folder's layout). The library's own imports are searched for in its folder first.
    explicit Library(const std::string& path);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // "1.0.0" from the loaded library's version resource ("unknown" without one); loads it.
    std::string Version();
    // The full path of the loaded library; loads it.
    std::string LoadedPath();
    // "x86" or "x64", from the machine of the loaded library's image header; loads it.
    std::string Architecture();

    // The export of that name; throws ToolError when the library has none.
    template <class Function>
    Function Find(const char* name) {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(FindAddress(name)));
    }

private:
    void Load();
    FARPROC FindAddress(const char* name);

    std::string path_;
    tq::pql::UniqueModule module_;
};

}  // namespace scanctl
