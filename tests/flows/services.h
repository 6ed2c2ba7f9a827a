// What the flows of hold, call waiting, transfer and conference share: a second party, the re-INVITEs that hold and
// resume, and the texts of the three dialects.
#pragma once

#include "flows/flow.h"
#include "runtime/settings.h"

namespace tipring::test {

class Services : public Flow {
protected:
    /// No registration is refreshed within a flow.
    void start_with(const std::string& options = "") { start({.options = "-e 3600 " + options}); }

    /// A call from "Cy" that rings while the line is busy.
    peer_call waiting_call(const std::string& from = "666", const std::string& to = "201", place at = {}) {
        auto call = peer.invite(to, {.headers = {"From: \"Cy\" <sip:" + from + "@127.0.0.2>"}});
        call.expect_response(180, "", at);
        return call;
    }

    /// Holds the call with a command. The texts are drained.
    void hold(peer_call& call, const std::string& command = ":hold", place at = {}) {
        handset.send(command, at);
        accept_hold(call, at);
        drain();
    }

    /// Holds the call with a flash, and talks to 777.
    peer_call second_call(peer_call& held, place at = {}) {
        hold(held, "hf", at);
        return outgoing_call("777", 1, at);
    }

    /// Begins to transfer the call to 777, and stays on the line until that is called. The texts are drained.
    peer_call consult(peer_call& held, place at = {}) {
        hold(held, ":transfer", at);
        handset.send("777", at);
        advance(2s);
        drain();
        return peer.expect_invite(at);
    }

    static void accept_hold(peer_call& call, place at = {}) {
        call.accept("INVITE", 200, {}, at).expect_lines({"c=IN IP4 0.0.0.0", "a=sendonly"}, at);
    }

    static void accept_resume(peer_call& call, place at = {}) {
        call.accept("INVITE", 200, {}, at).expect_lines({"c=IN IP4 127.0.0.1", "a=sendrecv"}, at);
    }

    static void accept_answer(peer_call& call, place at = {}) {
        call.expect_response(200, "INVITE", at);
        call.ack({}, at);
    }

    static void accept_cancel(peer_call& call, place at = {}) {
        call.accept("CANCEL", 200, {}, at);
        call.answer(487, {}, at);
    }

    static void end_from_afar(peer_call& call, place at = {}) {
        call.bye();
        call.expect_response(200, "BYE", at);
    }

    /// The Refer-To that asks for the place of our call `replaced`, whose other party is `user`.
    static std::string refer_to_replacing(const std::string& user, const peer_call& replaced) {
        const wire_message dialog{.headers = {"To: " + replaced.local, "From: " + replaced.remote}};
        std::string value = "Refer-to: <sip:" + user + "@127.0.0.2?Replaces=";
        for (const char c : replaced.call_id + ";to-tag=" + dialog.parameter("To", "tag") +
                                ";from-tag=" + dialog.parameter("From", "tag"))
            value += c == '@' ? "%40" : c == ';' ? "%3B" : c == '=' ? "%3D" : std::string(1, c);
        return value + ">";
    }

    // A call's channel, as watched_gateway::media has it
    static std::string on(const peer_call& call) { return channel("on", call); }
    static std::string off(const peer_call& call) { return channel("off", call); }
    static std::string mixed(const peer_call& call) { return channel("conference", call); }

    /// Nothing of any call is left, here or in the gateway, once the transfers have been released.
    void expect_all_over(line_state state = LS_IDLE, place at = {}) {
        advance(2s);
        expect_state(state, 1, at);
        gateway.expect_media({}, at);
        peer.expect_nothing(at);
    }

private:
    static std::string channel(const std::string& enable, const peer_call& call) {
        return enable + " ulaw/0 to 127.0.0.2:" + std::to_string(call.media_port);
    }
};

/// A flow that runs once in each dialect.
class InEachDialect : public Services, public testing::WithParamInterface<ui_dialect> {
public:
    static std::string name(const testing::TestParamInfo<ui_dialect>& info) {
        return texts{"Default", "Old", "Ccp"}[info.param];
    }

protected:
    void start_with(const std::string& options = "") {
        Services::start_with(options + texts{"", " --oldui", " --newui"}[GetParam()]);
    }

    void expect_texts(const texts& by_default, const texts& old, const texts& ccp, place at = {}) {
        handset.expect(GetParam() == UI_DEFAULT ? by_default : GetParam() == UI_OLD ? old : ccp, at);
    }

    static std::string report(const std::string& state, const std::string& reason = "") {
        return "STATE CCP/1.0\nphone-state: " + state + "\n" + reason + "\n\n";
    }

    static std::string details(const std::string& number, const std::string& name, int duration) {
        return "number: " + number + "\nname: " + name + "\nduration: " + std::to_string(duration);
    }

    static std::string record(const std::string& way, const std::string& number, const std::string& name, long start,
                              int duration) {
        return "INFO CCP/1.0\ninfo-type: CDR\ndirection: " + way + "\nnumber: " + number + "\nname: " + name +
               "\nstart: " + std::to_string(start) + "\nduration: " + std::to_string(duration) + "\n\n";
    }
};

inline const auto all_dialects = testing::Values(UI_DEFAULT, UI_OLD, UI_CCP);

/// The old dialect can neither take a call back nor transfer one.
inline const auto newer_dialects = testing::Values(UI_DEFAULT, UI_CCP);

} // namespace tipring::test
