// The owner of one resource: a handle and the policy that says what "no resource" is and how
// the resource is closed. Every resource kind of the library is a one-line alias of it, so no
// path can forget a close.
//
// A policy provides `Handle`, a constexpr static `Invalid()` and `Close(Handle) noexcept`. Close
// may be a member: a policy can carry state (the resolver's free function, for one), which
// moves with the handle.
#pragma once

#include <utility>

namespace tq::pql {

template <class Policy>
class UniqueResource {
public:
    using Handle = typename Policy::Handle;

    UniqueResource() noexcept = default;
    explicit UniqueResource(Handle handle, Policy policy = Policy()) noexcept
        : handle_(handle), policy_(std::move(policy)) {}
    UniqueResource(UniqueResource&& other) noexcept : handle_(other.Release()), policy_(std::move(other.policy_)) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
            policy_ = std::move(other.policy_);
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { Reset(); }

    Handle Get() const noexcept { return handle_; }
    bool IsValid() const noexcept { return handle_ != Policy::Invalid(); }
    explicit operator bool() const noexcept { return IsValid(); }
    const Policy& GetPolicy() const noexcept { return policy_; }
    // For pointer handles.
    Handle operator->() const noexcept { return handle_; }

    // Hands the resource over to the caller; the owner holds nothing afterwards.
    [[nodiscard]] Handle Release() noexcept { return std::exchange(handle_, Policy::Invalid()); }
    // Closes the resource held, if any, and takes `handle`.
    void Reset(Handle handle = Policy::Invalid()) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (old != Policy::Invalid()) {
            policy_.Close(old);
        }
    }
    // Closes the resource held and gives the address of the empty handle, for a system function
    // that writes a new resource through an output argument.
    Handle* Put() noexcept {
        Reset();
        return &handle_;
    }

private:
    Handle handle_ = Policy::Invalid();
    Policy policy_;
};

// Policy of an object allocated singly with new.
template <class T>
struct DeletePolicy {
    using Handle = T*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle object) noexcept { delete object; }
};

// Policy of an array allocated with new[].
template <class T>
struct DeleteArrayPolicy {
    using Handle = T*;
    static constexpr Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle items) noexcept { delete[] items; }
};

template <class T>
using UniqueObject = UniqueResource<DeletePolicy<T>>;
template <class T>
using UniqueArray = UniqueResource<DeleteArrayPolicy<T>>;

}  // namespace tq::pql
