// quorvel.dll as scanctl reaches it: loaded at run time, each export found by its name.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <windows.h>

#include "quorvel.h"

namespace scanctl {

// An export of the library: its name with the type of its declaration in quorvel.h (calling
// convention included), so that the two cannot disagree.
template <class Function>
struct Export {
    const char* name;
};

// The export that quorvel.h declares as `function`.
#define SCANCTL_EXPORT(function) (::scanctl::Export<decltype(&function)>{#function})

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

    // The export, typed as the header declares it; throws ToolError when the library has none.
    template <class Function>
    Function Find(Export<Function> function) {
        return reinterpret_cast<Function>(reinterpret_cast<void*>(FindAddress(function.name)));
    }

private:
    void Load();
    FARPROC FindAddress(const char* name);

    struct FreeModule {
        void operator()(HMODULE module) const { FreeLibrary(module); }
    };

    std::string path_;
    std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module_;
};

}  // namespace scanctl
