// Takes a back-trace where GoogleTest is not at hand: the ARM build, optimised as the daemon is. Prints it, and exits
// with 0 only if it names the real call chain.
#include "runtime/btrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tipring;

namespace {

constexpr std::string_view call_chain[] = {"inner_link", "middle_link", "outer_link", "main"};
std::vector<ztext> names;

/// After a call, it keeps that call from becoming a jump.
void keep_frame() { asm volatile(""); }

[[gnu::noinline]] void inner_link() { names = btrace_symbols(std::ssize(call_chain)); }

[[gnu::noinline]] void middle_link() {
    inner_link();
    keep_frame();
}

[[gnu::noinline]] void outer_link() {
    middle_link();
    keep_frame();
}

} // namespace

int main() {
    if (!btrace_init())
        return EXIT_FAILURE;
    outer_link();
    for (const ztext name : names)
        std::puts(name.c_str());
    return std::ranges::equal(names, call_chain, contains) ? EXIT_SUCCESS : EXIT_FAILURE;
}
