// A counted reference to a COM-style object (AddRef/Release): the reference is released when
// the owner goes, a copy takes a reference of its own, Attach/Detach hand over a reference
// without counting.
#pragma once

#include <utility>

namespace tq::pql {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes a new reference to `object` (AddRef); null holds nothing.
    explicit ComPtr(T* object) noexcept : object_(object) { AddRef(); }
    ComPtr(const ComPtr& other) noexcept : object_(other.object_) { AddRef(); }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr copy(other);
        Swap(copy);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr taken(std::move(other));
        Swap(taken);
        return *this;
    }
    ~ComPtr() { Reset(); }

    // Takes over a reference the caller already holds (no AddRef).
    static ComPtr Attached(T* object) noexcept {
        ComPtr owner;
        owner.object_ = object;
        return owner;
    }
    // Releases the reference held, then takes over `object`'s reference (no AddRef).
    void Attach(T* object) noexcept {
        Reset();
        object_ = object;
    }
    // Hands the reference over to the caller (no Release); the owner holds nothing afterwards.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(object_, nullptr); }
    // Releases the reference held, if any.
    void Reset() noexcept {
        if (T* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }
    // Releases the reference held and gives the address of the empty pointer, for a call that
    // hands out a new reference through an output argument.
    T** Put() noexcept {
        Reset();
        return &object_;
    }

    // The address of the pointer held, for an in/out argument: the callee may replace the
    // reference, releasing the one it was given and leaving a new one in its place.
    T** InOut() noexcept { return &object_; }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    void Swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }

private:
    void AddRef() const noexcept {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }

    T* object_ = nullptr;
};

}  // namespace tq::pql
