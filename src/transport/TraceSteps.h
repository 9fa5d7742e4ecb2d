// Trace lines of the transport and the layers above it (osdep/Trace.h): statuses by name, and
// the step lines that say where a result became a status, and why. Every non-zero status an
// export answers has exactly one deciding line ("  ! "); a failure that did not decide it (one
// recovered from, or one after the first) is marked "  ~ ".
#pragma once

#include <cstdint>

#include "config/ReadStop.h"
#include "osdep/Trace.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

namespace trace = pql::osdep::trace;

// "StatusTargetFailure (-66305)"; a code outside the status table as "0x80DE0101 (-2132868863)",
// a failure code that the system has a text for with it: "0x80070005 (-2147024891, Access is
// denied)".
void AppendStatus(trace::Line& line, Status status) noexcept;

// Why a document of `size` bytes did not parse, as its reader said:
// " (125 bytes): mismatched tag at line 3, column 7 (byte 58)".
void AppendReadStop(trace::Line& line, const pql::ReadStop& stop, std::uint32_t size) noexcept;

// The line of a failure, at level 1: "  ! <what describe writes> -> <status>" when it is the
// first of the export call (the line that decides the call's status: the first failure wins),
// "  ~ ..." for a failure after it. Answers `status`, so that a step returns through it.
template <class Describe>
Status Step(Status status, Describe&& describe) noexcept {
    if (trace::Enabled(trace::Level::Exports)) {
        trace::Line line;
        line.Text(trace::Decide() ? "  ! " : "  ~ ");
        describe(line);
        line.Text(" -> ");
        AppendStatus(line, status);
        line.Write();
    }
    return status;
}

// The line of a failure the caller recovers from, at level 2: "  ~ <what describe writes> ->
// <status>". It decides nothing. Answers `status`.
template <class Describe>
Status Recovered(Status status, Describe&& describe) noexcept {
    if (trace::Enabled(trace::Level::Calls)) {
        trace::Line line;
        line.Text("  ~ ");
        describe(line);
        line.Text(" -> ");
        AppendStatus(line, status);
        line.Write();
    }
    return status;
}

// A traced call's exit line, "< <prefix><name> -> status", what `outputs(line)` adds, and the
// duration since `start`. Before it, for a failing call whose steps wrote no deciding line, the
// line that stands in for them ("<prefix><name> answered a status that no step explained"), so
// that every failing call has its one deciding line.
template <class Outputs>
void WriteExitLine(const char* prefix, const char* name, Status status, std::int64_t start,
                   Outputs&& outputs) noexcept {
    if (status != StatusOk && !trace::Decided()) {
        Step(status, [&](trace::Line& line) {
            line.Text(prefix).Text(name).Text(" answered a status that no step explained");
        });
    }
    trace::Line line;
    line.Text("< ").Text(prefix).Text(name).Text(" -> ");
    AppendStatus(line, status);
    outputs(line);
    line.Duration(start).Write();
}

}  // namespace tq::quorvel::transport
