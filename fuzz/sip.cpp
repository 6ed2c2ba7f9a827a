// SIP datagrams for an application that has a call up. Three digits choose its options and a fourth whether that call
// came in (0) or went out (1). Each piece that follows is a datagram, "!" and a handset command, or "+" and seconds to
// wait. So that datagrams can hit the call and the daemon's requests, these are replaced in them:
//
//   $D         a new Via, and the From, To and Call-ID of a request in the call
//   $i $a $b   the call's Call-ID, the daemon's tag, the peer's tag
//   $0 ... $9  the Via, From, Call-ID and CSeq, and last the To, of the daemon's latest request, the one before ...
//   $A ... $C  a new Via, and the From, To and Call-ID of a request in the dialog of the first three of these
//   $T         the To of the daemon's latest response
//   $N         a new number
//   $L         the length of the body
#include "fuzz/rig/adapter.h"

namespace tipring::test {
namespace {

std::string tag_of(const std::string& value) {
    return wire_message{.headers = {"To: " + value}}.parameter("To", "tag");
}

class player {
public:
    explicit player(std::string_view& input)
        : adapter_(input), call_(take_choice(input, 2) ? adapter_.outgoing_call() : adapter_.incoming_call()) {
        adapter_.peer.answers.clear();
    }

    ~player() { adapter_.wind_down(); }

    void play(std::string_view piece) {
        if (piece.starts_with('!'))
            adapter_.handset.send(piece.substr(1));
        else if (piece.starts_with('+'))
            advance(seconds{std::clamp(to_int(piece), 0, 40)});
        else
            adapter_.peer.send_raw(expanded(piece));
        for (wire_message& message : adapter_.peer.take())
            note(std::move(message));
    }

private:
    void note(wire_message message) {
        if (message.status() != 0)
            latest_to_ = message.header("To");
        else if (message.method() != "ACK")
            requests_.push_front(std::move(message));
    }

    std::string request_head(const std::string& from, const std::string& to, const std::string& call_id) {
        return format("Via: SIP/2.0/UDP 127.0.0.2;branch=z9hG4bK%d\nFrom: %s\nTo: %s\nCall-ID: %s", ++number_,
                      from.c_str(), to.c_str(), call_id.c_str());
    }

    std::string request_head(const wire_message& request) {
        const std::string to = request.header("To");
        return request_head(tag_of(to).empty() ? to + ";tag=t" : to, request.header("From"), request.call_id());
    }

    static std::string response_head(const wire_message& request) {
        std::string head;
        for (const char* name : {"Via", "From", "Call-ID", "CSeq"})
            head += format("%s: %s\n", name, request.header(name).c_str());
        return head + "To: " + request.header("To");
    }

    wire_message request_at(std::size_t age) const { return age < requests_.size() ? requests_[age] : wire_message{}; }

    std::string value_of(char name, std::string_view rest) {
        switch (name) {
        case 'D':
            return request_head(call_.local, call_.remote, call_.call_id);
        case 'i':
            return call_.call_id;
        case 'a':
            return tag_of(call_.remote);
        case 'b':
            return tag_of(call_.local);
        case '0' ... '9':
            return response_head(request_at(name - '0'));
        case 'A' ... 'C':
            return request_head(request_at(name - 'A'));
        case 'T':
            return latest_to_;
        case 'N':
            return std::to_string(++number_);
        case 'L':
            take_piece(rest, "\n\n");
            return std::to_string(rest.size());
        default:
            return {'$', name};
        }
    }

    std::string expanded(std::string_view piece) {
        std::string text{next_field(piece, '$')};
        while (!piece.empty() && text.size() < 60'000) {
            const char name = piece.front();
            piece.remove_prefix(1);
            text += value_of(name, piece);
            text += next_field(piece, '$');
        }
        return text.substr(0, 60'000);
    }

    adapter adapter_;
    peer_call call_;
    std::deque<wire_message> requests_; // latest first
    std::string latest_to_;
    int number_ = 100;
};

} // namespace

void fuzz_one(std::string_view input) {
    player player{input};
    for (int pieces = 0; pieces < 24 && !input.empty(); ++pieces)
        player.play(take_piece(input, piece_separator));
}

} // namespace tipring::test
