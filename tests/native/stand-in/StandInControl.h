// Controls of the native stand-in's task allocator, for the test support of the native build:
// the counts of blocks and allocations, and a switch that refuses allocations.
#pragma once

#include <cstdint>

namespace qv::standin {

// Task-memory blocks (CoTaskMem*, the IMalloc, system strings) allocated and not yet freed.
std::uint32_t LiveTaskBlocks();
// Requests for a new block or a new size, refused ones included.
std::uint32_t TaskAllocations();

// Lets `skip` requests succeed, then refuses the next one (once) or every later one. Requests
// for 0 bytes are counted but never refused.
void RefuseTaskAllocations(std::uint32_t skip, bool once);
void StopRefusingTaskAllocations();

}  // namespace qv::standin
