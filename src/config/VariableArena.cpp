#include "config/VariableArena.h"

#include <algorithm>

#include "foundation/SafeInteger.h"

namespace tq::pql {

namespace {

constexpr std::uint32_t FirstBlockBytes = 4096;

std::uint32_t Aligned(std::uint32_t bytes) {
    return SafeAdd(bytes, VariableArena::Alignment - 1) & ~(VariableArena::Alignment - 1);
}

}  // namespace

void* VariableArena::Reserve(std::uint32_t bytes) {
    if (free_ < bytes) AddBlock(bytes);
    return next_;
}

void VariableArena::Keep(std::uint32_t bytes) noexcept {
    // free_ is a multiple of the alignment, so the aligned size cannot pass it.
    const std::uint32_t used = std::min(free_, (bytes + Alignment - 1) & ~(Alignment - 1));
    next_ += used;
    free_ -= used;
}

// The list grows before the block is taken, so that neither failure leaves a block unowned.
void VariableArena::AddBlock(std::uint32_t bytes) {
    const std::uint32_t size = Aligned(std::max({bytes, total_, FirstBlockBytes}));
    const std::uint32_t total = SafeAdd(total_, size);
    blocks_.ReserveOneMore();
    TaskMemoryBlock block(TaskAlloc(size));
    next_ = static_cast<unsigned char*>(block.Get());
    blocks_.PushBack(std::move(block));
    free_ = size;
    total_ = total;
}

}  // namespace tq::pql
