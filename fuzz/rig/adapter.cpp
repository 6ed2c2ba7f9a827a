/*
 * Runs the daemon for one fuzz input: the constructor puts the global settings back, turns three
 * digits into a command line and starts the device with it, and wind_down brings the calls to an
 * end. The crossover at the end is called by libFuzzer itself, and mixes two inputs by whole
 * lines.
 */
#include "fuzz/rig/adapter.h"

#include "model/app.h"

#include <random>

namespace tipring::test {
namespace {

constexpr const char* dialects[] = {"", "--oldui", "--newui"};

constexpr const char* further_options[] = {
    "--t38 --obddtmf 1 --mwi 1",
    "--t38 --obddtmf 2 --dispatch --console-phone --early-media --update-systime",
    "--obddtmf 3 --mul-num --u2 202 --pmode 2 --reg-mode 1 --login-logout -t 4 -f 777",
    "--gateway 1 --ignore_contact --auto-idle 5",
};

/// Those that the options above change, and those that change while the daemon runs.
auto settings() {
    // The tuple holds references, so that one assignment writes all of these variables. A setting
    // that is changed but not listed here would carry over into the next input.
    return std::tie(gi_omode, gi_old_ui, gi_t38, gi_outband_dtmf_type, gi_dispatch, gi_cs_phone, gi_early_media,
                    gi_update_system_time, gi_mul_num, gi_pmode, gi_reg_mode, gi_login_logout, gi_gateway, gi_p2p,
                    gi_no_keepalive, gi_ignore_contact, gi_auto_idle, gi_set_ptime, gi_reg_send_star, gi_proxy,
                    gs_dial_digits);
}

void restore_settings() {
    // Copied by value on the first call, which has to come before any device has started, or
    // changed settings would be taken for the defaults.
    static const auto defaults = std::apply([](auto... values) { return std::tuple{values...}; }, settings());
    settings() = defaults;
}

bool has_live_call(const line& line) {
    return line.calls.search([](const call& call) { return call.kind != CALL_HELD; });
}

/// Splits a text at two line starts, picked at random.
std::array<std::string_view, 3> split_in_three(std::string_view text, std::minstd_rand& random) {
    // A piece starts with the line end itself: "ab", "cd" and "ef" on three lines can become "ab",
    // a line end with "cd", and a line end with "ef". Past the last line end, the size of the text
    // is given.
    const auto line_start = [&](std::size_t from) { return std::min(text.find('\n', from), text.size()); };
    const std::size_t first = line_start(random() % (text.size() + 1));
    // The range is itself a random power of two, from 1 to 1024, so that short middle pieces come
    // up more often than long ones.
    const std::size_t second = line_start(first + random() % (1u << random() % 11));
    return {text.substr(0, first), text.substr(first, second - first), text.substr(second)};
}

} // namespace

adapter::adapter(std::string_view& input) {
    on_failure = [this](const std::string& why, place) { found(log.text() + "\n" + why); };
    restore_settings();
    // Each choice is a statement of its own because the order in which function arguments are
    // evaluated is not fixed. "012" gives mode 0, "--oldui" and the third row of further options.
    const unsigned mode = take_choice(input, 6);
    const char* dialect = dialects[take_choice(input, std::size(dialects))];
    const char* further = further_options[take_choice(input, std::size(further_options))];
    start({.options = format("-e 60 --mode %u %s %s", mode, dialect, further)});
}

adapter::~adapter() { log.clear(); }

void adapter::wind_down() {
    peer.answers.clear();
    // At most 20 rounds, each of which lets 40 s pass only if a call is still live after the
    // commands.
    for (int round = 0; round < 20 && has_live_call(line_at()); ++round) {
        handset.send("hd");
        handset.send("hu");
        if (has_live_call(line_at()))
            advance(40s);
    }
    if (has_live_call(line_at()))
        fail(format("a call cannot be ended, in state %d", state()), {});
}

/// These inputs are made of lines, so whole lines of one take the place of some of another.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* one, std::size_t one_size,
                                                 const std::uint8_t* other, std::size_t other_size, char* result,
                                                 std::size_t room, unsigned seed) {
    std::minstd_rand random{seed};
    const auto own = split_in_three(as_text({one, one_size}), random);
    const auto foreign = split_in_three(as_text({other, other_size}), random);
    // What exceeds `room` is cut off, and the number of bytes written is returned.
    return std::string{own[0]}.append(foreign[1]).append(own[2]).copy(result, room);
}

} // namespace tipring::test
