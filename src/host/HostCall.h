// The trace of the host library's own calls (osdep/Trace.h, the library's setting): an entry
// line "> host.Name(...)" and an exit line "< host.Name -> status [N us]" around the lines of the
// framework calls it makes, as the exports of quorvel.dll are traced.
//
// The library in the same process numbers its export calls from 1 with a counter of its own;
// the host library's calls take numbers from HostCallBase + 1 up, so that the two counters never
// give one number to two calls and each line says whose call it is in.
#pragma once

#include <cstdint>

#include "foundation/Noncopyable.h"
#include "osdep/Trace.h"
#include "transport/Status.h"

namespace tq::quorvel::host {

namespace trace = pql::osdep::trace;

constexpr std::uint32_t HostCallBase = 1000000000;

// One traced call of the host library: its number current on this thread from construction to
// Exit's line.
class HostCall : pql::Noncopyable {
public:
    explicit HostCall(const char* name) noexcept;
    // "> host.Name(" what `arguments` writes ")".
    template <class Arguments>
    void Enter(Arguments&& arguments) const noexcept {
        trace::Line line;
        line.Text("> host.").Text(name_).Text("(");
        arguments(line);
        line.Text(")").Write();
    }
    // "< host.Name -> status [N us]", after a deciding line when no step wrote one.
    void Exit(Status status) const noexcept;

private:
    const char* name_;
    std::uint32_t number_;
    trace::CallScope scope_;
    std::int64_t start_;
};

// The operation (answering a status), traced as the host library's call `name` when the trace is
// on; `arguments` writes the entry line's arguments.
template <class Arguments, class Operation>
Status TracedHostCall(const char* name, Arguments&& arguments, Operation&& operation) noexcept {
    if (!trace::Begin(trace::Level::Exports)) {
        return operation();
    }
    const HostCall call(name);
    call.Enter(arguments);
    const Status status = operation();
    call.Exit(status);
    return status;
}

}  // namespace tq::quorvel::host
