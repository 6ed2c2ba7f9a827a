#include "standin/handset.h"
#include "standin/program.h"

#include <cstdio>
#include <err.h>
#include <getopt.h>
#include <unistd.h>

namespace tipring::standin {
namespace {

constexpr const char* usage = R"(Usage: tipring-ui [OPTION]... [LINE]
Stands in for the handset of line LINE (from 0, the default). It sends each line of standard
input as a command ("hd" lifts the handset, "hu" hangs up, "hf" flashes, digits dial), prints
it after "> ", prints each text that it receives after "< ", and ends with its input.

  -a, --address ADDRESS  receive on this path or a.b.c.d:port (default /tmp/.ippuiLINE)
  -d, --daemon PATH      send to this path (default /tmp/.ippui_cliLINE); over UDP,
                         commands go to where the last text came from
  -t, --timeout SECONDS  the time limit of /wait (default 10)
  -h, --help             show this text

In the input:
  /wait TEXT      wait for a text that begins with TEXT and follows the one last waited for
  /sleep SECONDS  pause

The exit status is 1 if a text does not come in time, a command cannot be sent, or a signal
ends the program before its input does.
)";

constexpr option long_options[] = {
    {"address", required_argument, nullptr, 'a'},
    {"daemon", required_argument, nullptr, 'd'},
    {"timeout", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {},
};

struct ui_options {
    std::string address;
    std::string line_path;
    milliseconds time_limit = 10s;
};

std::optional<milliseconds> parse_seconds(ztext text) {
    char* end = nullptr;
    const double count = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !(count >= 0 && count <= 1e6))
        return std::nullopt;
    return std::chrono::round<milliseconds>(std::chrono::duration<double>{count});
}

ui_options read_options(int argc, char** argv) {
    ui_options options;
    std::optional time_limit = options.time_limit;
    for (int letter; (letter = getopt_long(argc, argv, "a:d:t:h", long_options, nullptr)) != -1;)
        // clang-format off
        switch (letter) {
        case 'a': options.address = optarg; break;
        case 'd': options.line_path = optarg; break;
        case 't': time_limit = parse_seconds(optarg); break;
        default:  exit_with_usage(usage, letter == 'h');
        }
    // clang-format on
    const auto line = line_index_argument(argc, argv);
    if (!line || !time_limit)
        exit_with_usage(usage, false);
    return {options.address.empty() ? handset::default_address(*line) : options.address,
            options.line_path.empty() ? handset::default_line_path(*line) : options.line_path, *time_limit};
}

/// Runs the lines of standard input against a handset, and prints its texts as they come.
class console {
public:
    explicit console(const ui_options& options)
        : phone_(options.address, options.line_path), time_limit_(options.time_limit) {}

    bool run() {
        if (!phone_.start())
            err(EXIT_FAILURE, "cannot receive on %s", phone_.address().c_str());
        while (const auto line = read_line())
            if (!perform(*line) && !isatty(STDIN_FILENO)) // a person can try again; a script ends here
                return false;
        return !interrupted();
    }

private:
    void print_texts() {
        while (const auto text = phone_.receive()) {
            std::printf("< %s\n", printable(chop(*text)).c_str());
            unclaimed_.push_back(*text);
        }
    }

    /// Prints texts until `done` holds; false when the deadline or a signal comes first.
    template <class Condition>
    bool listen_until(instant deadline, Condition done) {
        for (print_texts(); !done(); print_texts()) {
            if (interrupted() || monotonic_now() >= deadline)
                return false;
            wait_readable({phone_.descriptor()}, deadline);
        }
        return true;
    }

    /// False when the input has ended.
    bool read_input() {
        wait_readable({STDIN_FILENO, phone_.descriptor()});
        print_texts();
        if (!is_readable(STDIN_FILENO))
            return true;
        char chunk[4096];
        const ssize_t size = read(STDIN_FILENO, chunk, sizeof chunk);
        input_.append(chunk, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        return size > 0;
    }

    std::optional<std::string> read_line() {
        for (bool open = true; open && !interrupted() && !contains(input_, "\n");)
            open = read_input();
        if (interrupted() || input_.empty())
            return std::nullopt;
        std::string line{text_before(input_, '\n')};
        input_.erase(0, line.size() + 1);
        return line;
    }

    bool perform(std::string_view line) {
        line = chop(line);
        if (!line.starts_with('/'))
            return line.empty() || send(std::string{line});
        const std::string_view directive = text_before(line, ' ');
        const std::string argument{chop(text_after(line, ' '))};
        if (directive == "/wait")
            return wait(argument);
        if (const auto pause = parse_seconds(argument); pause && directive == "/sleep")
            return sleep(*pause);
        warnx("cannot understand \"%s\"", std::string{line}.c_str());
        return false;
    }

    bool send(const std::string& command) {
        // The daemon drops the last character of these two, which it expects to be a line end.
        const bool needs_line_end = command.starts_with("RPID ") || command.starts_with("PNUM ");
        const instant deadline = monotonic_now() + time_limit_;
        while (!phone_.send(needs_line_end ? command + '\n' : command)) {
            if (errno != EAGAIN || monotonic_now() >= deadline || interrupted()) {
                warn("cannot send \"%s\"", command.c_str());
                return false;
            }
            sleep(10ms);
        }
        std::printf("> %s\n", command.c_str());
        return true;
    }

    bool wait(const std::string& beginning) {
        if (listen_until(monotonic_now() + time_limit_, [&] { return claim(beginning); }))
            return true;
        warnx("\"%s\" did not come", beginning.c_str());
        return false;
    }

    bool sleep(milliseconds pause) {
        listen_until(monotonic_now() + pause, [] { return false; });
        return true;
    }

    /// Drops the texts up to and including the first that begins so; true if there was one.
    bool claim(std::string_view beginning) {
        while (!unclaimed_.empty()) {
            const bool found = unclaimed_.front().starts_with(beginning);
            unclaimed_.pop_front();
            if (found)
                return true;
        }
        return false;
    }

    handset phone_;
    milliseconds time_limit_;
    std::string input_;
    std::deque<std::string> unclaimed_;
};

} // namespace
} // namespace tipring::standin

int main(int argc, char** argv) {
    using namespace tipring::standin;
    begin_program();
    return console{read_options(argc, argv)}.run() ? EXIT_SUCCESS : EXIT_FAILURE;
}
