// Base class of objects that own something that must not be duplicated.
#pragma once

namespace tq::pql {

// Empty, no virtual operations; copying a derived object does not compile.
class Noncopyable {
public:
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;

protected:
    Noncopyable() = default;
    ~Noncopyable() = default;
};

}  // namespace tq::pql
