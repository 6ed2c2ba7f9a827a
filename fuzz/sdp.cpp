// A session description, taken by a call as an offer and as an answer, down to the description of its gateway channel.
// Whatever the daemon writes in return must be a session description too.
#include "agent/media.h"
#include "agent/offer_answer.h"
#include "fuzz/rig/adapter.h"

namespace tipring::test {
namespace {

adapter& adapter_with_call() {
    static adapter* const lasting = [] {
        std::string_view options = "000";
        auto* started = new adapter{options};
        started->incoming_call();
        return started;
    }();
    return *lasting;
}

void check_written(const sip_sdp& sdp) {
    if (sdp && !parse_sdp(to_text(*sdp)))
        found("the daemon wrote what it cannot read:\n" + to_text(*sdp));
}

void take_as_offer(call& call) {
    call.local_sdp = call_create_local_sdp(call, *call.remote_sdp);
    check_written(call.local_sdp);
    if (!call.local_sdp)
        return;
    phone_start_answered_media(call);
    line_create_hold_sdp(*call.local_sdp);
    line_create_resume_sdp(*call.local_sdp);
}

void take_as_answer(call& call) {
    const bool is_fax = is_t38(line_of(call), *call.remote_sdp);
    call.local_sdp = is_fax ? call_create_t38_sdp(call) : line_create_sdp(call);
    check_written(call.local_sdp);
    is_fax ? phone_set_t38_channel_info(call, 0) : phone_set_channel_info(call);
}

} // namespace

void fuzz_one(std::string_view input) {
    adapter& adapter = adapter_with_call();
    call& call = *adapter.line_at().current_call;
    call_set_remote_sdp(call, parse_sdp(input));
    if (call.remote_sdp) {
        gi_set_ptime = -1;
        gi_fast_crypt = true; // for the k= line; the loop, which would encipher with it, does not turn meanwhile
        is_hold(*call.remote_sdp);
        clone(*call.remote_sdp);
        take_as_offer(call);
        take_as_answer(call);
        gi_fast_crypt = false;
        adapter.peer.drain();
        adapter.drain();
    }
    adapter.log.clear();
}

} // namespace tipring::test
