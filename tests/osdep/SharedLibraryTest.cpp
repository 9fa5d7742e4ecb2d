// Path rules, the library-name rule and SharedLibrary's module references. The probe DLL
// (qv_osdep_probe.dll beside the test program) is loaded by nothing else, so
// GetModuleHandleW tells whether any reference to it is left.
#include <vector>

#include <gtest/gtest.h>

#include "TaskMemorySpy.h"
#include "TextHelpers.h"
#include "foundation/Exceptions.h"
#include "osdep/HostLookup.h"
#include "osdep/SharedDir.h"
#include "osdep/SharedLibrary.h"

using namespace tq::pql;
using namespace tq::pql::osdep;
using qv::test::Wide;

namespace {

// These tests cover the joining and classifying of paths, the completion of library names, and the
// way SharedLibrary objects load, share and release a module. Whether the probe DLL is mapped is
// state of the whole process, so a test that loads it must have dropped its references by its end,
// or later checks would see a stale module. The tests watch that state through ProbeIsLoaded and
// prove that a module is usable by calling its export. For the loader flags, a recording function
// is put into the module table in place of the system call.
const char16_t ProbeName[] = u"qv_osdep_probe";

// GetModuleHandleW adds no reference, so asking does not keep the DLL loaded.
bool ProbeIsLoaded() { return GetModuleHandleW(L"qv_osdep_probe.dll") != nullptr; }

int CallProbe(const SharedLibrary& library) {
    using Probe = int (*)();
    // With false as the second argument a missing symbol throws, so a null pointer is never called
    // here. The library must be loaded.
    return SymbolAs<Probe>(library.GetSymbol(StringBase<char>("QvOsdepProbe"), false))();
}

StringBase<wchar> ExeDirectory() {
    wchar_t path[MAX_PATH] = {};
    // The path is cut at its last backslash, so C:\t\a.exe gives C:\t without a trailing
    // separator. JoinPath adds one.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    return StringBase<wchar>(reinterpret_cast<const wchar*>(path));
}

// The flags of each load made through the module table; a loader that lacks the search flags
// refuses them as the system does.
std::vector<DWORD> loadFlags;
bool refuseSearchFlags = false;

HMODULE WINAPI RecordingLoad(const wchar_t* path, HANDLE reserved, DWORD flags) {
    // The flags are noted before the refusal, so a refused attempt appears in the list as well and
    // a retry shows up as a second entry.
    loadFlags.push_back(flags);
    // Flags of 0 and LOAD_WITH_ALTERED_SEARCH_PATH pass even in refusing mode, which lets a
    // fallback load succeed.
    if (refuseSearchFlags && (flags & (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(path, reserved, flags);
}

ModuleCalls Recording(bool refuse) {
    // Both globals are reset here, so a case sees the flags of its own loads alone. The table
    // entries not set below keep their defaults.
    loadFlags.clear();
    refuseSearchFlags = refuse;
    ModuleCalls calls;
    calls.loadLibraryEx = &RecordingLoad;
    return calls;
}

}  // namespace

TEST(PathTest, JoinPath) {
    struct Row {
        const char* dir;
        const char* name;
        const char* joined;
    };
    // An absolute name replaces the directory, and an empty directory adds no separator. "\x" and
    // "C:x" do not count as absolute and are appended: the first gives two backslashes in a row,
    // as the directory's end is looked at but not the name's start. An empty name leaves the
    // directory with a trailing backslash.
    const Row rows[] = {
        {"", "x", "x"},
        {"C:\\a", "\\\\srv\\s", "\\\\srv\\s"},
        {"C:\\a", "", "C:\\a\\"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"C:\\a", "b\\c", "C:\\a\\b\\c"},
        {"C:\\a", "D:\\b", "D:\\b"},
        {"C:\\a", "\\x", "C:\\a\\\\x"},
        {"rel", "C:x", "rel\\C:x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.dir) + " + " + row.name);
        EXPECT_EQ(JoinPath(StringBase<char>(row.dir), StringBase<char>(row.name)), StringBase<char>(row.joined));
        EXPECT_EQ(JoinPath(StringBase<wchar>(row.dir), StringBase<wchar>(row.name)), StringBase<wchar>(row.joined));
    }
}

TEST(PathTest, IsAbsolutePath) {
    // Two forms are absolute: two leading backslashes, or one or two letters followed by a colon
    // and a backslash. So "AB:\x" passes, while "ABC:\x" has too many letters, "1:\x" has a digit,
    // and "C:" and "C:x" lack the backslash.
    const std::pair<const char*, bool> rows[] = {
        {"", false},      {"C:x", false},   {"\\x", false},     {"\\\\x", true},   {"\\", false},
        {"C:\\x", true},  {"AB:\\x", true}, {"ABC:\\x", false}, {"/x", false},     {"x\\y", false},
        {"1:\\x", false}, {"C:", false},    {"c:\\", true},     {"C/:\\x", false},
    };
    for (const auto& [text, absolute] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IsAbsolutePath(StringBase<char>(text)), absolute);
        EXPECT_EQ(IsAbsolutePath(StringBase<wchar>(text)), absolute);
    }
}

TEST(PathTest, GetFileName) {
    // The name is what follows the last backslash. Without one the whole text is returned, even
    // "C:name", except that a bare drive of one or two letters such as "C:" or "AB:" has no file
    // name. "ABC:" is too long for a drive and stays a name.
    const std::pair<const char*, const char*> rows[] = {
        {"C:", ""},    {"AB:", ""},      {"ABC:", "ABC:"}, {"C:\\dir\\file.txt", "file.txt"},
        {"dir\\", ""}, {"name", "name"}, {"", ""},         {"C:name", "C:name"},
    };
    for (const auto& [path, file] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetFileName(StringBase<wchar>(path)), StringBase<wchar>(file));
    }
}

TEST(SharedLibraryTest, LibraryNameRule) {
    // The extension is added when the file name part is not empty and holds no dot. The dot in the
    // folder of C:\a.b\mod does not count, so .dll is added, while "mod.x" stays as it is. "dir\",
    // "C:" and the empty text have no file name and stay unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"tqdp_host_end", "tqdp_host_end.dll"},
        {"C:\\a.b\\mod", "C:\\a.b\\mod.dll"},
        {"iphlpapi.dll", "iphlpapi.dll"},
        {"mod.x", "mod.x"},
        {"dir\\", "dir\\"},
        {"", ""},
        {"C:", "C:"},
    };
    for (const auto& [name, library] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SharedLibrary::LibraryName(StringBase<wchar>(name)), StringBase<wchar>(library));
    }
}

TEST(SharedLibraryTest, LoadsAndFindsSymbols) {
    // A reference left over from an earlier test would make the final check meaningless, so the
    // test stops if the probe is already loaded.
    ASSERT_FALSE(ProbeIsLoaded());
    {
        SharedLibrary library(Wide(ProbeName));
        ASSERT_TRUE(library.IsLoaded());
        EXPECT_EQ(library.Path(), Wide(u"qv_osdep_probe.dll"));
        EXPECT_EQ(CallProbe(library), 42);
        // Wide and narrow names must find the same address. The flag decides about a missing
        // export: true returns null, false throws.
        EXPECT_EQ(library.GetSymbol(Wide(u"QvOsdepProbe"), false),
                  library.GetSymbol(StringBase<char>("QvOsdepProbe"), true));
        EXPECT_EQ(library.GetSymbol(StringBase<char>("NoSuchExport"), true), nullptr);
        try {
            library.GetSymbol(StringBase<char>("NoSuchExport"), false);
            FAIL() << "an unknown export must throw";
        } catch (const WinError& e) {
            EXPECT_EQ(e.GetOSErrorCode(), ERROR_PROC_NOT_FOUND);
        }
    }
    EXPECT_FALSE(ProbeIsLoaded());
}

TEST(SharedLibraryTest, UnloadedObjectHasNoSymbols) {
    const SharedLibrary empty;
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.GetSymbol(StringBase<char>("QvOsdepProbe"), true), nullptr);
    try {
        empty.GetSymbol(StringBase<char>("QvOsdepProbe"), false);
        FAIL() << "an unloaded object must throw";
    } catch (const WinError& e) {
        // An unloaded object reports its own number and message, so this case can be told from
        // ERROR_PROC_NOT_FOUND, which a loaded module gives for an unknown export.
        EXPECT_EQ(e.GetOSErrorCode(), 9999);
        EXPECT_STREQ(e.what(), "library not loaded");
        EXPECT_NE(std::string(e.GetFile()).find("SharedLibrary"), std::string::npos);
    }
    // A failed load in the constructor does not throw. The caller has to ask IsLoaded, and the
    // completed name stays available for a message.
    const SharedLibrary missing(Wide(u"qv_no_such_module"));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.Path(), Wide(u"qv_no_such_module.dll"));
}

TEST(SharedLibraryTest, LoadByNameOnlyOnce) {
    SharedLibrary library;
    library.Load(Wide(ProbeName));
    ASSERT_TRUE(library.IsLoaded());
    const HMODULE handle = library.Handle();
    // The second Load must throw before it changes anything, so the path and the handle are
    // compared with their earlier values.
    EXPECT_THROW(library.Load(Wide(u"other")), exception::InvalidOperation);
    EXPECT_EQ(library.Path(), Wide(u"qv_osdep_probe.dll"));
    EXPECT_EQ(library.Handle(), handle);

    SharedLibrary failed;
    failed.Load(Wide(u"qv_no_such_module"));
    EXPECT_THROW(failed.Load(Wide(ProbeName)), exception::InvalidOperation)
        << "the path is set even when loading failed";
}

TEST(SharedLibraryTest, EachCopyOwnsItsReference) {
    SharedLibrary target;
    {
        SharedLibrary source(Wide(ProbeName));
        target = source;
        EXPECT_TRUE(source.IsLoaded());
        EXPECT_TRUE(target.IsLoaded());
        EXPECT_EQ(target.Handle(), source.Handle());
        // Three objects now refer to the probe. The end of the block releases two, the target's
        // reference keeps the module mapped, and Unload below drops the last one.
        const SharedLibrary copy(source);
        EXPECT_TRUE(copy.IsLoaded());
    }
    ASSERT_TRUE(ProbeIsLoaded()) << "destroying the source must not unload the target's module";
    EXPECT_EQ(CallProbe(target), 42);
    target.Unload();
    EXPECT_FALSE(target.IsLoaded());
    EXPECT_FALSE(ProbeIsLoaded());
}

TEST(SharedLibraryTest, AssignmentReleasesThePreviousModule) {
    SharedLibrary library(Wide(ProbeName));
    ASSERT_TRUE(ProbeIsLoaded());
    // Assigning an unloaded object has to release the module held so far; just overwriting the
    // handle would leave the probe mapped.
    library = SharedLibrary();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(ProbeIsLoaded());

    SharedLibrary unloadedCopySource(Wide(u"qv_no_such_module"));
    const SharedLibrary copy(unloadedCopySource);
    EXPECT_FALSE(copy.IsLoaded());
}

TEST(SharedLibraryTest, KeepsTheModuleWhenToldTo) {
    { SharedLibrary kept(Wide(ProbeName), false); }
    ASSERT_TRUE(ProbeIsLoaded());
    // The object was told not to unload, so its reference outlives it. It is released by hand
    // here, or the probe would stay loaded for the tests that follow.
    FreeLibrary(GetModuleHandleW(L"qv_osdep_probe.dll"));
    EXPECT_FALSE(ProbeIsLoaded());
}

TEST(SharedLibraryTest, AlteredSearchPathLoadsAFullPath) {
    // The joined path has no extension, so the name rule must also complete full paths. The last
    // argument asks for the altered search path.
    const SharedLibrary library(JoinPath(ExeDirectory(), Wide(ProbeName)), true, true);
    ASSERT_TRUE(library.IsLoaded());
    EXPECT_EQ(CallProbe(library), 42);
}

// The resolver binding is a process-wide object, made at its first use and kept: it is made
// before the tests, so that the first test to use it is not charged with its blocks.
class ResolverBindingFirst : public testing::Environment {
public:
    void SetUp() override { static_cast<void>(GetResolverBinding()); }
};
// Registration happens while globals are initialized, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so the pointer must not be deleted here.
testing::Environment* const resolverBindingFirst = testing::AddGlobalTestEnvironment(new ResolverBindingFirst);

TEST(SharedLibraryTest, SystemLibrariesComeFromTheSystemDirectoryOnly) {
    wchar_t systemDir[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(systemDir, MAX_PATH), 0u);
    const StringBase<wchar> expected =
        JoinPath(StringBase<wchar>(reinterpret_cast<const wchar*>(systemDir)), Wide(u"ws2_32.dll"));
    EXPECT_EQ(SystemLibraryPath("ws2_32.dll"), expected);

    const ResolverBinding& binding = GetResolverBinding();
    EXPECT_EQ(binding.library.Path(), expected);
    EXPECT_TRUE(binding.library.IsLoaded());
    // The function pointers are valid only while the module stays loaded, which is why the binding
    // holds the library next to them.
    EXPECT_NE(binding.getaddrinfo, nullptr);
    EXPECT_NE(binding.freeaddrinfo, nullptr);
    EXPECT_NE(binding.startup, nullptr);
    EXPECT_NE(binding.cleanup, nullptr);
    EXPECT_NE(binding.gethostname, nullptr);

    // A module planted beside the program is found by its bare name, never by the system path.
    EXPECT_FALSE(SharedLibrary(SystemLibraryPath("qv_osdep_probe.dll")).IsLoaded());
    EXPECT_TRUE(SharedLibrary(Wide(ProbeName)).IsLoaded());
}

TEST(SharedLibraryTest, FailedCopyAssignmentChangesNothing) {
    SharedLibrary target(Wide(ProbeName));
    // The source is a different, loaded module, so a half-done assignment would show as a changed
    // path or as a probe that cannot be called.
    const SharedLibrary source(Wide(u"kernel32"));
    {
        // The first allocation is made to fail. The block ends before the checks below, because
        // building their expected strings needs memory again.
        qv::test::ScopedAllocationFailure fail(0);
        EXPECT_THROW(target = source, std::bad_alloc);
    }
    EXPECT_EQ(target.Path(), Wide(u"qv_osdep_probe.dll"));
    EXPECT_EQ(CallProbe(target), 42);
}

// A full path is loaded with its imports searched for in its own folder and the system folder
// only; where the loader refuses those flags, with the altered search path, and only then.
TEST(SharedLibraryTest, FullPathsTakeTheirImportsFromTheirOwnFolderOnly) {
    constexpr DWORD Search = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    const StringBase<wchar> probe = JoinPath(ExeDirectory(), Wide(ProbeName));
    struct Case {
        const char* what;
        StringBase<wchar> name;
        bool altered;  // alteredSearchPath
        bool refuse;   // the loader lacks the search flags
        std::vector<DWORD> flags;
        bool loaded;
    };
    // Refused search flags lead to a second try, hence two entries in the third case. A missing
    // file gives another error and must not be retried, so its list has one. A bare name does not
    // get the search flags: it is loaded with 0, or with the altered search path if that was asked
    // for.
    const Case cases[] = {
        {"full path", probe, false, false, {Search}, true},
        {"full path, altered search path asked for", probe, true, false, {Search}, true},
        {"full path, loader without the flags", probe, false, true, {Search, LOAD_WITH_ALTERED_SEARCH_PATH}, true},
        {"missing file", JoinPath(ExeDirectory(), Wide(u"qv_no_such_module")), false, false, {Search}, false},
        {"bare name", Wide(ProbeName), false, true, {0}, true},
        {"bare name, altered search path", Wide(ProbeName), true, true, {LOAD_WITH_ALTERED_SEARCH_PATH}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The replaced table must outlive the library object, so it is declared outside the inner
        // block.
        const ScopedModuleCalls recording(Recording(c.refuse));
        {
            const SharedLibrary library(c.name, true, c.altered);
            EXPECT_EQ(library.IsLoaded(), c.loaded);
            EXPECT_EQ(loadFlags, c.flags);
        }
        // The library is gone at this point. A module left mapped would let the next case succeed
        // without a real load.
        EXPECT_FALSE(ProbeIsLoaded());
    }
}

TEST(SharedLibraryTest, ModuleFolderIsTheFolderOfTheCodesModule) {
    // The address of any function in the test program identifies its module, so the folder must
    // equal the one derived from the program's path.
    EXPECT_EQ(ModuleFolderOf(reinterpret_cast<const void*>(&ExeDirectory)), ExeDirectory());
    // An address outside every module yields an empty string, not an exception.
    const std::vector<int> heap(16);
    EXPECT_TRUE(ModuleFolderOf(heap.data()).IsEmpty()) << "heap memory belongs to no module";
}
