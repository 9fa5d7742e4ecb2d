#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

const char* StatusName(Status status) noexcept {
    switch (status) {
// Each table entry becomes a case label, so two entries with the same code would not compile.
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

void AppendReadStop(trace::Line& line, const pql::ReadStop& stop, std::uint32_t size) noexcept {
    line.Text(" (").Decimal(size).Text(size == 1 ? " byte): " : " bytes): ");
    line.Text(stop.reason[0] != '\0' ? stop.reason : "no reason was given");
    if (stop.Positioned()) {
        line.Text(" at line ").Decimal(stop.line).Text(", column ").Decimal(stop.column);
        line.Text(" (byte ").Decimal(stop.byte).Text(")");
    }
}

}  // namespace tq::quorvel::transport
