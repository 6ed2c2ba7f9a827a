// What all the scripted parties of a flow share: turning the daemon's loop, and saying what they expect.
#pragma once

#include "runtime/clock.h"

#include <functional>
#include <string>
#include <vector>

namespace tipring::test {

using texts = std::vector<std::string>;

/// Turns the loop, without moving the clock, until neither the daemon nor a stand-in has anything left to do. Every
/// sending ends with this, and every expectation begins with it.
void settle();

/// Turns the loop while the clock moves on.
void advance(milliseconds time);

/// Whatever `actions` send reaches the daemon before its loop turns again.
void at_once(const std::function<void()>& actions);

/// As a last parameter with a default: the line of the test that called.
struct place {
    place(const char* its_file = __builtin_FILE(), int its_line = __builtin_LINE()) : file(its_file), line(its_line) {}
    const char* file;
    int line;
};

/// Ends the flow: nothing that follows a missed expectation means much. It aborts unless `on_failure` throws.
[[noreturn]] void fail(const std::string& why, place at);
inline std::function<void(const std::string& why, place at)> on_failure;

/// Whether `text` is exactly `pattern`, in which each "{}" stands for any characters within one line.
bool matches(std::string_view text, std::string_view pattern);

/// Each fails unless the patterns match: all the texts one for one; some of them, in order; some, in any order.
void check_exactly(const texts& actual, const texts& patterns, const std::string& what, place at);
void check_in_order(const texts& actual, const texts& patterns, const std::string& what, place at);
void check_among(const texts& actual, const texts& patterns, const std::string& what, place at);

/// The texts, for a failure's message.
std::string listed(const texts& items);

/// What a party was told. Each look at it takes all that came since the last one.
class transcript {
public:
    explicit transcript(std::string party) : party_(std::move(party)) {}

    texts take();
    void drain() { take(); }
    void expect(const texts& patterns, place at = {}) { check_exactly(take(), patterns, party_, at); }
    void expect_nothing(place at = {}) { expect({}, at); }

    /// These in this order, whatever came before, between and after them.
    void expect_some(const texts& patterns, place at = {}) { check_in_order(take(), patterns, party_, at); }

protected:
    void record(std::string text) { texts_.push_back(std::move(text)); }

private:
    std::string party_;
    texts texts_;
};

} // namespace tipring::test
