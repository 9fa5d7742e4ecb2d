// An exception of a subclass that only another module defines is caught by its base class
// here (the Windows build's own test: it loads a DLL of the test tree).
#include <cstdint>
#include <exception>
#include <string>

#include <gtest/gtest.h>

#include "Thrower.h"
#include "foundation/Exceptions.h"
#include "foundation/Win32.h"

namespace {

using tq::pql::exception::ErrorCodeFromException;
using tq::pql::exception::OutOfRange;

// A handler in the style of the library's local route: catch by the root class and ask.
std::int32_t CodeOfCall(void (*call)()) {
    try {
        call();
    } catch (const std::exception& e) {
        return ErrorCodeFromException(e);
    }
    return 0;
}

TEST(ExceptionsTest, SubclassOfAnotherModuleIsCaughtByItsBase) {
    HMODULE module = LoadLibraryW(L"qv_test_thrower.dll");
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    auto call = reinterpret_cast<thrower::ThrowFunction>(GetProcAddress(module, thrower::ExportName));
    ASSERT_NE(call, nullptr);

    EXPECT_EQ(CodeOfCall(call), thrower::ForeignCode);
    try {
        call();
        ADD_FAILURE() << "nothing thrown";
    } catch (const OutOfRange& e) {
        EXPECT_EQ(e.GetErrorCode(), thrower::ForeignCode);
        EXPECT_STREQ(e.what(), thrower::ForeignText);
        EXPECT_GT(e.GetLine(), 0);
        EXPECT_NE(std::string(e.GetFile()).find("Thrower.cpp"), std::string::npos);
    }
    FreeLibrary(module);
}

}  // namespace
