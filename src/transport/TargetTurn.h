// One call's turn at a target's configuration, within this process.
//
// A call that reads a target's configuration and deploys a changed one must not interleave
// with another call that deploys a configuration to the same target: the deploy carries the
// target's current deployed text, so the other call's change would be overwritten without
// either call noticing. Such calls, and every call that deploys a configuration, take a turn
// for their target first. While a call holds the turn of a target, a call whose target compares
// equal without regard to case (CompareNoCase, the rule that decides equal target names) waits;
// calls on other targets go on at once. A turn is held for the length of one call, for one
// target only, and taken after the call's transaction hold, never before it.
//
// Nothing is allocated: each turn is an object on its holder's stack, linked into the list of
// turns held while it lives.
#pragma once

#include "foundation/Noncopyable.h"
#include "foundation/StringBase.h"

namespace tq::quorvel::transport {

class TargetTurn : pql::Noncopyable {
public:
    // Waits until no other call holds the turn of `target` (null: the empty text), then holds it.
    explicit TargetTurn(const pql::wchar* target) noexcept;
    // Gives the turn up; the calls waiting for it try again.
    ~TargetTurn();

private:
    const pql::wchar* target_;
    TargetTurn* next_ = nullptr;
};

}  // namespace tq::quorvel::transport
