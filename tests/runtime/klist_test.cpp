/*
 * Tests the linked list with three kinds of slot: values, plain pointers and owning pointers. They
 * cover the order of sorted insertion, the rule that an element is found by its address, and the
 * moment at which an owned element dies.
 */
#include "runtime/klist.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

template <class Slot>
std::string joined(const klist<Slot>& list) {
    std::string text;
    for (const std::string& element : list)
        text += element + " ";
    return text;
}

TEST(Klist, SortedInsertionKeepsEqualKeysInOrderOfArrival) {
    klist<std::string> list;
    // Compares the digit alone, so "5a" and "5b" are equal and their letters show which came
    // first.
    for (const char* element : {"5a", "3", "5b", "1", "7"})
        list.insert(element, [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    EXPECT_EQ(joined(list), "1 3 5a 5b 7 ");
    EXPECT_EQ(*list.search([](const std::string& element, char key) { return element[0] == key; }, '5'), "5a");
    EXPECT_EQ(list.pop(), "1");
    EXPECT_EQ(list.pop_back(), "7");
    // "3", "5a" and "5b" are left, so the ends join to "35b".
    EXPECT_EQ(*list.first() + *list.last(), "35b");
}

TEST(Klist, ElementsAreKnownByIdentityNotByValue) {
    // Three equal strings: a comparison by value would take the outsider for a member.
    std::string first = "same", second = "same", outsider = "same";
    klist<std::string*> list;
    EXPECT_FALSE(list.first() || list.last());
    list.push_back(&second);
    list.push(&first);
    EXPECT_EQ(list.next(first), &second);
    EXPECT_FALSE(list.next(second) || list.next(outsider) || list.contains(outsider) || list.remove(outsider));
    // The outsider takes over the place of first, and is the one left when second goes.
    list.replace(first, &outsider);
    EXPECT_TRUE(list.remove(second));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.last(), &outsider);
}

TEST(Klist, AnOwnedElementDiesOutsideTheListUnlessItIsHandedOver) {
    struct record {
        ~record() { seen.push_back(list.count()); }
        owning_klist<record>& list;
        std::vector<int>& seen;
    };
    // Must outlive the list and the owner below, because a dying record reads the list and writes
    // here.
    std::vector<int> seen;
    owning_klist<record> list;
    record& dropped = list.push_back(std::unique_ptr<record>{new record{list, seen}});
    record& taken = list.push_back(std::unique_ptr<record>{new record{list, seen}});
    list.remove(dropped);
    const auto owner = list.remove_get(taken);
    EXPECT_EQ(owner.get(), &taken);
    // The single 1 was noted by the dropped record: it was already out of the list, which held one
    // other. The taken record still lives.
    EXPECT_EQ(seen, std::vector{1});
}

} // namespace
} // namespace tipring::test
