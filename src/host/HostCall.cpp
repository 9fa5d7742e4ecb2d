#include "host/HostCall.h"

#include "transport/TraceSteps.h"

namespace tq::quorvel::host {

HostCall::HostCall(const char* name) noexcept
    : name_(name), number_(HostCallBase + trace::NewCall()), scope_(number_), start_(trace::Ticks()) {}

void HostCall::Exit(Status status) const noexcept {
    if (status != StatusOk && !trace::Decided()) {
        transport::Step(status, [&](trace::Line& line) {
            line.Text("host.").Text(name_).Text(" answered a status that no step explained");
        });
    }
    trace::Line line;
    line.Text("< host.").Text(name_).Text(" -> ");
    transport::AppendStatus(line, status);
    line.Duration(start_).Write();
}

}  // namespace tq::quorvel::host
