#include "api/ExportTrace.h"

#include "transport/TraceSteps.h"

namespace tq::quorvel {

// Members initialise in declaration order, so number_ is set before scope_ takes it.
ExportCall::ExportCall(const char* name) noexcept
    : name_(name), number_(trace::NewCall()), scope_(number_), start_(trace::Ticks()) {}

void ExportCall::Exit(Status status, void (*outputs)(ExportOutputs&, Status, const void*),
                      const void* context) const noexcept {
    transport::WriteExitLine("", name_, status, start_, [&](trace::Line& line) {
        if (outputs != nullptr) {
            ExportOutputs written(line);
            outputs(written, status, context);
        }
    });
}

void ExportCall::Exit() const noexcept {
    trace::Line line;
    line.Text("< ").Text(name_).Duration(start_).Write();
}

}  // namespace tq::quorvel
