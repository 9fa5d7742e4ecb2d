#include "api/RefnumMap.h"

#include <new>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::quorvel {

namespace {

constexpr std::uint32_t MaxCapacity = 0xFFFFFFFFu;

// 2 * capacity + 1 without wrapping, limited to the largest capacity.
std::uint32_t NextCapacity(std::uint32_t capacity) noexcept {
    const std::uint64_t next = 2ull * capacity + 1;
    return next > MaxCapacity ? MaxCapacity : static_cast<std::uint32_t>(next);
}

// Destroys a record in use: its assemblies are released in list order, then its target goes.
void DestroyRecord(Transaction& record) noexcept {
    ReleaseAssemblies(record);
    record.~Transaction();
}

// Destroys the first `count` records of a slot array (all in use).
void DestroyRecords(Transaction* slots, std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
        DestroyRecord(slots[i]);
    }
}

}  // namespace

RefnumMap::~RefnumMap() {
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        if (links_[i] == i + 1) {
            DestroyRecord(slots_[i]);
        }
    }
    pql::TaskFree(slots_);
    pql::TaskFree(links_);
}

std::uint32_t RefnumMap::Insert(Transaction&& record) {
    if (freeHead_ == 0) {
        Grow();
    }
    const std::uint32_t slot = freeHead_ - 1;
    // The target is copied first (which may fail); the lists move over only once it exists.
    Transaction* stored = new (&slots_[slot]) Transaction{{}, {}, record.target};
    stored->configurations = std::move(record.configurations);
    stored->commands = std::move(record.commands);
    freeHead_ = links_[slot];
    links_[slot] = slot + 1;
    return slot + 1;
}

// Grows only when every slot is in use. The new arrays are complete before they replace the
// old ones, so a failure on the way leaves the registry as it was.
void RefnumMap::Grow() {
    if (capacity_ == MaxCapacity) {
        TQ_THROW(pql::exception::OutOfRange2("No more refnums are available"));
    }
    const std::uint32_t capacity = NextCapacity(capacity_);
    pql::TaskMemoryBlock links(pql::TaskAlloc(pql::SafeInteger(capacity).Multiply(sizeof(std::uint32_t))));
    pql::TaskMemoryBlock slots(pql::TaskAlloc(pql::SafeInteger(capacity).Multiply(sizeof(Transaction))));
    auto* newLinks = static_cast<std::uint32_t*>(links.Get());
    auto* newSlots = static_cast<Transaction*>(slots.Get());

    for (std::uint32_t i = 0; i + 1 < capacity; ++i) {
        newLinks[i] = i + 2;
    }
    newLinks[capacity - 1] = 0;

    // The targets are copied (which may fail); the lists move over only once all copies exist.
    std::uint32_t copied = 0;
    try {
        for (; copied < capacity_; ++copied) {
            new (&newSlots[copied]) Transaction{{}, {}, slots_[copied].target};
        }
    } catch (...) {
        DestroyRecords(newSlots, copied);
        throw;
    }
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        newSlots[i].configurations = std::move(slots_[i].configurations);
        newSlots[i].commands = std::move(slots_[i].commands);
        newLinks[i] = links_[i];
    }

    DestroyRecords(slots_, capacity_);
    pql::TaskFree(slots_);
    pql::TaskFree(links_);
    freeHead_ = capacity_ + 1;
    capacity_ = capacity;
    slots_ = static_cast<Transaction*>(slots.Release());
    links_ = static_cast<std::uint32_t*>(links.Release());
}

std::uint32_t RefnumMap::Lookup(std::uint32_t refnum) const {
    if (refnum == 0) {
        TQ_THROW(pql::exception::NullRefnum());
    }
    const std::uint32_t slot = refnum - 1;
    if (slot >= capacity_ || links_[slot] != refnum) {
        TQ_THROW(pql::exception::InvalidRefnum());
    }
    return slot;
}

bool RefnumMap::Contains(std::uint32_t refnum) const noexcept {
    return refnum != 0 && refnum - 1 < capacity_ && links_[refnum - 1] == refnum;
}

void RefnumMap::Remove(std::uint32_t refnum) {
    const std::uint32_t slot = Lookup(refnum);
    DestroyRecord(slots_[slot]);
    links_[slot] = freeHead_;
    freeHead_ = refnum;
}

PendingList& RefnumMap::Pending(std::uint32_t refnum, transport::PendingKind kind) {
    Transaction& record = slots_[Lookup(refnum)];
    return kind == transport::PendingKind::Command ? record.commands : record.configurations;
}

}  // namespace tq::quorvel
