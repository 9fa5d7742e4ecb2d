// Reference-counted, copy-on-write byte buffer over the task allocator's IMalloc.
#include "foundation/ByteBuffer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/SafeInteger.h"
#include "foundation/TaskMemory.h"
#include "foundation/UniqueResource.h"
#include "foundation/Win32.h"

namespace tq::pql {

// The shared representation: a 16-byte block of IMalloc memory.
struct ByteBuffer::Representation {
    std::atomic<std::int32_t> count;
    std::uint8_t* data;
    std::uint32_t capacity;
    std::uint8_t* end;

    std::uint32_t Size() const { return static_cast<std::uint32_t>(end - data); }
};
static_assert(sizeof(void*) != 4 || sizeof(ByteBuffer::Representation) == 16,
              "the representation is a block of 16 bytes");

namespace {

using Representation = ByteBuffer::Representation;

// Blocks come from the task allocator's IMalloc; without it (CoGetMalloc failed) they reach the
// same allocator through the CoTaskMem functions.
void* AllocBlock(std::uint32_t n) noexcept {
    IMalloc* malloc = GetTaskMalloc();
    return malloc != nullptr ? malloc->Alloc(n) : CoTaskMemAlloc(n);
}
void* ReallocBlock(void* p, std::uint32_t n) noexcept {
    IMalloc* malloc = GetTaskMalloc();
    return malloc != nullptr ? malloc->Realloc(p, n) : CoTaskMemRealloc(p, n);
}
void FreeBlock(void* p) noexcept {
    IMalloc* malloc = GetTaskMalloc();
    if (malloc != nullptr) {
        malloc->Free(p);
    } else {
        CoTaskMemFree(p);
    }
}

// A new representation with count 1 and no bytes.
Representation* NewRepresentation() {
    void* block = AllocBlock(sizeof(Representation));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    auto* rep = static_cast<Representation*>(block);
    new (&rep->count) std::atomic<std::int32_t>(1);
    rep->data = nullptr;
    rep->capacity = 0;
    rep->end = nullptr;
    return rep;
}

void FreeRepresentation(Representation* rep) noexcept {
    if (rep->data != nullptr) {
        FreeBlock(rep->data);
    }
    rep->count.~atomic();
    FreeBlock(rep);
}

// Owner of a representation not yet handed to a ByteBuffer.
struct RepresentationPolicy {
    using Handle = Representation*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle rep) noexcept { FreeRepresentation(rep); }
};
using OwnedRepresentation = UniqueResource<RepresentationPolicy>;

// Drops one reference; the last one frees the representation.
void Unshare(Representation* rep) noexcept {
    if (rep != nullptr && rep->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        FreeRepresentation(rep);
    }
}

// Resizes the byte block to `capacity` bytes; on failure the representation is unchanged.
void Resize(Representation* rep, std::uint32_t capacity) {
    const std::uint32_t size = rep->Size();
    void* block = ReallocBlock(rep->data, capacity);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    rep->data = static_cast<std::uint8_t*>(block);
    rep->end = rep->data + size;
    rep->capacity = capacity;
}

// Makes room for `capacity` bytes in all.
void Reserve(Representation* rep, std::uint32_t capacity) {
    if (capacity > rep->capacity) {
        Resize(rep, capacity);
    }
}

}  // namespace

ByteBuffer::ByteBuffer(std::uint32_t capacity) {
    OwnedRepresentation rep(NewRepresentation());
    Reserve(rep.Get(), capacity);
    rep_ = rep.Release();
}

ByteBuffer::ByteBuffer(const void* data, std::uint32_t length) { Append(data, length); }

ByteBuffer::ByteBuffer(const ByteBuffer& other) noexcept : rep_(other.rep_) {
    if (rep_ != nullptr) {
        rep_->count.fetch_add(1, std::memory_order_relaxed);
    }
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) noexcept {
    if (rep_ != other.rep_) {
        ByteBuffer copy(other);
        Swap(copy);
    }
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        rep_ = std::exchange(other.rep_, nullptr);
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { Release(); }

void ByteBuffer::Release() noexcept { Unshare(std::exchange(rep_, nullptr)); }

void ByteBuffer::Swap(ByteBuffer& other) noexcept { std::swap(rep_, other.rep_); }

const std::uint8_t* ByteBuffer::Data() const noexcept { return rep_ == nullptr ? nullptr : rep_->data; }

std::uint32_t ByteBuffer::Size() const noexcept { return rep_ == nullptr ? 0 : rep_->Size(); }

std::uint32_t ByteBuffer::Capacity() const noexcept { return rep_ == nullptr ? 0 : rep_->capacity; }

bool ByteBuffer::IsShared() const noexcept {
    return rep_ != nullptr && rep_->count.load(std::memory_order_acquire) > 1;
}

std::uint32_t ByteBuffer::GrowthCapacity(std::uint32_t needed) noexcept {
    const std::uint32_t increment = needed / 10 > 128 ? needed / 10 : 128;
    return increment > 0xFFFFFFFFu - needed ? needed : needed + increment;
}

// Replaces a shared representation with a private copy of the bytes in use, in a block of
// exactly their size.
void ByteBuffer::MakePrivate() {
    OwnedRepresentation copy(NewRepresentation());
    const std::uint32_t size = rep_->Size();
    if (size != 0) {
        Resize(copy.Get(), size);
        std::memcpy(copy->data, rep_->data, size);
        copy->end = copy->data + size;
    }
    Unshare(std::exchange(rep_, copy.Release()));
}

void ByteBuffer::Append(const void* data, std::uint32_t length) {
    if (length == 0 || data == nullptr) {
        return;
    }
    if (rep_ == nullptr) {
        ByteBuffer fresh(NewRepresentation());
        fresh.AppendToPrivate(static_cast<const std::uint8_t*>(data), length);
        Swap(fresh);
        return;
    }
    if (IsShared()) {
        MakePrivate();
    }
    AppendToPrivate(static_cast<const std::uint8_t*>(data), length);
}

// Appends to a representation that no other handle shares. Bytes taken from the buffer itself
// are read from their new place after growth.
void ByteBuffer::AppendToPrivate(const std::uint8_t* bytes, std::uint32_t length) {
    const std::uint32_t needed = SafeAdd(rep_->Size(), length);
    if (needed > rep_->capacity) {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes);
        const auto start = reinterpret_cast<std::uintptr_t>(rep_->data);
        const bool own = rep_->data != nullptr && address >= start && address < start + rep_->capacity;
        Resize(rep_, GrowthCapacity(needed));
        if (own) {
            bytes = rep_->data + (address - start);
        }
    }
    std::memmove(rep_->end, bytes, length);
    rep_->end += length;
}

}  // namespace tq::pql
