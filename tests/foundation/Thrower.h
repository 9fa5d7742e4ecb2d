// The one export of the qv_test_thrower DLL: it throws an exception of a subclass that only
// that DLL defines (derived from OutOfRange2), with the code and detail below.
#pragma once

#include <cstdint>

namespace thrower {

constexpr std::int32_t ForeignCode = 0x0BADC0DE;
constexpr const char* ForeignText = "Out of range: thrown by another module";

// extern "C" name of the export.
constexpr const char* ExportName = "ThrowForeignException";
using ThrowFunction = void (*)();

}  // namespace thrower
