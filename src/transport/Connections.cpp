#include "transport/Connections.h"

#include "transport/FrameworkCalls.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel::transport {

namespace {

// "the <what> for "<target>" <did what>: <result>".
void Said(trace::Line& line, const char* what, const pql::wchar* target, const char* happened, HRESULT hr) {
    line.Text("the ").Text(what).Text(" for ").Quoted(target).Text(" ").Text(happened).Text(": ");
    line.Code(static_cast<std::uint32_t>(hr));
}

}  // namespace

Status EndPointOwner::Create(Framework& framework, const pql::wchar* target) {
    const std::int32_t created = framework.CreateHostEndPoint(target, endPoint_);
    // Success without an object counts as a failure too. Resetting the pointer makes the later
    // Close in the destructor do nothing.
    if (created < 0 || !endPoint_) {
        endPoint_.Reset();
        return Step(StatusTargetFailure, [&](trace::Line& line) {
            Said(line, "host end point", target, created < 0 ? "could not be created" : "was not given", created);
        });
    }
    return StatusOk;
}

Status EndPointOwner::CreateAndOpen(Framework& framework, const pql::wchar* target) {
    const Status created = Create(framework, target);
    if (created != StatusOk) {
        return created;
    }
    const HRESULT opened = calls::Open(*endPoint_);
    if (opened < 0) {
        return Step(opened, [&](trace::Line& line) { Said(line, "host end point", target, "did not open", opened); });
    }
    return StatusOk;
}

void EndPointOwner::Close() noexcept {
    if (endPoint_ && close_) {
        // Cleared before the call, so the destructor does not close a second time after an
        // explicit Close.
        close_ = false;
        calls::Close(*endPoint_);
    }
}

SenderOwner::~SenderOwner() {
    // Non-null here means opened, because CreateAndOpen resets the pointer on both of its failure
    // paths.
    if (sender_) {
        calls::Close(*sender_);
    }
}

Status SenderOwner::CreateAndOpen(Framework& framework, const pql::wchar* target, const GUID& conversation,
                                  calls::Order order) {
    const std::int32_t created = framework.CreateSender(target, sender_);
    if (created < 0 || !sender_) {
        sender_.Reset();
        return Step(StatusTargetFailure, [&](trace::Line& line) {
            Said(line, "sender", target, created < 0 ? "could not be created" : "was not given", created);
        });
    }
    const HRESULT opened = calls::Open(*sender_, conversation, order);
    if (opened < 0) {
        sender_.Reset();  // never opened, so not closed
        return Step(opened, [&](trace::Line& line) { Said(line, "sender", target, "did not open", opened); });
    }
    return StatusOk;
}

}  // namespace tq::quorvel::transport
