// A counted reference to an object that keeps its own count, as the local engine's objects do:
// the object's addRef() when a reference is added, its release() when one goes. The modules of
// the process that share the foundation (this library and the local engine libraries) hand
// such references to each other.
#pragma once

#include <utility>

namespace tq::pql {

template <class T>
class SmartPtr {
public:
    SmartPtr() noexcept = default;
    // A new reference to `object` (null: none).
    explicit SmartPtr(T* object) noexcept : object_(object) {
        if (object_ != nullptr) object_->addRef();
    }
    SmartPtr(const SmartPtr& other) noexcept : SmartPtr(other.object_) {}
    SmartPtr(SmartPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    SmartPtr& operator=(const SmartPtr& other) noexcept {
        SmartPtr(other).Swap(*this);
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other) noexcept {
        SmartPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ~SmartPtr() { Reset(); }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Gives up the reference held, if any.
    void Reset() noexcept {
        if (T* object = std::exchange(object_, nullptr); object != nullptr) object->release();
    }
    void Swap(SmartPtr& other) noexcept { std::swap(object_, other.object_); }

private:
    T* object_ = nullptr;
};

}  // namespace tq::pql
