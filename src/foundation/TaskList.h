// A growable array in task memory: the document's lists (a copy of which can be handed to a
// caller who frees it with the task allocator) and the pending assemblies of a transaction.
//
// A full list grows to twice its capacity plus one element (0, 1, 3, 7, 15, ...); every size is
// computed with the overflow-tested arithmetic (OutOfRange instead of a short block). Plain
// records grow in place (reallocation); other elements are moved into a new block, so their
// move must not throw. Allocation failure throws std::bad_alloc and leaves the list as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

template <class T>
class TaskList {
    static_assert(std::is_nothrow_move_constructible_v<T>, "growth moves the elements");
    static constexpr bool IsPlain = std::is_trivially_copyable_v<T>;

public:
    TaskList() noexcept = default;
    // Exact-size copy.
    TaskList(const TaskList& other) {
        if (other.size_ == 0) {
            return;
        }
        TaskMemoryBlock block(TaskAlloc(SafeMultiply(other.size_, sizeof(T))));
        T* items = static_cast<T*>(block.Get());
        if constexpr (IsPlain) {
            std::memcpy(items, other.items_, other.size_ * sizeof(T));
        } else {
            std::uint32_t copied = 0;
            try {
                for (; copied < other.size_; ++copied) {
                    new (&items[copied]) T(other.items_[copied]);
                }
            } catch (...) {
                Destroy(items, copied);
                throw;
            }
        }
        items_ = static_cast<T*>(block.Release());
        size_ = capacity_ = other.size_;
    }
    TaskList(TaskList&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    // Copies, then releases the former contents.
    TaskList& operator=(const TaskList& other) {
        TaskList copy(other);
        Swap(copy);
        return *this;
    }
    TaskList& operator=(TaskList&& other) noexcept {
        TaskList taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~TaskList() {
        Destroy(items_, size_);
        TaskFree(items_);
    }

    std::uint32_t Size() const noexcept { return size_; }
    bool IsEmpty() const noexcept { return size_ == 0; }
    std::uint32_t Capacity() const noexcept { return capacity_; }
    T* Data() noexcept { return items_; }
    const T* Data() const noexcept { return items_; }
    T& operator[](std::uint32_t index) noexcept { return items_[index]; }
    const T& operator[](std::uint32_t index) const noexcept { return items_[index]; }
    T* begin() noexcept { return items_; }
    T* end() noexcept { return items_ + size_; }
    const T* begin() const noexcept { return items_; }
    const T* end() const noexcept { return items_ + size_; }

    // Makes room for one more element, growing a full list.
    void ReserveOneMore() {
        if (size_ < capacity_) {
            return;
        }
        const std::uint32_t capacity = SafeInteger(capacity_).Double().Add(1).Value();
        const std::uint32_t bytes = SafeMultiply(capacity, sizeof(T));
        if constexpr (IsPlain) {
            items_ = static_cast<T*>(TaskRealloc(items_, bytes));
        } else {
            T* grown = static_cast<T*>(TaskAlloc(bytes));
            for (std::uint32_t i = 0; i < size_; ++i) {
                new (&grown[i]) T(std::move(items_[i]));
            }
            Destroy(items_, size_);
            TaskFree(std::exchange(items_, grown));
        }
        capacity_ = capacity;
    }

    // Appends a copy of `item`; a failed growth or copy leaves the list as it was.
    void PushBack(const T& item) {
        ReserveOneMore();
        new (&items_[size_]) T(item);
        ++size_;
    }
    void PushBack(T&& item) {
        ReserveOneMore();
        new (&items_[size_]) T(std::move(item));
        ++size_;
    }

    // Removes the element at `index` (below Size()); the ones behind it move up one place.
    void EraseAt(std::uint32_t index) noexcept {
        if constexpr (IsPlain) {
            std::memmove(items_ + index, items_ + index + 1, (size_ - index - 1) * sizeof(T));
        } else {
            for (std::uint32_t i = index; i + 1 < size_; ++i) {
                items_[i] = std::move(items_[i + 1]);
            }
            items_[size_ - 1].~T();
        }
        --size_;
    }

    void Swap(TaskList& other) noexcept {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    static void Destroy(T* items, std::uint32_t count) noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::uint32_t i = 0; i < count; ++i) {
                items[i].~T();
            }
        }
    }

    T* items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace tq::pql
