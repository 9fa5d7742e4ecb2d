// The record of one open transaction: the assemblies it will deliver and its target.
#pragma once

#include <cstdint>

#include "foundation/StringBase.h"

struct IylAssembly;

namespace tq::quorvel {

// One assembly held by a transaction. The entry owns one counted reference to the assembly,
// released explicitly when the transaction is applied or cancelled.
struct PendingAssembly {
    IylAssembly* assembly;
    std::int32_t command;
};

// Growable array of pending assemblies in task memory. Appending to a full array grows it to
// twice its capacity plus one (0, 1, 3, 7, ...). Destroying it frees the storage only; the
// references of the entries are the owner's to release.
class PendingList {
public:
    PendingList() noexcept = default;
    PendingList(PendingList&& other) noexcept;
    PendingList& operator=(PendingList&& other) noexcept;
    PendingList(const PendingList&) = delete;
    PendingList& operator=(const PendingList&) = delete;
    ~PendingList();

    // Throws std::bad_alloc, or OutOfRange when the capacity cannot double; the list is then
    // unchanged.
    void Append(const PendingAssembly& entry);

    const PendingAssembly* begin() const noexcept { return begin_; }
    const PendingAssembly* end() const noexcept { return end_; }
    std::uint32_t Size() const noexcept { return static_cast<std::uint32_t>(end_ - begin_); }
    std::uint32_t Capacity() const noexcept { return static_cast<std::uint32_t>(limit_ - begin_); }
    bool IsEmpty() const noexcept { return begin_ == end_; }

private:
    PendingAssembly* begin_ = nullptr;
    PendingAssembly* end_ = nullptr;
    PendingAssembly* limit_ = nullptr;
};

struct Transaction {
    // Configuration assemblies to deploy through the target's host end point (command 2).
    PendingList configurations;
    // Forcing assemblies to send as passthrough commands, each with its command number.
    PendingList commands;
    // The target given when the transaction was started (empty for a null target).
    pql::StringBase<pql::wchar> target;
};

}  // namespace tq::quorvel
