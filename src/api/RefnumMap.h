// The process-wide registry of open transactions: hands out refnums, finds a transaction by
// its refnum and frees the refnum when the transaction ends.
//
// Slot i (0-based) is in use exactly when links[i] == i + 1; its refnum is then i + 1. A free
// slot's link holds the 1-based index of the next free slot, or 0 at the end of the free list.
// The refnum freed last is the first one handed out again.
//
// Safe for concurrent callers: every operation of the registry takes the registry's own lock for
// the few steps that read or change its arrays, and never calls into the framework under it.
// Each record lives in a block of its own, so that a growth moves only the pointers and a record
// stays where it is while a caller works on it. Calls on one transaction are serialised by a
// TransactionHold (below): whoever reads or changes a record, or removes it, holds its refnum.
#pragma once

#include <cstdint>

#include "api/Transaction.h"
#include "foundation/TaskMemory.h"
#include "osdep/CriticalSection.h"
#include "transport/PendingAssembly.h"

namespace tq::quorvel {

class RefnumMap final : public transport::PendingStore {
public:
    RefnumMap() = default;
    RefnumMap(const RefnumMap&) = delete;
    RefnumMap& operator=(const RefnumMap&) = delete;
    // Destroys the records still open (releasing their assemblies) and frees the arrays.
    ~RefnumMap();

    // Stores the record and returns its new refnum. Throws OutOfRange2 when no refnum is left
    // and std::bad_alloc when memory runs out; the registry is then unchanged.
    std::uint32_t Insert(Transaction&& record);
    // The slot index of an open transaction. Throws NullRefnum for 0 and InvalidRefnum for a
    // refnum that names no slot in use.
    std::uint32_t Lookup(std::uint32_t refnum) const;
    bool Contains(std::uint32_t refnum) const noexcept;
    // Frees the slot of an open transaction, discarding its record and releasing its assemblies
    // (after the registry's lock is left).
    void Remove(std::uint32_t refnum);
    // The record of a slot in use; it stays put until its refnum is removed.
    Transaction& At(std::uint32_t slot) noexcept;
    // The configuration or command list of an open transaction (Lookup's exceptions).
    PendingList& Pending(std::uint32_t refnum, transport::PendingKind kind) override;

    std::uint32_t Capacity() const noexcept;
    std::uint32_t FreeHead() const noexcept;

private:
    friend class TransactionHold;

    // Locks that serialise the calls on one refnum; refnums that differ by a multiple of the
    // count share a lock (they then also wait for each other, which is only slower).
    static constexpr std::uint32_t HoldLockCount = 64;

    void Grow();
    std::uint32_t LookupLocked(std::uint32_t refnum) const;

    Transaction** Slots() const noexcept { return static_cast<Transaction**>(slots_.Get()); }
    std::uint32_t* Links() const noexcept { return static_cast<std::uint32_t*>(links_.Get()); }

    mutable pql::osdep::CriticalSection lock_;
    pql::osdep::CriticalSection holdLocks_[HoldLockCount];
    std::uint32_t capacity_ = 0;
    std::uint32_t freeHead_ = 0;
    pql::TaskMemoryBlock slots_;  // Transaction* by slot: the records, each in a block of its own
    pql::TaskMemoryBlock links_;  // std::uint32_t by slot
};

// Holds one refnum for the length of a call: no other call on the same refnum runs meanwhile,
// so the transaction's record is neither changed nor removed behind the holder's back. Refnum
// 0 holds nothing. Taken by the exports that accept a refnum, around their whole operation;
// a holder takes the registry's lock only inside it, never the other way round.
class TransactionHold {
public:
    TransactionHold(RefnumMap& registry, std::uint32_t refnum) noexcept;
    ~TransactionHold();
    TransactionHold(const TransactionHold&) = delete;
    TransactionHold& operator=(const TransactionHold&) = delete;

private:
    pql::osdep::CriticalSection* held_;
};

// The registry of the library, created empty at its first use and destroyed at unload
// (api/LibraryState.h).
RefnumMap& TransactionRegistry();

}  // namespace tq::quorvel
