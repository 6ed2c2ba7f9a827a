// Handset commands, one on each line, after the three digits that choose the options. The peer grants every request.
// A tab stands for a line end within a command. A line "<" has the peer call, and "+" lets seconds pass.
#include "fuzz/rig/adapter.h"

namespace tipring::test {

void fuzz_one(std::string_view input) {
    adapter adapter{input};
    for (const char* method : {"INVITE", "CANCEL", "BYE", "REFER", "INFO", "MESSAGE", "NOTIFY", "SUBSCRIBE", "OPTIONS"})
        adapter.peer.answers[method] = 200;

    for (int lines = 0; lines < 40 && !input.empty(); ++lines) {
        std::string command{next_field(input, '\n')};
        std::replace(command.begin(), command.end(), '\t', '\n');
        if (command == "<")
            adapter.peer.invite("201");
        else if (command.starts_with('+'))
            advance(seconds{std::clamp(to_int(command), 0, 40)});
        else
            adapter.handset.send(command);
    }
    adapter.wind_down();
}

} // namespace tipring::test
