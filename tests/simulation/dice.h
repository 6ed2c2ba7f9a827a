// Chance that follows from a seed alone, whatever the compiler's library.
#pragma once

#include <initializer_list>
#include <iterator>
#include <numeric>
#include <random>
#include <vector>

namespace tipring::test {

class dice {
public:
    explicit dice(unsigned seed) : engine_(seed) {}

    int below(std::size_t limit) { return static_cast<int>(engine_() % limit); }
    bool percent(int chance) { return below(100) < chance; }

    /// What is listed twice comes twice as often.
    template <class T>
    T one_of(std::initializer_list<T> choices) {
        return choices.begin()[below(choices.size())];
    }

    /// An element of a list that is not empty, most often one of the last.
    template <class List>
    auto recent(List& list) {
        auto position = std::prev(list.end());
        while (position != list.begin() && percent(45))
            --position;
        return position;
    }

    /// An index, as likely as its weight says. One weight at least is above 0.
    int weighted(const std::vector<int>& weights) {
        int index = 0;
        for (int left = below(std::reduce(weights.begin(), weights.end())); (left -= weights[index]) >= 0;)
            ++index;
        return index;
    }

private:
    std::mt19937 engine_;
};

} // namespace tipring::test
