// The opening checks of an export, written in the order they run, one step a call:
//
//     const Status refused = Checks(framework, target).Loaded().Given(target, count).Result();
//     if (refused != StatusOk) return refused;
//
// A step runs only while the steps before it passed; the first that fails gives the status.
#pragma once

#include "api/Status.h"
#include "transport/Framework.h"
#include "transport/TraceSteps.h"

namespace tq::quorvel {

class Checks {
public:
    explicit Checks(transport::Framework& framework) noexcept : framework_(framework) {}
    // For an export given `target` (which Given checks too): a failing check names it, or says
    // that none was given.
    Checks(transport::Framework& framework, const pql::wchar* target) noexcept
        : framework_(framework), target_(target), named_(true) {}

    // The deployment framework is loaded (by this call or an earlier one); else the load's status.
    Checks& Loaded() {
        if (status_ == StatusOk) {
            status_ = framework_.Load();
        }
        return *this;
    }

    // None of the pointers is null; else StatusInvalidArgument, the deciding line naming the
    // target, or saying that none was given when the target is the null one.
    template <class... Pointers>
    Checks& Given(const Pointers*... pointers) noexcept {
        if (status_ == StatusOk && ((pointers == nullptr) || ...)) {
            status_ = transport::Step(StatusInvalidArgument, [&](transport::trace::Line& line) {
                if (named_ && target_ == nullptr) {
                    line.Text("no target was given");
                } else if (named_) {
                    line.Text("a required pointer given with the target ").Quoted(target_).Text(" is null");
                } else {
                    line.Text("a required pointer is null");
                }
            });
        }
        return *this;
    }

    Status Result() const noexcept { return status_; }

private:
    transport::Framework& framework_;
    const pql::wchar* target_ = nullptr;
    bool named_ = false;
    Status status_ = StatusOk;
};

}  // namespace tq::quorvel
