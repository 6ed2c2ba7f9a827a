// The requests that the daemon sends inside a call of its own, header by header.
#include "flows/services.h"

namespace tipring::test {
namespace {

using InCallRequests = Services;

// The ACK repeats the INVITE's own number, 2, as SIP demands, and the INFO and the re-INVITE count
// on from it with 3 and 4.
TEST_F(InCallRequests, AckInfoAndReinviteFollowTheDialog) {
    start_with("--obddtmf 2");
    auto call = dial("556");
    call.respond(200, {.headers = {"Record-Route: <sip:127.0.0.2;lr>"}});
    const std::string route = "Route: <sip:127.0.0.2;lr>";
    // The names are those of the peer's side: its remote party is the device, so that one becomes
    // From in what the device sends.
    const texts dialog = {"From: " + call.remote, "To: " + call.local, "Call-ID: " + call.call_id};
    // Builds the expected head in wire order. The arguments are the parts in which the three
    // requests differ, and {} stands for text not known beforehand, such as the branch.
    const auto in_dialog = [&](const std::string& start_line, const std::string& via, const std::string& cseq,
                               const std::string& contact, const texts& rest) {
        texts head = {start_line, "Via: SIP/2.0/UDP 127.0.0.1:5060;" + via + "branch=z9hG4bK{}", route};
        head.insert(head.end(), dialog.begin(), dialog.end());
        head.insert(head.end(), {"CSeq: " + cseq, "Contact: " + contact, "Max-Forwards: 30", "User-Agent: KVR SIP"});
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    };
    peer.expect_request("ACK").expect_head(in_dialog("ACK sip:556@127.0.0.2:5060 SIP/2.0", "rport;", "2 ACK",
                                                     "<sip:201@127.0.0.1:5060>", {"Content-Length: 0"}));
    drain();

    // The length of 24 is 8 bytes for Signal=5, 12 for Duration=160 and 2 for each of their line
    // ends, padded to five columns.
    handset.send("5");
    call.accept("INFO")
        .expect_head(in_dialog("INFO sip:556@127.0.0.2:5060 SIP/2.0", "", "3 INFO", "<sip:201@127.0.0.1:5060>",
                               {"Content-Type: application/dtmf-relay", "Content-Length:    24"}))
        .expect_body({"Signal=5", "Duration=160"});

    // Unlike the ACK and the INFO, the re-INVITE has ;transport=udp in both its URI and its
    // Contact.
    handset.send(":hold");
    call.accept("INVITE").expect_head(in_dialog("INVITE sip:556@127.0.0.2:5060;transport=udp SIP/2.0", "", "4 INVITE",
                                                "<sip:201@127.0.0.1:5060;transport=udp>",
                                                {"Content-Type: application/sdp", "Content-Length: {}"}));
}

// As callee our count goes on from the caller's INVITE, and the number's own count follows it.
TEST_F(InCallRequests, ANotifyFollowsTheCallersDialogAndTheNumberCountsOnFromIt) {
    start_with();
    auto ann = incoming_call("201", {.headers = {"CSeq: 40 INVITE", "Record-Route: <sip:127.0.0.2;lr>"}});
    // The REFER is accepted with 202 and the device then places the call itself; the NOTIFY is
    // awaited once that call has been answered.
    ann.refer("<sip:777@127.0.0.2>");
    ann.expect_response(202, "REFER");
    auto target = peer.expect_invite();
    target.answer();
    ann.accept("NOTIFY").expect_head(
        {"NOTIFY sip:555@127.0.0.2:5060 SIP/2.0", "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK{}",
         "Route: <sip:127.0.0.2;lr>", "From: " + ann.remote, "To: " + ann.local, "Call-ID: " + ann.call_id,
         "CSeq: 41 NOTIFY", "Contact: <sip:201@127.0.0.1:5060>", "Max-Forwards: 30", "User-Agent: KVR SIP",
         "Event: refer", "Subscription-State: terminated", "Content-Type: message/sipfrag", "Content-Length:    16"});
    drain();
    handset.send("hu");
    // The number's count went from the caller's 40 to 41 with the NOTIFY. This BYE raises it to 42
    // although it is written as 3, which is why the next INVITE has 43.
    target.accept("BYE").expect_lines({"CSeq: 3 BYE"}); // its own dialog's count, and one more for the number
    dial("556").first.expect_lines({"CSeq: 43 INVITE"});
}

TEST_F(InCallRequests, AReinviteAndAByeAsCalleeCountOnFromTheCallersInvite) {
    start_with();
    auto ann = incoming_call("201", {.headers = {"CSeq: 40 INVITE"}});
    handset.send(":hold");
    ann.accept("INVITE").expect_lines({"CSeq: 41 INVITE"});
    handset.send(":hold");
    ann.accept("INVITE").expect_lines({"CSeq: 42 INVITE"});
    drain();
    handset.send("hu");
    ann.accept("BYE").expect_lines({"CSeq: 43 BYE"});
    dial("556").first.expect_lines({"CSeq: 44 INVITE"});
}

TEST_F(InCallRequests, ACancelCopiesTheInvite) {
    start_with();
    auto call = dial("555");
    // SIP lets a caller cancel once a provisional response has come, so the 180 has to precede the
    // hang-up.
    call.respond(180);
    handset.send("hu");
    // A CANCEL finds its INVITE by the Via branch, so that header must be the same text, and the
    // CSeq keeps the number 2 with another method.
    const wire_message& invite = call.first;
    call.accept("CANCEL").expect_head({"CANCEL " + invite.uri() + " SIP/2.0", "Via: " + invite.header("Via"),
                                       "From: " + invite.header("From"), "To: " + invite.header("To"),
                                       "Call-ID: " + invite.call_id(), "CSeq: 2 CANCEL", "Max-Forwards: 30",
                                       "User-Agent: KVR SIP", "Content-Length: 0"});
    // The INVITE still needs a final response of its own after the CANCEL.
    call.answer(487);
}

} // namespace
} // namespace tipring::test
