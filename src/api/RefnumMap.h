// The process-wide registry of open transactions: hands out refnums, finds a transaction by
// its refnum and frees the refnum when the transaction ends.
//
// Slot i (0-based) is in use exactly when links[i] == i + 1; its refnum is then i + 1. A free
// slot's link holds the 1-based index of the next free slot, or 0 at the end of the free list.
// The refnum freed last is the first one handed out again. Not guarded by a lock: callers run
// one at a time.
#pragma once

#include <cstdint>

#include "api/Transaction.h"
#include "transport/PendingAssembly.h"

namespace tq::quorvel {

class RefnumMap final : public transport::PendingStore {
public:
    constexpr RefnumMap() noexcept = default;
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
    // Frees the slot of an open transaction, discarding its record and releasing its assemblies.
    void Remove(std::uint32_t refnum);
    // The record of a slot in use.
    Transaction& At(std::uint32_t slot) noexcept { return slots_[slot]; }
    // The configuration or command list of an open transaction (Lookup's exceptions).
    PendingList& Pending(std::uint32_t refnum, transport::PendingKind kind) override;

    std::uint32_t Capacity() const noexcept { return capacity_; }
    std::uint32_t FreeHead() const noexcept { return freeHead_; }

private:
    void Grow();

    std::uint32_t capacity_ = 0;
    std::uint32_t freeHead_ = 0;
    Transaction* slots_ = nullptr;
    std::uint32_t* links_ = nullptr;
};

// The registry of the library, created empty at load and destroyed at unload (api/LibraryState.h).
RefnumMap& TransactionRegistry() noexcept;

}  // namespace tq::quorvel
