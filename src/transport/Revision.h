// A target's revision of its configuration: the deployed text of its configuration assembly, as
// one call saw it (on the assembly it fetched, or on the deployed assembly it looked up).
//
// A target that keeps revisions gives every deployment of an assembly a new deployed text and
// takes a deployment of an already deployed name only when it carries the current one, so that
// a deploy made on what one revision held cannot replace a later one unseen.
#pragma once

#include "foundation/TaskMemory.h"
#include "transport/DeploymentFramework.h"

namespace tq::quorvel::transport {

class Revision {
public:
    // None: the target held no configuration assembly.
    Revision() noexcept = default;
    // The deployed text of an assembly that the target holds (an unreadable text reads as empty).
    static Revision Of(IylAssembly& assembly) noexcept;

    bool Present() const noexcept { return present_; }
    // The text, owned here (null for an empty one).
    BSTR Text() const noexcept { return text_.Get(); }

    // Both none, or both present with the same units.
    bool operator==(const Revision& other) const noexcept;
    bool operator!=(const Revision& other) const noexcept { return !(*this == other); }

private:
    pql::UniqueSysString text_;
    bool present_ = false;
};

}  // namespace tq::quorvel::transport
