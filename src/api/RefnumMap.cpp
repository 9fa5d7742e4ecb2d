#include "api/RefnumMap.h"

#include <memory>
#include <new>
#include <utility>

#include "foundation/Exceptions.h"
#include "foundation/ProcessEnd.h"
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

// Owner of a record in use: at the end its assemblies are released in list order, then its
// target goes.
struct RecordPolicy {
    using Handle = Transaction*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle record) noexcept {
        ReleaseAssemblies(*record);
        delete record;
    }
};
using UniqueRecord = pql::UniqueResource<RecordPolicy>;

// Drops the reference of every assembly of the record without releasing it.
void AbandonAssemblies(Transaction& record) noexcept {
    for (PendingList* list : {&record.configurations, &record.commands}) {
        for (PendingAssembly& entry : *list) {
            static_cast<void>(entry.assembly.Detach());
        }
    }
}

}  // namespace

// At unload (the library detaching, under the loader lock) the transactions still open are
// dropped without a call into the framework: their records and arrays are freed, the reference
// each pending assembly holds is left as it is. At the end of the process the task allocator
// is left alone as well.
RefnumMap::~RefnumMap() {
    if (pql::ProcessEnding()) {
        static_cast<void>(slots_.Release());
        static_cast<void>(links_.Release());
        return;
    }
    const bool detaching = pql::Detaching();
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        if (Links()[i] == i + 1) {
            if (detaching) AbandonAssemblies(*Slots()[i]);
            UniqueRecord record(Slots()[i]);
        }
    }
}

std::uint32_t RefnumMap::Insert(Transaction&& record) {
    // The new record's target is copied (which may fail) before the registry is locked; its
    // lists move over only once the slot exists, so a failure leaves the offered record whole.
    std::unique_ptr<Transaction> stored(new Transaction{{}, {}, record.target});
    pql::osdep::CriticalSectionGuard guard(lock_);
    if (freeHead_ == 0) {
        Grow();
    }
    stored->configurations = std::move(record.configurations);
    stored->commands = std::move(record.commands);
    const std::uint32_t slot = freeHead_ - 1;
    Slots()[slot] = stored.release();
    freeHead_ = Links()[slot];
    Links()[slot] = slot + 1;
    return slot + 1;
}

// Grows only when every slot is in use. The new arrays are complete before they replace the
// old ones, so a failure on the way leaves the registry as it was. The records stay where they
// are: only their pointers move. Caller holds the lock.
void RefnumMap::Grow() {
    if (capacity_ == MaxCapacity) {
        TQ_THROW(pql::exception::OutOfRange2("No more refnums are available"));
    }
    const std::uint32_t capacity = NextCapacity(capacity_);
    pql::TaskMemoryBlock links(pql::TaskAlloc(pql::SafeInteger(capacity).Multiply(sizeof(std::uint32_t))));
    pql::TaskMemoryBlock slots(pql::TaskAlloc(pql::SafeInteger(capacity).Multiply(sizeof(Transaction*))));
    auto* newLinks = static_cast<std::uint32_t*>(links.Get());
    auto* newSlots = static_cast<Transaction**>(slots.Get());

    for (std::uint32_t i = 0; i + 1 < capacity; ++i) {
        newLinks[i] = i + 2;
        newSlots[i] = nullptr;
    }
    newLinks[capacity - 1] = 0;
    newSlots[capacity - 1] = nullptr;
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        newSlots[i] = Slots()[i];
        newLinks[i] = Links()[i];
    }

    freeHead_ = capacity_ + 1;
    capacity_ = capacity;
    slots_ = std::move(slots);
    links_ = std::move(links);
}

std::uint32_t RefnumMap::LookupLocked(std::uint32_t refnum) const {
    if (refnum == 0) {
        TQ_THROW(pql::exception::NullRefnum());
    }
    const std::uint32_t slot = refnum - 1;
    if (slot >= capacity_ || Links()[slot] != refnum) {
        TQ_THROW(pql::exception::InvalidRefnum());
    }
    return slot;
}

std::uint32_t RefnumMap::Lookup(std::uint32_t refnum) const {
    pql::osdep::CriticalSectionGuard guard(lock_);
    return LookupLocked(refnum);
}

bool RefnumMap::Contains(std::uint32_t refnum) const noexcept {
    pql::osdep::CriticalSectionGuard guard(lock_);
    return refnum != 0 && refnum - 1 < capacity_ && Links()[refnum - 1] == refnum;
}

void RefnumMap::Remove(std::uint32_t refnum) {
    UniqueRecord record;
    {
        pql::osdep::CriticalSectionGuard guard(lock_);
        const std::uint32_t slot = LookupLocked(refnum);
        record.Reset(std::exchange(Slots()[slot], nullptr));
        Links()[slot] = freeHead_;
        freeHead_ = refnum;
    }
    // The assemblies are released outside the lock, as the record goes: a release is a call
    // into the framework.
}

Transaction& RefnumMap::At(std::uint32_t slot) noexcept {
    pql::osdep::CriticalSectionGuard guard(lock_);
    return *Slots()[slot];
}

PendingList& RefnumMap::Pending(std::uint32_t refnum, transport::PendingKind kind) {
    pql::osdep::CriticalSectionGuard guard(lock_);
    Transaction& record = *Slots()[LookupLocked(refnum)];
    return kind == transport::PendingKind::Command ? record.commands : record.configurations;
}

std::uint32_t RefnumMap::Capacity() const noexcept {
    pql::osdep::CriticalSectionGuard guard(lock_);
    return capacity_;
}

std::uint32_t RefnumMap::FreeHead() const noexcept {
    pql::osdep::CriticalSectionGuard guard(lock_);
    return freeHead_;
}

TransactionHold::TransactionHold(RefnumMap& registry, std::uint32_t refnum) noexcept
    : held_(refnum != 0 ? &registry.holdLocks_[(refnum - 1) % RefnumMap::HoldLockCount] : nullptr) {
    if (held_ != nullptr) {
        held_->Enter();
    }
}

TransactionHold::~TransactionHold() {
    if (held_ != nullptr) {
        held_->Leave();
    }
}

}  // namespace tq::quorvel
