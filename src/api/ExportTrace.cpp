/*
 * Stamps a traced call with its number and start ticks, then writes its exit line.
 */
#include "api/ExportTrace.h"

#include "transport/TraceSteps.h"

namespace tq::quorvel {

// Members initialise in declaration order, so number_ is set before scope_ takes it.
ExportCall::ExportCall(const char* name) noexcept
    : name_(name), number_(trace::NewCall()), scope_(number_), start_(trace::Ticks()) {}

void ExportCall::Exit(Status status) const noexcept {
    trace::Line line;
    line.Text("< ").Text(name_).Text(" -> ");
    transport::AppendStatus(line, status);
    line.Duration(start_).Write();
}

void ExportCall::Exit() const noexcept {
    trace::Line line;
    line.Text("< ").Text(name_).Duration(start_).Write();
}

}  // namespace tq::quorvel
