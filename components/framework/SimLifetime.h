// The stand-in's own detach from the process, and the calls it is asked to serve after it.
//
// When a process exits, the modules are detached in the reverse order of their loading: this
// module, loaded at run time by the library, goes before the library. A user that still calls
// it from its own clean-up at that point calls into a module whose run-time is gone. The
// stand-in notes each such call as a line with the call's name in the file that the
// environment variable QUORVEL_SIM_AFTER_DETACH_LOG names (nothing when it is unset), so that a
// test can look after the process has ended. Only kernel functions are used for that.
#pragma once

namespace tq::sim {

void MarkDetached() noexcept;
// Notes the call when the module has been detached; does nothing otherwise.
void NoteCallAfterDetach(const char* call) noexcept;

}  // namespace tq::sim
