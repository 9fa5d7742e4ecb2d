// The storage of a document's forced variables (and of their names' collation keys in the
// name index): blocks of task memory taken in turn, each new block at least as large as all
// before it together, so that a document of n variables takes about log n blocks instead of
// one or more per variable, and nothing is copied as it grows. Nothing is given back before the
// arena goes (a document only grows), and what is stored never moves.
//
// A record is first reserved at the end, filled, and then kept; a reservation that is not kept
// is simply overwritten by the next one.
#pragma once

#include <cstdint>

#include "foundation/TaskList.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

class VariableArena {
public:
    // Every reservation starts at a multiple of this (task memory is aligned to it).
    static constexpr std::uint32_t Alignment = 8;

    VariableArena() noexcept = default;
    VariableArena(const VariableArena&) = delete;
    VariableArena& operator=(const VariableArena&) = delete;

    // Room for `bytes` at the end, for the next Keep. Throws std::bad_alloc or OutOfRange and
    // leaves the arena as it was.
    void* Reserve(std::uint32_t bytes);
    // The start of the last reservation.
    void* Reserved() const noexcept { return next_; }
    // Keeps the first `bytes` (at most the bytes reserved) of the last reservation.
    void Keep(std::uint32_t bytes) noexcept;

private:
    void AddBlock(std::uint32_t bytes);

    TaskList<TaskMemoryBlock> blocks_;
    unsigned char* next_ = nullptr;  // the free end of the newest block
    std::uint32_t free_ = 0;         // bytes left behind next_
    std::uint32_t total_ = 0;        // bytes of all blocks
};

}  // namespace tq::pql
