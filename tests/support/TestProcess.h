// Internal to the test-support libraries: the steps of main() (TestMain.cpp) that differ between
// the Windows build (TestProcess.cpp here) and the native build (tests/native/support/).
#pragma once

namespace qv::test {

// Readies the process before any test runs. Answers false when the tests are not to run in this
// process; main() then returns `exitCode`.
bool PrepareTestProcess(int& exitCode);

// After each test: every allocation, of each allocator the build can fail, succeeds again.
void StopAllAllocationFailures();

}  // namespace qv::test
