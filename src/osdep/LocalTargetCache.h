// The last decisions of the local-target rule, remembered by the exact text of the target, so
// that a target asked again is answered without the collation and without the host-information
// lock. The answers are those that the whole rule would give at that moment:
//   - a decision of the rule's fixed steps ("localhost", loopback) and one for a name (which the
//     name lists answer from then on) hold until the table is emptied;
//   - a decision for an address holds while the adapter cache that it came from is fresh: for
//     its lifetime from its last rebuild, by the same clock and test as the cache itself;
//   - the host information empties the table whenever the adapter cache is rebuilt, a name
//     joins the local names or leaves the non-local ones, and when the instance goes, and a
//     decision begun before an emptying is not remembered.
//
// A text has two slots that it may take; a new text takes the one of the two written longer ago.
// Readers take no lock: each slot is written under a sequence number that a reader checks
// before and after it copies the slot, and a slot that changed meanwhile counts as missing.
// Writers (Remember, Empty) take turns on a slim lock. Texts longer than LongestText units are
// not remembered. The table holds no resource and needs no construction at run time.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/Win32.h"
#include "osdep/Timestamp.h"

namespace tq::pql::osdep {

class LocalTargetCache {
public:
    static constexpr std::uint32_t Slots = 64;
    static constexpr std::uint32_t LongestText = 128;

    // How long a decision holds, besides the table's emptying: always, or while the clock is
    // within `interval` of `since` (the test by which the adapter cache counts as fresh).
    struct Validity {
        bool always;
        Timestamp since;
        Timestamp interval;
    };
    // The table's generation when a decision began.
    using Ticket = std::uint32_t;

    constexpr LocalTargetCache() = default;
    LocalTargetCache(const LocalTargetCache&) = delete;
    LocalTargetCache& operator=(const LocalTargetCache&) = delete;

    // The remembered answer for exactly this text, into `local`; false when there is none that
    // still holds.
    bool Find(const StringBase<wchar>& target, bool& local) const noexcept;
    // To be taken before the decision that Remember is then given.
    Ticket Begin() const noexcept { return generation_.load(std::memory_order_acquire); }
    // Remembers the decision for `target`, unless the table was emptied since `ticket`.
    void Remember(Ticket ticket, const StringBase<wchar>& target, bool local, const Validity& validity) noexcept;
    // Forgets every decision.
    void Empty() noexcept;

private:
    static constexpr std::uint32_t TextWords = LongestText / 2;
    static constexpr std::uint32_t TimeWords = 8;  // since, then interval, 4 words each

    struct Slot {
        std::atomic<std::uint32_t> sequence{0};  // odd while the slot is being written
        std::atomic<std::uint32_t> length{0};    // units of the text
        std::atomic<std::uint32_t> flags{0};     // Filled, Local, Always
        std::atomic<std::uint32_t> written{0};   // the writer's count when the slot was filled
        std::atomic<std::uint32_t> time[TimeWords]{};
        std::atomic<std::uint32_t> text[TextWords]{};  // two units a word, the first in the low half
    };

    // The first of the two slots of the text (the other is the next one).
    static std::uint32_t SlotOf(const StringBase<wchar>& target) noexcept;
    // 1 local, 0 not local, -1 when the slot holds no valid decision for the text.
    static int AnswerIn(const Slot& slot, const StringBase<wchar>& target) noexcept;
    static bool Holds(const Slot& slot, const StringBase<wchar>& target) noexcept;
    // The slot that a decision for the text is written to (writers only).
    Slot& SlotFor(const StringBase<wchar>& target) noexcept;
    void Write(Slot& slot, const StringBase<wchar>* target, std::uint32_t flags, const Validity& validity) noexcept;

    class WriterTurn;

    Slot slots_[Slots]{};
    std::atomic<std::uint32_t> generation_{0};
    std::uint32_t writes_ = 0;  // decisions written, under the writers' lock
    SRWLOCK writers_ = SRWLOCK_INIT;
};

// The process-wide table of IsLocalHost.
LocalTargetCache& LocalTargetDecisions() noexcept;

}  // namespace tq::pql::osdep
