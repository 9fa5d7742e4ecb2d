// The host end points and senders the library opens, each in an owner that closes it.
//
// An end point is closed by its owner whether or not its Open succeeded (every step that
// creates one closes it), unless the step's rule says to release it without closing. A sender
// is closed only once it has been opened: one whose Open failed is released without Close.
#pragma once

#include "foundation/ComPtr.h"
#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"
#include "transport/DeploymentFramework.h"
#include "transport/Framework.h"
#include "transport/FrameworkCalls.h"
#include "transport/Status.h"

namespace tq::quorvel::transport {

class EndPointOwner : pql::Noncopyable {
public:
    EndPointOwner() = default;
    ~EndPointOwner() { Close(); }

    // Creates the end point for the target: StatusTargetFailure when the framework refuses or
    // gives none, else 0.
    Status Create(Framework& framework, const pql::wchar* target);
    // Creates and opens it: Create's status, or Open's negative result (the owner still closes
    // the end point then).
    Status CreateAndOpen(Framework& framework, const pql::wchar* target);

    AssemblyHostEndPoint* Get() const noexcept { return endPoint_.Get(); }
    AssemblyHostEndPoint& operator*() const noexcept { return *endPoint_.Get(); }
    AssemblyHostEndPoint* operator->() const noexcept { return endPoint_.Get(); }

    // Closes the end point now, once; the reference goes with the owner.
    void Close() noexcept;
    // The step's rule: the end point is released without Close.
    void ReleaseWithoutClose() noexcept { close_ = false; }

private:
    pql::ComPtr<AssemblyHostEndPoint> endPoint_;
    bool close_ = true;
};

class SenderOwner : pql::Noncopyable {
public:
    SenderOwner() = default;
    ~SenderOwner();

    // Creates a sender for the target and opens it on the conversation: StatusTargetFailure when
    // it cannot be created, Open's negative result when it does not open (the sender is then
    // released at once, without Close), else 0.
    Status CreateAndOpen(Framework& framework, const pql::wchar* target, const GUID& conversation,
                         calls::Order order = calls::Order::Host);

    AssemblyPackageSender& operator*() const noexcept { return *sender_.Get(); }
    AssemblyPackageSender* operator->() const noexcept { return sender_.Get(); }

private:
    pql::ComPtr<AssemblyPackageSender> sender_;
};

}  // namespace tq::quorvel::transport
