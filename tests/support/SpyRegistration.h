// Internal to the test-support library: registration of the task-memory spy by main().
#pragma once

namespace qv::test {

// Registers the spy with the COM task allocator; false if the system refused it.
bool RegisterTaskMemorySpy();

}  // namespace qv::test
