/*
 * Checks that a SmartPtr holds one reference to its object and gives it back once, through copy,
 * move, assignment and reset. Counted only counts and never deletes itself, so the tests can use
 * local objects and still read the count after the last release.
 */
#include <utility>

#include <gtest/gtest.h>

#include "foundation/SmartPtr.h"

namespace {

using tq::pql::SmartPtr;

// An object that keeps its own count, as the local engine's objects do.
class Counted {
public:
    void addRef() { ++count; }
    void release() { --count; }
    int count = 0;
};

TEST(SmartPtrTest, EachReferenceIsAddedAndReleasedOnce) {
    Counted object;
    {
        SmartPtr<Counted> first(&object);
        EXPECT_EQ(object.count, 1);
        SmartPtr<Counted> copy(first);
        EXPECT_EQ(object.count, 2);
        SmartPtr<Counted> moved(std::move(copy));
        // The move takes over the reference of its source, so nothing is added.
        EXPECT_EQ(object.count, 2);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.Get(), &object);
        moved.Reset();
        EXPECT_EQ(object.count, 1);
        EXPECT_FALSE(moved);
    }
    EXPECT_EQ(object.count, 0);
}

TEST(SmartPtrTest, AssignmentReleasesTheOldObjectAndKeepsSelfAssignmentWhole) {
    Counted a;
    Counted b;
    SmartPtr<Counted> p(&a);
    SmartPtr<Counted> q(&b);
    p = q;
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(b.count, 2);
    // Releasing before adding could destroy an object whose only reference is this one.
    p = p;
    EXPECT_EQ(b.count, 2);
    q = SmartPtr<Counted>(&a);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
    p = std::move(q);
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(&*p, &a);
}

TEST(SmartPtrTest, EmptyPointerReleasesNothing) {
    SmartPtr<Counted> empty;
    SmartPtr<Counted> null(nullptr);
    // Copying an empty pointer must not call addRef through null.
    SmartPtr<Counted> copy(empty);
    EXPECT_FALSE(empty);
    EXPECT_EQ(null.Get(), nullptr);
    copy.Reset();
}

}  // namespace
