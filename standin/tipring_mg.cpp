#include "standin/media_gateway.h"
#include "standin/program.h"

#include <cstdio>
#include <err.h>
#include <getopt.h>

namespace tipring::standin {
namespace {

constexpr const char* usage = R"(Usage: tipring-mg [OPTION]... [LINE]
Stands in for the media gateway of line LINE (from 0, the default), and prints what each
channel is told. It reserves RTP ports but carries no audio.

  -a, --address ADDRESS  listen on this path or a.b.c.d[:port] (default /tmp/mgLINE)
  -m, --media-host HOST  reserve the ports on this IPv4 address (default 127.0.0.1)
  -p, --first-port PORT  and from this port on (default 16384)
  -c, --codecs LIST      offer these codecs (default ulaw,alaw,g729,g7231,gsm)
  -h, --help             show this text
)";

constexpr option long_options[] = {
    {"address", required_argument, nullptr, 'a'},
    {"media-host", required_argument, nullptr, 'm'},
    {"first-port", required_argument, nullptr, 'p'},
    {"codecs", required_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},
    {},
};

std::vector<std::string> split_list(std::string_view list) {
    std::vector<std::string> items;
    while (!list.empty())
        items.emplace_back(chop(next_field(list, ',')));
    return items;
}

gateway_options read_options(int argc, char** argv) {
    gateway_options options{.address = ""};
    for (int letter; (letter = getopt_long(argc, argv, "a:m:p:c:h", long_options, nullptr)) != -1;)
        // clang-format off
        switch (letter) {
        case 'a': options.address = optarg; break;
        case 'm': options.media_host = optarg; break;
        case 'p': options.first_port = to_int(optarg); break;
        case 'c': options.codecs = split_list(optarg); break;
        default:  exit_with_usage(usage, letter == 'h');
        }
    // clang-format on
    const auto line = line_index_argument(argc, argv);
    if (!line || !parse_ipv4(options.media_host) || options.first_port < 1 || options.first_port >= UINT16_MAX)
        exit_with_usage(usage, false);
    if (options.address.empty())
        options.address = format("/tmp/mg%d", *line);
    return options;
}

int run(gateway_options options) {
    options.report = [](const std::string& line) { std::puts(line.c_str()); };
    media_gateway gateway{std::move(options)};
    if (!gateway.start())
        err(EXIT_FAILURE, "cannot listen on %s", gateway.options.address.c_str());
    while (!interrupted()) {
        gateway.step();
        wait_readable(gateway.descriptors());
    }
    gateway.step();
    return EXIT_SUCCESS;
}

} // namespace
} // namespace tipring::standin

int main(int argc, char** argv) {
    using namespace tipring::standin;
    begin_program();
    return run(read_options(argc, argv));
}
