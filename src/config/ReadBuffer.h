// A buffer in task memory that the reader reuses from element to element: emptying it keeps
// its storage, so that a read allocates only while the buffer grows to the longest text of the
// read. It always keeps room for one unit more than its capacity, for a terminating zero.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"

namespace tq::pql {

template <class T>
class ReadBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "the buffer holds plain units");

public:
    ReadBuffer() noexcept = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    const T* Data() const noexcept { return units_; }
    std::uint32_t Size() const noexcept { return size_; }
    bool IsEmpty() const noexcept { return size_ == 0; }

    void Clear() noexcept { size_ = 0; }

    // Appends `count` units. Growth doubles the size needed; it throws std::bad_alloc or
    // OutOfRange and keeps the content.
    // The parser hands text over in pieces around each entity, every other piece a single unit
    // (the entity's), which is stored here without a call; the function is small enough to be
    // inlined into the reader's handler.
    void Append(const T* units, std::uint32_t count) {
        if (capacity_ - size_ < count) GrowBy(count);
        T* at = units_ + size_;
        size_ += count;
        if (count == 1) {
            *at = *units;
        } else {
            std::memcpy(at, units, count * sizeof(T));
        }
    }

    // Room for `count` units from the start, whose content the caller writes and then declares
    // with SetSize; the content before is dropped. Throws as Append.
    T* Overwrite(std::uint32_t count) {
        size_ = 0;
        if (capacity_ < count) Grow(count);
        return units_;
    }
    void SetSize(std::uint32_t size) noexcept { size_ = size; }

    // The content followed by a zero unit (a buffer that never held anything gives "").
    const T* Terminated() noexcept {
        static const T empty[1] = {};
        if (units_ == nullptr) return empty;
        units_[size_] = T();
        return units_;
    }

private:
    // Out of line, so that the appends, which almost never grow, stay small enough to inline.
    [[gnu::noinline]] void GrowBy(std::uint32_t count) { Grow(SafeAdd(size_, count)); }

    void Grow(std::uint32_t needed) {
        const std::uint32_t capacity = needed > 0x3FFFFFFFu ? needed : needed * 2;
        const std::uint32_t bytes = SafeMultiply(SafeAdd(capacity, 1), sizeof(T));
        units_ = static_cast<T*>(TaskRealloc(block_.Get(), bytes));
        (void)block_.Release();
        block_.Reset(units_);
        capacity_ = capacity;
    }

    TaskMemoryBlock block_;
    T* units_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

}  // namespace tq::pql
