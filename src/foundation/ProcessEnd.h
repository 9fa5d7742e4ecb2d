// Whether the library is being detached from the process, and whether the process is ending.
//
// The library's entry point runs under the loader lock, and so do the destructors of its
// process-wide objects when the library is detached. Objects destroyed then call nothing of
// another module (no call into the framework, no WSACleanup, no FreeLibrary, no release of a
// foreign object): they give back only what the library owns itself, its own memory (C run-time
// blocks, and task-memory blocks through the allocator of ole32.dll, which the library imports
// at load time, so it is still loaded and initialised then), its critical sections and its
// thread-local slot. When the process ends with the library still loaded, even that is left: the
// modules loaded at run time have been detached already, and the process is going away.
#pragma once

namespace tq::pql {

// Called by the library's entry point at its process detach; `processEnds` when the detach is
// because the process ends (rather than FreeLibrary).
void MarkDetaching(bool processEnds) noexcept;
// The library is being detached (unloaded, or the process ends).
bool Detaching() noexcept;
// The process is ending with this library still loaded.
bool ProcessEnding() noexcept;

}  // namespace tq::pql
