// A growable array of plain records in task memory, so that a copy of it can be handed to a
// caller who frees it with the task allocator.
//
// A full list grows to twice its capacity plus one element; every size is computed with the
// overflow-tested arithmetic (OutOfRange instead of a short block). Allocation failure throws
// std::bad_alloc and leaves the list as it was.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

template <class T>
class TaskList {
    static_assert(std::is_trivially_copyable_v<T>, "TaskList holds plain records");

public:
    TaskList() noexcept = default;
    // Exact-size copy.
    TaskList(const TaskList& other) : items_(nullptr), size_(0), capacity_(0)
    {
        if (other.size_ == 0)
            return;
        items_ = static_cast<T*>(TaskAlloc(SafeMultiply(other.size_, sizeof(T))));
        std::memcpy(items_, other.items_, other.size_ * sizeof(T));
        size_ = capacity_ = other.size_;
    }
    // Copies, then releases the former storage.
    TaskList& operator=(const TaskList& other)
    {
        TaskList copy(other);
        Swap(copy);
        return *this;
    }
    ~TaskList() { TaskFree(items_); }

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
    void ReserveOneMore()
    {
        if (size_ < capacity_)
            return;
        const std::uint32_t capacity = SafeInteger(capacity_).Double().Add(1).Value();
        void* grown = TaskRealloc(items_, SafeMultiply(capacity, sizeof(T)));
        items_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

    void PushBack(const T& item)
    {
        ReserveOneMore();
        items_[size_++] = item;
    }

    // Removes the element at `index` (below Size()); the ones behind it move up one place.
    void EraseAt(std::uint32_t index) noexcept
    {
        std::memmove(items_ + index, items_ + index + 1, (size_ - index - 1) * sizeof(T));
        --size_;
    }

    void Swap(TaskList& other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

private:
    T* items_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace tq::pql
