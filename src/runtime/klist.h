// The one list type. It holds values, owning pointers or plain pointers, and in every case shows the elements
// themselves: a loop over a klist<call*> or a klist<std::unique_ptr<call>> sees call&. Adding or removing an element
// never moves another.
#pragma once

#include <algorithm>
#include <cassert>
#include <list>
#include <memory>

namespace tipring {

template <class Slot>
class klist {
    static auto& element_of(const Slot& slot) {
        if constexpr (requires { *slot; })
            return *slot;
        else
            return const_cast<Slot&>(slot);
    }

public:
    using element = std::remove_reference_t<decltype(element_of(std::declval<Slot>()))>;

    struct iterator {
        typename std::list<Slot>::const_iterator position;
        element& operator*() const { return element_of(*position); }
        void operator++() { ++position; }
        bool operator==(const iterator&) const = default;
    };

    iterator begin() const { return {slots_.begin()}; }
    iterator end() const { return {slots_.end()}; }
    bool empty() const { return slots_.empty(); }
    int count() const { return static_cast<int>(slots_.size()); }

    element* first() const { return at(slots_.begin()); }
    element* last() const { return empty() ? nullptr : &element_of(slots_.back()); }

    /// Null at the end, and for an element that is not in the list.
    element* next(const element& previous) const {
        auto position = locate(previous);
        return position == slots_.end() ? nullptr : at(++position);
    }

    /// The first element for which `matches(element, keys...)` holds, or null.
    template <class Predicate, class... Keys>
    element* search(Predicate matches, const Keys&... keys) const {
        return at(find([&](element& candidate) { return matches(candidate, keys...); }));
    }

    bool contains(const element& wanted) const { return locate(wanted) != slots_.end(); }

    element& push(Slot slot) { return element_of(slots_.emplace_front(std::move(slot))); }
    element& push_back(Slot slot) { return element_of(slots_.emplace_back(std::move(slot))); }

    /// Keeps the list sorted by `before`; equal elements stay in their order of arrival.
    template <class Order>
    element& insert(Slot slot, Order before) {
        const auto position = find([&](element& other) { return before(element_of(slot), other); });
        return element_of(*slots_.insert(position, std::move(slot)));
    }

    /// These three hand an element, which must be there, over to the caller.
    Slot pop() { return take(slots_.begin()); }
    Slot pop_back() { return take(std::prev(slots_.end())); }
    Slot remove_get(const element& wanted) { return take(locate(wanted)); }

    /// False when the element was not in the list.
    bool remove(const element& unwanted) {
        const auto position = locate(unwanted);
        if (position == slots_.end())
            return false;
        take(position);
        return true;
    }

    template <class Predicate>
    void remove_all(Predicate matches) {
        slots_.remove_if([&](const Slot& slot) { return matches(element_of(slot)); });
    }

    /// Puts `slot` where `old`, which must be there, stands.
    void replace(const element& old, Slot slot) { const_cast<Slot&>(*locate(old)) = std::move(slot); }

    void clear() { slots_.clear(); }

private:
    using place = typename std::list<Slot>::const_iterator;

    element* at(place position) const { return position == slots_.end() ? nullptr : &element_of(*position); }

    template <class Predicate>
    place find(Predicate matches) const {
        return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& slot) { return matches(element_of(slot)); });
    }

    place locate(const element& wanted) const {
        return find([&](const element& candidate) { return &candidate == &wanted; });
    }

    Slot take(place position) {
        assert(position != slots_.end());
        Slot slot = std::move(const_cast<Slot&>(*position));
        slots_.erase(position);
        return slot;
    }

    std::list<Slot> slots_;
};

/// A list that owns records made by their create function.
template <class T>
using owning_klist = klist<std::unique_ptr<T>>;

} // namespace tipring
