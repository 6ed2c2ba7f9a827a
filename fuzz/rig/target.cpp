/*
 * Connects libFuzzer with a target's fuzz_one. The sandbox and the virtual time are set up once,
 * before the first input, and each input is then handed on as text, from which the helpers here
 * take choices and pieces off the front.
 */
#include "fuzz/rig/target.h"

#include "rig/sandbox.h"
#include "rig/virtual_time.h"

#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

namespace tipring::test {

void found(const std::string& fault) {
    __sanitizer_report_error_summary(fault.c_str());
    std::abort();
}

unsigned take_choice(std::string_view& input, std::size_t count) {
    // An empty input chooses 0. Other characters than digits count too: "A" is 17 above "0", and
    // of 8 choices gives 1.
    const std::uint8_t choice = input.empty() ? 0 : input.front() - '0';
    input = text_from(input, 1);
    return choice % count;
}

std::string_view take_piece(std::string_view& input, std::string_view separator) {
    const std::string_view piece = input.substr(0, input.find(separator));
    input = text_from(input, piece.size() + separator.size());
    return piece;
}

} // namespace tipring::test

extern "C" {

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int LLVMFuzzerInitialize(int* argc, char*** argv) {
    tipring::test::enter_sandbox();
    tipring::test::use_virtual_time();

    // With this flag libFuzzer and the sanitizers keep the terminal for themselves.
    static char silence[] = "-close_fd_mask=3";
    // Static, because argv points into it after the return. The extra element is the null pointer
    // that ends argv.
    static std::vector<char*> arguments(*argv, *argv + *argc + 1);
    arguments.insert(arguments.begin() + 1, silence);
    *argv = arguments.data();
    ++*argc;
    return 0;
}

int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tipring::test::fuzz_one(tipring::as_text({data, size}));
    return 0;
}

} // extern "C"
