/*
 * Checks the search through a chain of parent objects, by type name and from the object itself
 * upwards.
 */
#include "runtime/obj.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

TEST(Obj, FindsItselfOrTheNearestAncestorOfAType) {
    // Two nested groups show that the nearer one wins; case is ignored, but a mere prefix such as
    // "ap" does not match.
    obj_header app{"app", nullptr}, outer{"group", &app}, inner{"group", &outer};
    const auto line = obj_create<obj_header>("line", &inner);
    EXPECT_EQ(obj_find_parent(line.get(), "line"), line.get());
    EXPECT_EQ(obj_find_parent(line.get(), "GROUP"), &inner);
    EXPECT_EQ(obj_find_parent(line.get(), "app"), &app);
    EXPECT_EQ(obj_find_parent(line.get(), "ap"), nullptr);
    EXPECT_EQ(obj_find_parent(nullptr, "app"), nullptr);
    EXPECT_EQ(line->magic, obj_magic::created);
    EXPECT_EQ(app.magic, obj_magic::in_place);
}

} // namespace
} // namespace tipring::test
