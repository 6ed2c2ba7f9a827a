#include "hostile.h"

#include <random>

namespace tipring::bench {
namespace {

constexpr std::size_t largest_datagram = 65'507;

/// A request with many of `piece` put in after the first `place`. A star in the piece stands for its filling.
struct shape {
    const char* name;
    std::string_view place;
    std::string_view piece;
};

// clang-format off
constexpr shape shapes[] = {
    {"headers",              "Max-Forwards: 70\r\n", "X: a*\r\n"},
    {"header names",         "Max-Forwards: 70\r\n", "X*: a\r\n"},
    {"folded lines",         "Max-Forwards: 70",     "\r\n a*"},
    {"Via lines",            ";rport\r\n",           "Via: SIP/2.0/UDP a*\r\n"},
    {"Via list",             ";rport",               ",SIP/2.0/UDP a*"},
    {"Via parameters",       ";rport",               ";a*"},
    {"Via comments",         ";rport",               " (a*)"},
    {"branch",               "branch=z9hG4bK",       "a*"},
    {"Record-Route lines",   ";rport\r\n",           "Record-Route: <sip:a*@127.0.0.1;lr>\r\n"},
    {"Route lines",          ";rport\r\n",           "Route: <sip:a*@127.0.0.1>\r\n"},
    {"Allow lines",          ";rport\r\n",           "Allow: A*\r\n"},
    {"Accept list",          "Accept: ",             "a/b*,"},
    {"Accept parameters",    "Accept: application/sdp", ";a=b*"},
    {"Contact list",         "Contact: ",            "<sip:a*@127.0.0.1>,"},
    {"Contact lines",        ";rport\r\n",           "Contact: <sip:a*@127.0.0.1>\r\n"},
    {"credentials",          ";rport\r\n",           "Authorization: Digest username=\"a*\"\r\n"},
    {"URI parameters",       "<sip:555@127.0.0.1",   ";a=b*"},
    {"URI headers",          "<sip:555@127.0.0.1",   "?a=b*&c=d"},
    {"From parameters",      "<sip:555@127.0.0.1>",  ";a*"},
    {"To parameters",        "<sip:201@127.0.0.1>",  ";a=\"*\""},
    {"escapes",              "<sip:555",             "%41*"},
    {"bytes to escape",      "<sip:555",             "\xE9*"},
    {"escapes in the target", "sip:201",             "%41*"},
    {"quotes",               "From: \"Ann",          "\\\"*"},
    {"backslashes",          "From: \"Ann",          "\\\\*"},
    {"quoted commas",        "Max-Forwards: 70",     "\",*\""},
    {"brackets",             "Contact: ",            "<*"},
    {"blanks",               "From:",                " *"},
    {"colons",               "<sip:555",             ":*"},
    {"at signs",             "<sip:555",             "@*"},
    {"Call-ID",              "Call-ID: ",            "a*"},
    {"SDP formats",          "RTP/AVP",              " 96*"},
    {"SDP attributes",       "a=sendrecv\r\n",       "a=x*\r\n"},
    {"SDP rtpmaps",          "a=sendrecv\r\n",       "a=rtpmap:96 a*/8000\r\n"},
    {"SDP media",            "a=sendrecv\r\n",       "m=audio 4 RTP/AVP 0*\r\n"},
    {"SDP connections",      "RTP/AVP 0 8 101\r\n",  "c=IN IP4 224.0.0.1/1*\r\n"},
    {"SDP bandwidths",       "RTP/AVP 0 8 101\r\n",  "b=a*:1\r\n"},
    {"SDP times",            "t=0 0\r\n",            "t=0 0*\r\n"},
    {"SDP repeats",          "t=0 0\r\n",            "r=1 1 0*\r\n"},
    {"SDP empty lines",      "t=0 0\r\n",            "*\n"},
    {"spam words",           "Max-Forwards: 70",     " 486 do not disturb cancel bye user-agent server*"},
};
// clang-format on

constexpr std::size_t counts[] = {1, 14, 60, 120, 240, 320, 480, 690, 970, 4000, largest_datagram};
constexpr std::size_t sizes[] = {0, 2000, 4000, 16'000, largest_datagram};

/// With as many of `count` pieces as a datagram holds, filled up to `size` bytes. Empty when it has no such place.
std::string build(const request& plain, const shape& kind, std::size_t count, std::size_t size) {
    std::string head = plain.head(), body = plain.body;
    std::string& part = contains(head, kind.place) ? head : body;
    if (!contains(part, kind.place))
        return "";
    const std::size_t room = largest_datagram - plain.text().size() - 4;
    const std::size_t bare = kind.piece.size() - 1;
    count = std::min(count, room / bare);
    std::string piece{kind.piece}, pieces;
    piece.replace(piece.find('*'), 1, std::max(bare, std::min(size, room) / count) - bare, '0');
    while (count-- > 0)
        pieces += piece;
    part.insert(part.find(kind.place) + kind.place.size(), pieces);
    return joined(head, body);
}

/// The spam pattern's words and their beginnings in ever new orders, each of which a matcher may want to remember.
std::string spam_salad(const request& plain, std::minstd_rand& random) {
    constexpr std::string_view words[] = {"486 do not disturb", "cancel", "bye", "user-agent", "RTC/1.2", "server",
                                          "SJLabs-SJPhone/1.0"};
    std::string salad = "X: ";
    while (salad.size() < 64'000) {
        const std::string_view word = words[random() % std::size(words)];
        salad += word.substr(0, word.size() - (random() % 400 == 0 ? 0 : 1 + random() % (word.size() - 1)));
    }
    return joined(plain.head() + salad + "\r\n", plain.body);
}

/// Waits until the daemon has done all that it was given.
void probe(peer& far_end, const agent& daemon, const std::string& after) {
    if (!far_end.succeeds({"OPTIONS", daemon.port}, 20s))
        give_up("tipringd does not answer after " + after);
    daemon.await_sleep();
}

/// Leaves the line idle, so that the next INVITE gets as far.
void end_call(peer& far_end, const agent& daemon, const std::string& after) {
    const auto is_idle = [&] {
        far_end.pick_up();
        far_end.hang_up();
        return far_end.gateway.sessions().empty();
    };
    if (!far_end.serve_until(is_idle, 20s))
        give_up("the line does not come free after " + after);
    probe(far_end, daemon, after);
}

nanoseconds weigh(peer& far_end, const agent& daemon, const std::string& datagram, const std::string& name) {
    const nanoseconds before = daemon.cpu_time();
    far_end.send(daemon.port, datagram);
    probe(far_end, daemon, name);
    const nanoseconds cpu = daemon.cpu_time() - before;
    end_call(far_end, daemon, name);
    return cpu;
}

} // namespace

worst_datagram send_hostile(peer& far_end, const agent& daemon, const std::string& method) {
    far_end.picks_up_at_once = false;
    worst_datagram worst;
    const auto try_shape = [&](const std::string& name, auto make) {
        nanoseconds least = nanoseconds::max();
        std::string datagram;
        for (int reading = 0; reading < 3 && least > worst.cpu; ++reading) {
            if (datagram = make(request{method, daemon.port}); datagram.empty())
                return;
            const nanoseconds cpu = weigh(far_end, daemon, datagram, name);
            least = std::min(least, cpu);
            worst.highest_reading = std::max(worst.highest_reading, cpu);
        }
        if (least > worst.cpu)
            worst = {least, format("%s in %zu bytes", name.c_str(), datagram.size()), worst.highest_reading};
    };
    for (const shape& kind : shapes)
        for (const std::size_t count : counts)
            for (const std::size_t size : sizes)
                try_shape(kind.name, [&](const request& plain) { return build(plain, kind, count, size); });
    std::minstd_rand random;
    for (int round = 0; round < 100; ++round)
        try_shape("shuffled spam words", [&](const request& plain) { return spam_salad(plain, random); });
    return worst;
}

} // namespace tipring::bench
