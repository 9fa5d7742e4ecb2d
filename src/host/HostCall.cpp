#include "host/HostCall.h"

#include "transport/TraceSteps.h"

namespace tq::quorvel::host {

HostCall::HostCall(const char* name) noexcept
    : name_(name), number_(HostCallBase + trace::NewCall()), scope_(number_), start_(trace::Ticks()) {}

void HostCall::Exit(Status status) const noexcept {
    transport::WriteExitLine("host.", name_, status, start_, [](trace::Line&) {});
}

}  // namespace tq::quorvel::host
