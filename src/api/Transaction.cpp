#include "api/Transaction.h"

#include <utility>

#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::quorvel {

PendingList::PendingList(PendingList&& other) noexcept
    : begin_(std::exchange(other.begin_, nullptr)),
      end_(std::exchange(other.end_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)) {}

PendingList& PendingList::operator=(PendingList&& other) noexcept {
    if (this != &other) {
        pql::TaskFree(begin_);
        begin_ = std::exchange(other.begin_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
    }
    return *this;
}

PendingList::~PendingList() { pql::TaskFree(begin_); }

void PendingList::Append(const PendingAssembly& entry) {
    if (end_ == limit_) {
        const std::uint32_t size = Size();
        const std::uint32_t capacity = pql::SafeInteger(Capacity()).Double().Add(1);
        const std::uint32_t bytes = pql::SafeInteger(capacity).Multiply(sizeof(PendingAssembly));
        auto* grown = static_cast<PendingAssembly*>(pql::TaskAlloc(bytes));
        for (std::uint32_t i = 0; i < size; ++i) {
            grown[i] = begin_[i];
        }
        pql::TaskFree(begin_);
        begin_ = grown;
        end_ = grown + size;
        limit_ = grown + capacity;
    }
    *end_++ = entry;
}

}  // namespace tq::quorvel
