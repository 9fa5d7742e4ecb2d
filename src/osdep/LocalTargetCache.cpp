/*
 * Keeps recent local-target decisions in a fixed table that Find searches without a lock. A text
 * hashes to a pair of neighbouring slots, either of which may hold it. Writers take turns on one
 * lock and step a slot's sequence number before and after changing it, so a reader that meets an
 * odd or changed number treats the slot as a miss. Remember stores a decision only while the
 * generation still equals its ticket, and Empty advances the generation.
 */
#include "osdep/LocalTargetCache.h"

namespace tq::pql::osdep {

namespace {

// Filled is set in every stored answer, so flags of 0 mean an empty slot; a local answer without a
// time limit is 1 + 2 + 4 = 7.
constexpr std::uint32_t Filled = 1, Local = 2, Always = 4;

// Constant-initialised and never destroyed: it outlives every caller, the host information's
// destruction at unload included.
LocalTargetCache decisions;

// Packs two units into a word, the earlier in the low half; an odd last unit gets a zero high
// half, so for "abc" word 1 is just 'c'.
std::uint32_t Word(const wchar* units, std::uint32_t size, std::uint32_t word) noexcept {
    const std::uint32_t first = 2 * word;
    const std::uint32_t low = units[first];
    const std::uint32_t high = first + 1 < size ? units[first + 1] : 0;
    return low | high << 16;
}

void Pack(const Timestamp& time, std::atomic<std::uint32_t>* words) noexcept {
    const auto seconds = static_cast<std::uint64_t>(time.seconds);
    const std::uint64_t halves[] = {seconds, time.fraction};
    for (int i = 0; i < 4; ++i)
        words[i].store(static_cast<std::uint32_t>(halves[i / 2] >> (32 * (i % 2))), std::memory_order_relaxed);
}

Timestamp Unpack(const std::uint32_t* words) noexcept {
    const std::uint64_t seconds = words[0] | std::uint64_t(words[1]) << 32;
    return Timestamp{static_cast<std::int64_t>(seconds), words[2] | std::uint64_t(words[3]) << 32};
}

}  // namespace

LocalTargetCache& LocalTargetDecisions() noexcept { return decisions; }

class LocalTargetCache::WriterTurn {
public:
    explicit WriterTurn(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~WriterTurn() { ReleaseSRWLockExclusive(&lock_); }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    SRWLOCK& lock_;
};

// FNV-1a over the units.
std::uint32_t LocalTargetCache::SlotOf(const StringBase<wchar>& target) noexcept {
    std::uint32_t hash = 2166136261u;
    for (std::uint32_t i = 0; i < target.Size(); ++i) hash = (hash ^ target[i]) * 16777619u;
    // Gives an even index, the first slot of a pair; its partner is the next one.
    return (hash ^ hash >> 16) % (Slots / 2) * 2;
}

bool LocalTargetCache::Holds(const Slot& slot, const StringBase<wchar>& target) noexcept {
    const std::uint32_t size = target.Size();
    if (slot.length.load(std::memory_order_relaxed) != size) return false;
    for (std::uint32_t word = 0; word < (size + 1) / 2; ++word) {
        if (slot.text[word].load(std::memory_order_relaxed) != Word(target.CStr(), size, word)) return false;
    }
    return true;
}

int LocalTargetCache::AnswerIn(const Slot& slot, const StringBase<wchar>& target) noexcept {
    const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if ((before & 1) != 0 || !Holds(slot, target)) return -1;
    const std::uint32_t flags = slot.flags.load(std::memory_order_relaxed);
    std::uint32_t time[TimeWords];
    for (std::uint32_t i = 0; i < TimeWords; ++i) time[i] = slot.time[i].load(std::memory_order_relaxed);
    // Keeps the reads above ahead of the second look at the sequence; an unchanged even number
    // shows that they all belong to one finished write.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before || (flags & Filled) == 0) return -1;
    if ((flags & Always) == 0 && !DistanceAtMost(Timestamp::Now(), Unpack(time), Unpack(time + 4))) return -1;
    return (flags & Local) != 0 ? 1 : 0;
}

bool LocalTargetCache::Find(const StringBase<wchar>& target, bool& local) const noexcept {
    if (target.IsEmpty() || target.Size() > LongestText) return false;
    const std::uint32_t first = SlotOf(target);
    int answer = AnswerIn(slots_[first], target);
    if (answer < 0) answer = AnswerIn(slots_[first + 1], target);
    if (answer < 0) return false;
    local = answer == 1;
    return true;
}

// The slot that holds the text already, else an empty one, else the one written longer ago.
LocalTargetCache::Slot& LocalTargetCache::SlotFor(const StringBase<wchar>& target) noexcept {
    Slot* pair = &slots_[SlotOf(target)];
    for (int i = 0; i < 2; ++i) {
        // A pair fills from its first slot and is emptied as a whole, so an empty first slot means
        // the text is not in the second.
        if (Holds(pair[i], target) || pair[i].flags.load(std::memory_order_relaxed) == 0) return pair[i];
    }
    // Unsigned subtraction keeps the ages right when the counter wraps: with writes_ at 1, a slot
    // written at 0xFFFFFFFF has age 2.
    const std::uint32_t age0 = writes_ - pair[0].written.load(std::memory_order_relaxed);
    const std::uint32_t age1 = writes_ - pair[1].written.load(std::memory_order_relaxed);
    return age0 >= age1 ? pair[0] : pair[1];
}

void LocalTargetCache::Remember(Ticket ticket, const StringBase<wchar>& target, bool local,
                                const Validity& validity) noexcept {
    if (target.IsEmpty() || target.Size() > LongestText) return;
    const WriterTurn turn(writers_);
    // Checked under the lock that Empty also takes, so an outdated answer cannot be stored after
    // the emptying.
    if (generation_.load(std::memory_order_relaxed) != ticket) return;
    const std::uint32_t flags = Filled | (local ? Local : 0) | (validity.always ? Always : 0);
    Write(SlotFor(target), &target, flags, validity);
}

void LocalTargetCache::Empty() noexcept {
    const WriterTurn turn(writers_);
    generation_.fetch_add(1, std::memory_order_release);
    for (Slot& slot : slots_) Write(slot, nullptr, 0, Validity{true, Timestamp{}, Timestamp{}});
}

// A writer's update of one slot (`target` null: the slot emptied), between two steps of its
// sequence number.
void LocalTargetCache::Write(Slot& slot, const StringBase<wchar>* target, std::uint32_t flags,
                             const Validity& validity) noexcept {
    const std::uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
    // If the old number is 4, it is 5 during the update and 6 after it; the fence ensures that a
    // reader who saw new contents no longer finds 4 on its second look.
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint32_t size = target != nullptr ? target->Size() : 0;
    slot.length.store(size, std::memory_order_relaxed);
    slot.flags.store(flags, std::memory_order_relaxed);
    slot.written.store(++writes_, std::memory_order_relaxed);
    // Words past the new length keep their old text, which Holds does not compare.
    for (std::uint32_t word = 0; word < (size + 1) / 2; ++word)
        slot.text[word].store(Word(target->CStr(), size, word), std::memory_order_relaxed);
    Pack(validity.since, slot.time);
    Pack(validity.interval, slot.time + 4);
    slot.sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace tq::pql::osdep
