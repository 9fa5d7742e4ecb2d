// RegKey, GetMachineName and GetTQSharedDir on the real registry of the test prefix. The prefix
// is 64-bit, so the 32-bit view (this process's default view) and the 64-bit view differ.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "RegistrySandbox.h"
#include "TaskMemorySpy.h"
#include "TempDirectory.h"
#include "TextHelpers.h"
#include "TraceFile.h"
#include "foundation/Exceptions.h"
#include "osdep/MachineName.h"
#include "osdep/RegKey.h"
#include "osdep/SharedDir.h"
#include "osdep/Trace.h"

using namespace tq::pql;
using namespace tq::pql::osdep;
using qv::test::Wide;

namespace {

// These tests check registry reads through RegKey, and the machine name and shared directory
// lookups built on registry values, against the live registry. A test writes its values with a
// RegistrySandbox, reads them back through the library, and leaves the cleanup to the end of the
// sandbox's scope. That scope matters: the tests of a missing machine name and of the Program
// Files fallback need the keys of earlier tests to be gone. The RegKey tests share the helpers
// Query and FailureNumber, while the directory tests call GetTQSharedDir and compare whole paths.
// The final test works on path text alone and needs no registry values.
constexpr REGSAM View32 = KEY_WOW64_32KEY;
constexpr REGSAM View64 = KEY_WOW64_64KEY;

// The key path is given without Software\Corvane, the same relative form the sandbox takes, so one
// path serves for writing and for reading. The RegKey is a temporary that ends with the return
// statement.
StringBase<wchar> Query(RegRoot root, const char16_t* subKey, const char16_t* name) {
    return RegKey(root, Wide(subKey)).QueryString(Wide(name));
}

// The WinError number of a failing RegKey open or query.
std::int32_t FailureNumber(RegRoot root, const char16_t* subKey, const char16_t* name) {
    try {
        Query(root, subKey, name);
    } catch (const WinError& e) {
        // Only a WinError is turned into a number. An exception of an unrelated class goes on to
        // the calling test and fails it there.
        return e.GetOSErrorCode();
    }
    // Zero stands for a query that threw nothing, so a test that expects a failure can compare
    // with a nonzero number.
    return 0;
}

}  // namespace

TEST(RegKeyTest, SelectorsChooseRootAndViewBit) {
    struct Row {
        std::uint32_t selector;
        HKEY root;
        REGSAM mask;
    };
    // Selectors 4 and 5 name the same root as 1 but add one view bit to the common mask: 0x20009
    // with 0x200 (KEY_WOW64_32KEY) gives 0x20209, and with 0x100 (KEY_WOW64_64KEY) gives 0x20109.
    // Selector 6 is past the known ones and has to yield a null root with the plain mask.
    const Row rows[] = {
        {0, HKEY_CURRENT_USER, 0x20009}, {1, HKEY_LOCAL_MACHINE, 0x20009}, {2, HKEY_CLASSES_ROOT, 0x20009},
        {3, HKEY_USERS, 0x20009},        {4, HKEY_LOCAL_MACHINE, 0x20209}, {5, HKEY_LOCAL_MACHINE, 0x20109},
        {6, nullptr, 0x20009},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        // The selectors are cast from plain numbers, so the mapping is held by number, and the row
        // for 6 can be written although it has no root.
        EXPECT_EQ(RegKey::RootKey(static_cast<RegRoot>(row.selector)), row.root);
        EXPECT_EQ(RegKey::AccessMask(static_cast<RegRoot>(row.selector)), row.mask);
    }
}

TEST(RegKeyTest, ViewSelectorsOpenTheirOwnView) {
    qv::test::RegistrySandbox registry;
    // The same key path is written in both views with a different value name in each. A read that
    // lands in the wrong view then fails instead of returning a believable text.
    registry.SetString(View32, L"QvOsdepTest\\Views", L"Only32", L"thirty-two");
    registry.SetString(View64, L"QvOsdepTest\\Views", L"Only64", L"sixty-four");

    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Views", u"Only32"), Wide(u"thirty-two"));
#if defined(_WIN64)
    // The process's own view is the 64-bit one here; the library's reads name the 32-bit view.
    EXPECT_EQ(Query(LocalMachine, u"QvOsdepTest\\Views", u"Only64"), Wide(u"sixty-four"));
    EXPECT_EQ(Query(LocalMachineOfI686, u"QvOsdepTest\\Views", u"Only32"), Wide(u"thirty-two"));
#else
    EXPECT_EQ(Query(LocalMachine, u"QvOsdepTest\\Views", u"Only32"), Wide(u"thirty-two"));
#endif
    EXPECT_EQ(Query(LocalMachine64, u"QvOsdepTest\\Views", u"Only64"), Wide(u"sixty-four"));
    // The key exists in both views, so error 2 here comes from the missing value and shows that
    // the two views are not mixed.
    EXPECT_EQ(FailureNumber(LocalMachine64, u"QvOsdepTest\\Views", u"Only32"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FailureNumber(LocalMachine32, u"QvOsdepTest\\Views", u"Only64"), ERROR_FILE_NOT_FOUND);
}

TEST(RegKeyTest, StringValuesComeBackAsStored) {
    qv::test::RegistrySandbox registry;
    registry.SetString(View32, L"QvOsdepTest\\Values", L"Expand", L"%SystemRoot%\\x", REG_EXPAND_SZ);
    registry.SetString(View32, L"QvOsdepTest\\Values", L"Empty", L"");
    // The length 5 is needed: without it the wstring constructor would stop at the inner null and
    // store just "ab". The query is expected to end at that null, so "cd" does not come back.
    registry.SetString(View32, L"QvOsdepTest\\Values", L"Inner", std::wstring(L"ab\0cd", 5));

    // A REG_EXPAND_SZ value is accepted as a string, and its %SystemRoot% is returned as text, not
    // expanded.
    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Values", u"Expand"), Wide(u"%SystemRoot%\\x"));
    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Values", u"Empty"), Wide(u""));
    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Values", u"Inner"), Wide(u"ab"));
}

TEST(RegKeyTest, UnterminatedAndOddSizedStringsStayInsideTheirData) {
    qv::test::RegistrySandbox registry;
    HKEY key = nullptr;
    // The seed value makes the sandbox create the key. The raw values below bypass the sandbox,
    // and they disappear because a key it created is deleted with its contents.
    registry.SetString(View32, L"QvOsdepTest\\Raw", L"Seed", L"x");
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Corvane\\QvOsdepTest\\Raw", 0, KEY_SET_VALUE | View32, &key),
        ERROR_SUCCESS);
    const wchar_t text[] = L"abc";
    // Six bytes are the three characters of "abc" without a terminator, so the reader has to end
    // the text by the stored size. Five bytes hold two whole characters and half of the third, and
    // the half is dropped, which leaves "ab".
    RegSetValueExW(key, L"NoTerminator", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 6);
    RegSetValueExW(key, L"OddSize", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 5);
    RegCloseKey(key);

    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Raw", u"NoTerminator"), Wide(u"abc"));
    EXPECT_EQ(Query(LocalMachine32, u"QvOsdepTest\\Raw", u"OddSize"), Wide(u"ab"));
}

TEST(RegKeyTest, FailuresThrowTheRightClass) {
    qv::test::RegistrySandbox registry;
    registry.SetDword(View32, L"QvOsdepTest\\Values", L"Number", 5);

    // The value exists but is a DWORD, so the system call itself has no error to report. That is
    // why the class differs from the WinError of a missing value.
    EXPECT_THROW(Query(LocalMachine32, u"QvOsdepTest\\Values", u"Number"), exception::InvalidOperation);
    try {
        Query(LocalMachine32, u"QvOsdepTest\\Values", u"Missing");
        FAIL() << "a missing value must throw";
    } catch (const WinError& e) {
        // The exception carries two numbers: 2 is the system's ERROR_FILE_NOT_FOUND, and 7 is the
        // error code the library keeps beside it. The file name must point to the RegKey source.
        EXPECT_EQ(e.GetOSErrorCode(), 2);
        EXPECT_EQ(e.GetErrorCode(), 7);
        EXPECT_NE(std::string(e.GetFile()).find("RegKey"), std::string::npos);
    }
    EXPECT_EQ(FailureNumber(LocalMachine32, u"QvOsdepTest\\NoSuchKey", u"x"), ERROR_FILE_NOT_FOUND);
    // Selector 6 has no root key, so the open has to fail although the value exists in the 32-bit
    // view. Which system error results is left open; it just must not be 0.
    EXPECT_NE(FailureNumber(static_cast<RegRoot>(6), u"QvOsdepTest\\Values", u"Number"), 0);
}

TEST(MachineNameTest, ReadsTheSorvanKeyOfTheDefaultView) {
    StringBase<wchar> name = Wide(u"unchanged");
    // This needs a registry without a Sorvan key in the 32-bit view, so it has to run before the
    // sandbox below writes one.
    EXPECT_FALSE(GetMachineName(name)) << "no Sorvan key in a fresh prefix";
    {
        qv::test::RegistrySandbox registry;
        registry.SetString(View32, L"Sorvan", L"Other", L"x");
        EXPECT_FALSE(GetMachineName(name)) << "key without the value";
        // The same value goes through its states in turn: absent, numeric, text and empty text.
        // The first two give false, the last two true.
        registry.SetDword(View32, L"Sorvan", L"MachineName", 1);
        EXPECT_FALSE(GetMachineName(name)) << "value that is not a string";
        registry.SetString(View32, L"Sorvan", L"MachineName", L"Cell-7");
        ASSERT_TRUE(GetMachineName(name));
        EXPECT_EQ(name, Wide(u"Cell-7"));
        // An empty string is still a stored name, so the call succeeds and overwrites "Cell-7"
        // with an empty text.
        registry.SetString(View32, L"Sorvan", L"MachineName", L"");
        ASSERT_TRUE(GetMachineName(name));
        EXPECT_EQ(name, Wide(u""));
    }
    // The block above has ended and its sandbox has removed the 32-bit key. If that key were still
    // there, the lookup below could succeed without touching the 64-bit view.
    qv::test::RegistrySandbox registry;
    registry.SetString(View64, L"Sorvan", L"MachineName", L"Other-View");
    EXPECT_FALSE(GetMachineName(name)) << "the 64-bit view is not the default view of this process";
}

TEST(SharedDirTest, SharedDirValueIsReturnedUnchanged) {
    const char16_t* values[] = {u"E:\\Maker\\Shared", u"E:\\Maker\\Shared\\", u"%ProgramFiles%\\Shared"};
    for (const char16_t* value : values) {
        qv::test::RegistrySandbox registry;
        registry.SetString(View32, L"Common\\Installer", L"TQSHAREDDIR", reinterpret_cast<const wchar_t*>(value),
                           REG_EXPAND_SZ);
        // TQDIR is set as well to show the precedence: while TQSHAREDDIR is usable, TQDIR has no
        // influence. The expected text equals the stored one, with its trailing backslash and its
        // unexpanded %ProgramFiles%.
        registry.SetString(View32, L"Common\\Installer", L"TQDIR", L"D:\\Ignored");
        EXPECT_EQ(GetTQSharedDir(), Wide(value));
    }
}

TEST(SharedDirTest, MakerDirGetsSharedAppended) {
    struct Row {
        const wchar_t* tqDir;
        const char16_t* expected;
    };
    // Both spellings must give one separator before Shared: the backslash is added to "D:\Corvane"
    // and not doubled after "D:\Corvane\".
    const Row rows[] = {{L"D:\\Corvane", u"D:\\Corvane\\Shared"}, {L"D:\\Corvane\\", u"D:\\Corvane\\Shared"}};
    for (const Row& row : rows) {
        qv::test::RegistrySandbox registry;
        registry.SetString(View32, L"Common\\Installer", L"TQDIR", row.tqDir);
        EXPECT_EQ(GetTQSharedDir(), Wide(row.expected));
        // The first check ran with TQSHAREDDIR absent. Now it is present with the wrong type, and
        // the result must stay the same.
        registry.SetDword(View32, L"Common\\Installer", L"TQSHAREDDIR", 3);
        EXPECT_EQ(GetTQSharedDir(), Wide(row.expected)) << "a numeric TQSHAREDDIR falls through";
    }
}

TEST(SharedDirTest, FallsBackToProgramFiles) {
    char folder[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder), 0);
    const StringBase<wchar> expected = StringBase<wchar>(StringBase<char>(folder)) + Wide(u"\\Corvane\\Shared");

    // The first call runs before the sandbox exists, so neither value is set. The second, below,
    // has values that must not count, and both must end at the same folder.
    EXPECT_EQ(GetTQSharedDir(), expected);
    qv::test::RegistrySandbox registry;
    registry.SetString(View64, L"Common\\Installer", L"TQSHAREDDIR", L"X:\\Only64");
    registry.SetDword(View32, L"Common\\Installer", L"TQDIR", 1);
    EXPECT_EQ(GetTQSharedDir(), expected) << "64-bit view and numeric TQDIR are not sources";
}

TEST(SharedDirTest, MemoryExhaustionIsNoMissingDirectory) {
    qv::test::RegistrySandbox registry;
    registry.SetString(View32, L"Common\\Installer", L"TQDIR", L"D:\\Corvane");
    // The failure moves to a later allocation with each pass, from the first to the sixth.
    // Treating it as an unusable source would lead to a fallback path instead of an exception. The
    // bound relies on the lookup making at least six allocations for this value.
    for (std::uint32_t skip = 0; skip < 6; ++skip) {
        SCOPED_TRACE(skip);
        qv::test::ScopedAllocationFailure fail(skip);
        EXPECT_THROW(GetTQSharedDir(), std::bad_alloc) << "std::bad_alloc passes through every step";
    }
}

// A value that names a folder on another machine, a device path or a way out of the folder it
// names is not used, nor a value of another type than a string: each is traced with its reason,
// and the lookup goes on with the next source.
TEST(SharedDirTest, RefusedValuesAreTracedAndSkipped) {
    char programFiles[MAX_PATH] = {};
    ASSERT_GE(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles), 0);
    const StringBase<wchar> fallback = StringBase<wchar>(StringBase<char>(programFiles)) + Wide(u"\\Corvane\\Shared");
    qv::test::TempDirectory folder;
    const std::string path = folder.File("trace.txt");
    ASSERT_TRUE(trace::Start(std::wstring(path.begin(), path.end()).c_str(), 2));
    struct Row {
        const wchar_t* value;
        const char* traced;  // what the trace line says of it
    };
    // The trace quotes a value with its backslashes doubled, so \\server\share\Shared appears
    // there with four backslashes in front and two at each later place. The other rows check just
    // the reason.
    const Row rows[] = {
        {L"\\\\server\\share\\Shared", "\"\\\\\\\\server\\\\share\\\\Shared\" is a UNC path"},
        {L"\\\\?\\C:\\Shared", "is a device path"},
        {L"\\\\.\\C:\\Shared", "is a device path"},
        {L"\\??\\C:\\Shared", "is a device path"},
        {L"C:\\Maker\\..\\Elsewhere", "holds a \"..\" component"},
        {L"C:\\Maker/../Elsewhere", "holds a \"..\" component"},
        {L"C:\\Maker\\..", "holds a \"..\" component"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.traced));
        {
            qv::test::RegistrySandbox registry;
            registry.SetString(View32, L"Common\\Installer", L"TQSHAREDDIR", row.value);
            registry.SetString(View32, L"Common\\Installer", L"TQDIR", L"D:\\Corvane");
            // TQDIR is acceptable in this first lookup and leaves no trace line. In the second
            // lookup it takes the refused value, so nothing but the Program Files folder remains.
            EXPECT_EQ(GetTQSharedDir(), Wide(u"D:\\Corvane\\Shared"));
            registry.SetString(View32, L"Common\\Installer", L"TQDIR", row.value);
            registry.SetDword(View32, L"Common\\Installer", L"TQSHAREDDIR", 3);
            EXPECT_EQ(GetTQSharedDir(), fallback);
        }
    }
    trace::Stop();
    const qv::test::Trace lines = qv::test::ReadTrace(path);
    // After the line that starts the trace, per row: the refused TQSHAREDDIR; then the numeric
    // TQSHAREDDIR and the refused TQDIR.
    std::vector<std::string> texts;
    for (const qv::test::TraceLine& line : lines.lines) texts.push_back(line.text);
    // These are ASSERTs because the code below indexes the vector. Once the starting line is
    // erased, the lines of row i begin at index 3 * i.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind("trace on:", 0), 0u) << texts[0];
    texts.erase(texts.begin());
    // Seven rows with three lines each make 21. A missing or extra line would shift the later
    // groups, so the test stops here.
    ASSERT_EQ(texts.size(), 3 * std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string(rows[i].traced));
        const std::string shared =
            "  ~ the shared directory's registry value TQSHAREDDIR of "
            "HKLM\\Software\\Corvane\\Common\\Installer (32-bit view) ";
        const std::string dir =
            "  ~ the shared directory's registry value TQDIR of "
            "HKLM\\Software\\Corvane\\Common\\Installer (32-bit view) ";
        const std::string tail = ": ignored, the next source follows";
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test for a prefix. The value's own text stands between the prefix and the reason, so
        // the reason is searched for separately.
        EXPECT_EQ(texts[3 * i].rfind(shared, 0), 0u) << texts[3 * i];
        EXPECT_NE(texts[3 * i].find(std::string(rows[i].traced) + tail), std::string::npos) << texts[3 * i];
        EXPECT_EQ(texts[3 * i + 1], shared + "is not of a string type (REG_SZ, REG_EXPAND_SZ)" + tail);
        EXPECT_EQ(texts[3 * i + 2].rfind(dir, 0), 0u) << texts[3 * i + 2];
        EXPECT_NE(texts[3 * i + 2].find(std::string(rows[i].traced) + tail), std::string::npos);
    }
}

TEST(PathTest, DirectoriesThatModulesMayNotComeFrom) {
    // Two dots count only as a whole component: "Maker..", "..Shared" and "..." pass, while ".."
    // alone, in front, in the middle or at the end is refused. Forward slashes separate components
    // too. \\?\UNC\srv\s also starts with two backslashes, but the device path reason must win
    // over the UNC one.
    const std::pair<const char*, const char*> rows[] = {
        {"C:\\Maker\\Shared", nullptr},
        {"C:\\Maker..\\..Shared\\...\\.", nullptr},
        {"C:\\.hidden\\a.b", nullptr},
        {"\\\\srv\\s", "is a UNC path"},
        {"\\\\?\\UNC\\srv\\s", "is a device path"},
        {"\\\\.\\pipe\\x", "is a device path"},
        {"\\??\\C:\\x", "is a device path"},
        {"..", "holds a \"..\" component"},
        {"..\\x", "holds a \"..\" component"},
        {"C:\\a\\..\\b", "holds a \"..\" component"},
        {"C:/a/..", "holds a \"..\" component"},
    };
    for (const auto& [dir, reason] : rows) {
        SCOPED_TRACE(dir);
        const char* got = RefusedDirectoryReason(StringBase<wchar>(dir));
        // A null reason means the directory is accepted. It is replaced by a word because
        // std::string cannot be built from null, and comparing the bare pointers would compare
        // addresses instead of text.
        EXPECT_EQ(got == nullptr ? std::string("accepted") : std::string(got),
                  reason == nullptr ? std::string("accepted") : std::string(reason));
    }
}
