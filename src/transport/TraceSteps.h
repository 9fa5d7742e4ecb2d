// Trace lines of the transport and the layers above it (osdep/Trace.h): statuses by name, and
// the step lines that say where a result became a status, and why.
#pragma once

#include "osdep/Trace.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

namespace trace = pql::osdep::trace;

// "StatusTargetFailure (-66305)"; a code outside the status table as "0x80DE0101 (-2132868863)".
void AppendStatus(trace::Line& line, Status status) noexcept;

// When calls are traced, writes "  ! <what describe writes> -> <status>". Answers `status`, so
// that a step returns through it.
template <class Describe>
Status Step(Status status, Describe&& describe) noexcept {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  ! ");
        describe(line);
        line.Text(" -> ");
        AppendStatus(line, status);
        line.Write();
    }
    return status;
}

}  // namespace tq::quorvel::transport
