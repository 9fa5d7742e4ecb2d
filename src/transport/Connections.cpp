#include "transport/Connections.h"

namespace tq::quorvel::transport {

Status EndPointOwner::Create(Framework& framework, const pql::wchar* target) {
    if (framework.CreateHostEndPoint(target, endPoint_) < 0 || !endPoint_) {
        endPoint_.Reset();
        return StatusTargetFailure;
    }
    return StatusOk;
}

Status EndPointOwner::CreateAndOpen(Framework& framework, const pql::wchar* target) {
    const Status created = Create(framework, target);
    if (created != StatusOk) {
        return created;
    }
    const HRESULT opened = endPoint_->Open();
    return opened < 0 ? opened : StatusOk;
}

void EndPointOwner::Close() noexcept {
    if (endPoint_ && close_) {
        close_ = false;
        endPoint_->Close();
    }
}

Status SenderOwner::CreateAndOpen(Framework& framework, const pql::wchar* target, const GUID& conversation) {
    if (framework.CreateSender(target, sender_) < 0 || !sender_) {
        sender_.Reset();
        return StatusTargetFailure;
    }
    const HRESULT opened = sender_->Open(conversation);
    if (opened < 0) {
        sender_.Reset();  // never opened, so not closed
        return opened;
    }
    return StatusOk;
}

}  // namespace tq::quorvel::transport
