#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

const char* StatusName(Status status) noexcept {
    switch (status) {
#define QV_TRACE_STATUS_CASE(code, name) \
    case code: return name;
        QV_STATUS_LIST(QV_TRACE_STATUS_CASE)
#undef QV_TRACE_STATUS_CASE
    default: return nullptr;
    }
}

}  // namespace

void AppendStatus(trace::Line& line, Status status) noexcept {
    const char* name = StatusName(status);
    if (name != nullptr) {
        line.Text(name);
    } else {
        line.Hex(static_cast<std::uint32_t>(status));
    }
    line.Text(" (").Decimal(status);
    if (name == nullptr && status < 0) {
        line.SystemText(static_cast<std::uint32_t>(status), ", ");
    }
    line.Text(")");
}

}  // namespace tq::quorvel::transport
