// quorvel.dll loaded for the length of a test and unloaded after it, so that each test starts
// with the library's process-wide state fresh and its unload frees what the library held.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

namespace qv::test {

class LoadedLibrary {
public:
    LoadedLibrary() : module_(LoadLibraryW(L"quorvel.dll")) {}
    ~LoadedLibrary() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    HMODULE Module() const { return module_; }

    // The address of an export, or null.
    void* Find(const char* name) const { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }

    // The export as a function of the given type; fails the test when it is missing.
    template <class Function>
    Function Get(const char* name) const {
        void* address = Find(name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }

private:
    HMODULE module_;
};

}  // namespace qv::test
