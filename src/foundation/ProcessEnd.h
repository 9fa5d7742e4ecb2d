// Whether the process is ending with this library still loaded.
//
// When a process exits without unloading the library, the modules it loaded at run time (the
// deployment framework among them) have already been detached, and their run-times torn down,
// by the time the library's process-wide objects are destroyed. Those objects then release
// nothing that belongs to another module: no calls into the framework, no WSACleanup, no
// FreeLibrary, no task memory handed back; the process is going away. Unloading the library
// with FreeLibrary is not an ending process: everything is released then, as always.
#pragma once

namespace tq::pql {

// Called by the library's entry point when it is detached because the process ends.
void MarkProcessEnding() noexcept;
bool ProcessEnding() noexcept;

}  // namespace tq::pql
