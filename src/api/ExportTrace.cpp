#include "api/ExportTrace.h"

#include "transport/TraceSteps.h"

namespace tq::quorvel {

ExportCall::ExportCall(const char* name) noexcept
    : name_(name), number_(trace::NewCall()), scope_(number_), start_(trace::Ticks()) {}

void ExportCall::Exit(Status status, void (*outputs)(ExportOutputs&, Status, const void*),
                      const void* context) const noexcept {
    // Every step that answers a status writes its line; this one stands in for a step that
    // did not, so that a failing call still has its one deciding line.
    if (status != StatusOk && !trace::Decided()) {
        transport::Step(status,
                        [&](trace::Line& line) { line.Text(name_).Text(" answered a status that no step explained"); });
    }
    trace::Line line;
    line.Text("< ").Text(name_).Text(" -> ");
    transport::AppendStatus(line, status);
    if (outputs != nullptr) {
        ExportOutputs written(line);
        outputs(written, status, context);
    }
    line.Duration(start_).Write();
}

void ExportCall::Exit() const noexcept {
    trace::Line line;
    line.Text("< ").Text(name_).Duration(start_).Write();
}

}  // namespace tq::quorvel
