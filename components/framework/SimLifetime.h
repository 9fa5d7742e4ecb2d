// The stand-in's own detach from the process, and the calls it is asked to serve when no module
// should call it.
//
// When a process exits, the modules are detached in the reverse order of their loading: this
// module, loaded at run time by the library, goes before the library. A user that still calls
// it from its own clean-up at that point calls into a module whose run-time is gone. And a user
// that calls it from its own entry point (or a static constructor or destructor) calls it under
// the loader lock, where nothing may call into another module. The stand-in notes each such
// call as a line in the file that the environment variable QUORVEL_SIM_AFTER_DETACH_LOG names
// (nothing when it is unset): the call's name after the detach, the call's name followed by
// " under the loader lock" for the other kind; so that a test can look after the process has
// ended. Only kernel functions are used for that.
#pragma once

namespace tq::sim {

void MarkDetached() noexcept;
// Notes the call when the module has been detached, or when the calling thread holds the
// loader lock; does nothing otherwise.
void NoteUnsafeCall(const char* call) noexcept;

}  // namespace tq::sim
