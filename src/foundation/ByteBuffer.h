// Reference-counted, copy-on-write byte buffer in task memory.
//
// A handle points to a shared representation (or is null and holds nothing). Copies share the
// representation at the cost of one atomic increment; the bytes are copied only when a shared
// buffer is appended to. Growth adds the larger of 128 bytes and a tenth of the needed size.
// All memory comes from the task allocator's IMalloc. Allocation failure throws std::bad_alloc
// and leaves the buffer as it was; a size above 0xFFFFFFFF throws exception::OutOfRange.
#pragma once

#include <cstdint>

namespace tq::pql {

class ByteBuffer {
public:
    // Null handle.
    ByteBuffer() noexcept = default;
    // A private representation with room for `capacity` bytes (none allocated for 0).
    explicit ByteBuffer(std::uint32_t capacity);
    // A null handle, then Append(data, length).
    ByteBuffer(const void* data, std::uint32_t length);
    // Shares the other's representation.
    ByteBuffer(const ByteBuffer& other) noexcept;
    // Takes the other's representation and leaves it a null handle.
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(const ByteBuffer& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    // Drops this handle's reference; the handle becomes null.
    void Release() noexcept;
    void Swap(ByteBuffer& other) noexcept;

    // Start of the bytes, or null for a null handle or a buffer without storage.
    const std::uint8_t* Data() const noexcept;
    std::uint32_t Size() const noexcept;
    std::uint32_t Capacity() const noexcept;
    bool IsNull() const noexcept { return rep_ == nullptr; }
    // True when another handle shares this representation.
    bool IsShared() const noexcept;

    // Appends `length` bytes; length 0 or a null pointer does nothing at all (a null handle
    // stays null). A shared representation is first made private. On failure the handle keeps
    // its previous bytes (a null handle stays null).
    void Append(const void* data, std::uint32_t length);

    // The capacity that growth asks for when `needed` bytes must fit: needed plus the larger of
    // 128 and needed / 10, or needed alone when that sum would pass 0xFFFFFFFF.
    static std::uint32_t GrowthCapacity(std::uint32_t needed) noexcept;

    // The shared representation (defined in ByteBuffer.cpp).
    struct Representation;

private:
    explicit ByteBuffer(Representation* rep) noexcept : rep_(rep) {}
    void MakePrivate();
    void AppendToPrivate(const std::uint8_t* bytes, std::uint32_t length);

    Representation* rep_ = nullptr;
};

}  // namespace tq::pql
