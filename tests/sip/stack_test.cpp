/*
 * Drives the SIP transaction stack on a virtual clock. Messages go in as text through receive or
 * as requests through send; the stack calls back into the free functions, which write what
 * happened to story and sent_at, and the tests compare these. A replaceable handler plays the
 * application and decides on responses. Since responses and requests are queued first, nothing
 * leaves until the transaction loop runs, which receive, send and run_out take care of.
 */
#include "rig/log_capture.h"
#include "rig/virtual_time.h"
#include "runtime/settings.h"
#include "samples.h"
#include "sip/stack.h"

#include <gmock/gmock.h>

namespace tipring {

/// A user of the stack that writes down what happens.
struct app {
    // Declared first and so destroyed last: the transactions held in `finished` go before the
    // stack does.
    sip_stack stack{*this};
    std::vector<std::string> story;
    std::vector<int> sent_at; // in hundredths of a second
    std::string last_text, last_destination;
    std::function<void(osip_transaction_t&, osip_message_t&)> handler = [](auto&, auto&) {};
    // Keeps transactions after their removal from the stack, so that a test can still use a
    // reference to one that has ended.
    std::vector<finished_transaction> finished;
    bool can_send = true;
    instant began;

    // Adding 5 ms before the division rounds to the nearest hundredth: 1496 ms gives 150, where
    // plain division would give 149.
    int elapsed() const { return static_cast<int>((monotonic_now() - began + 5ms) / 10ms); }
};

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

std::string name_of(const osip_message_t& message) {
    return is_response(message) ? std::to_string(message.status_code) : std::string{method_of(message)};
}

// Records the attempt before its outcome, so a failed send shows in the story too. The returned
// datagram is the text and destination of what was sent; an empty result reports the failure and
// ends the transaction.
std::optional<sip_datagram> on_send(app& user, osip_transaction_t&, osip_message_t& message, ztext host, int port) {
    user.story.push_back("sent " + name_of(message));
    user.sent_at.push_back(user.elapsed());
    user.last_text = osip_message_to_str(message);
    user.last_destination = format("%s:%d", host.c_str(), port);
    return user.can_send ? std::optional{sip_datagram{user.last_text, {std::string{host}, port}}} : std::nullopt;
}

void on_resend(app& user, const sip_datagram& answer) {
    // "SIP/2.0 " is 8 characters long, so the three characters after it are the status: "SIP/2.0
    // 200 Reason" gives "200".
    user.story.push_back("sent again " + answer.text.substr(8, 3));
    user.sent_at.push_back(user.elapsed());
    user.last_destination = format("%s:%d", answer.destination.host.c_str(), answer.destination.port);
}

// The transaction must leave the stack first and is then kept in `finished`.
// AKillEndsATransactionOnceFromAnywhere depends on this, as it kills the same transaction again
// after this callback has run.
void on_kill(app& user, osip_transaction_t& transaction) {
    user.story.push_back("ended " + name_of(*request_of(transaction)));
    EXPECT_EQ(osip_transaction_get_your_instance(&transaction), &user);
    ASSERT_TRUE(user.stack.remove(transaction));
    user.finished.emplace_back(&transaction);
}

void on_message(app& user, osip_transaction_t& transaction, osip_message_t& message) {
    // Written before the handler runs, so "got" comes ahead of whatever the handler causes.
    user.story.push_back("got " + name_of(message));
    user.handler(transaction, message);
}

void on_timeout(app& user, osip_transaction_t&, osip_message_t& request) {
    user.story.push_back("no answer to " + name_of(request));
}

// Events without an entry leave no trace in the story. A REGISTER that times out shows just as
// "ended REGISTER", because the timeout is routed for INVITE clients alone; likewise a 100 to a
// REGISTER goes unrecorded.
constexpr sip_callbacks::message_route routes[] = {
    {OSIP_ICT_STATUS_1XX_RECEIVED, on_message},  {OSIP_ICT_STATUS_4XX_RECEIVED, on_message},
    {OSIP_NICT_STATUS_2XX_RECEIVED, on_message}, {OSIP_IST_INVITE_RECEIVED, on_message},
    {OSIP_NIST_OPTIONS_RECEIVED, on_message},    {OSIP_NIST_CANCEL_RECEIVED, on_message},
    {OSIP_ICT_STATUS_TIMEOUT, on_timeout},
};
constexpr sip_callbacks callbacks{on_send, on_resend, on_kill, routes};

struct Stack : testing::Test, app {
    void SetUp() override {
        // The clock has to be switched before `began` is read and the stack starts, or elapsed
        // would mix two clocks.
        use_virtual_time();
        began = monotonic_now();
        ASSERT_TRUE(stack.start(callbacks));
    }

    // Offers the message to the existing transactions first. What comes back belongs to none of
    // them and may open a new server transaction; if that is refused too, the message is a stray.
    // The size goes along for the limits that OfLargeMessagesOnlyAFewAreKept tests.
    void receive(const std::string& text) {
        sip_event stray = stack.deliver(osip_parse(text));
        if (stray && !stack.accept_request(std::move(stray), parsed_size(text)))
            story.push_back("stray");
        stack.osip_transaction_loop();
    }

    void answer(const osip_transaction_t& client, int status) {
        // The response is printed and parsed again, so it takes the same way as one from the
        // network.
        receive(osip_message_to_str(*response_to(*request_of(client), status)));
    }

    // For requests that can have a transaction: send_request returns null for others, such as an
    // ACK, and the result is dereferenced here. Use the stack directly to test a refusal.
    osip_transaction_t& send(sip_message request) {
        osip_transaction_t* transaction = stack.send_request(std::move(request));
        stack.osip_transaction_loop();
        return *transaction;
    }

    // Only queues the response; it leaves when the transaction loop runs next.
    static void respond(osip_transaction_t& server, int status) {
        transaction_respond(server, response_to(*request_of(server), status));
    }

    // Replaces the handler. The status is captured by value because the handler outlives this
    // call.
    void answer_all_with(int status) {
        handler = [status](osip_transaction_t& server, auto&) { respond(server, status); };
    }

    /// Sleeps as the loop does, and insists that every wake-up has something to do.
    void run_out() {
        // A wait of an hour or more means that no timer is left. Otherwise the clock jumps
        // straight to the next timer, the timers queue their events and the loop handles them. A
        // wake-up that adds nothing to the story fails the test.
        for (milliseconds wait; (wait = stack.osip_timers_gettimeout()) < 1h;) {
            const std::size_t before = story.size();
            advance_clock(wait);
            stack.osip_timers_execute();
            stack.osip_transaction_loop();
            ASSERT_GT(story.size(), before) << "woken for nothing at " << elapsed();
        }
    }

    log_capture log;
};

TEST_F(Stack, ANonInviteRequestFollowsTheTimerSettings) {
    // The arguments are T1, T2, the limit for other requests and the limit for INVITE. A value of
    // zero or less selects the default, so -1 ms appears as 32000 in the log.
    set_osip_timer_value(200ms, 2s, 9s, -1ms);
    EXPECT_EQ(log.text(), "t1=200 t2=2000 iv_ts=32000 non_iv_ts=9000\n");
    send(request("REGISTER"));
    run_out();
    // The gap starts at T1 and doubles up to T2: 20, 40, 80, 160, then 200 hundredths twice. The
    // next repeat would fall on 900, when the 9 seconds are over.
    EXPECT_THAT(sent_at, ElementsAre(0, 20, 60, 140, 300, 500, 700));
    EXPECT_EQ(story.back(), "ended REGISTER");
    EXPECT_EQ(elapsed(), 900);
}

TEST_F(Stack, AfterAProvisionalResponseItIsRepeatedEveryFourSeconds) {
    set_osip_timer_value(200ms, 2s, 9s, 0ms);
    answer(send(request("REGISTER")), 100);
    run_out();
    // The provisional response sets the gap to 4 seconds at once, although T2 is 2 seconds here. A
    // repeat at 1200 would lie beyond the limit of 900.
    EXPECT_THAT(sent_at, ElementsAre(0, 400, 800));
}

TEST_F(Stack, AnInviteFollowsTheTimerSettings) {
    set_osip_timer_value(200ms, 1s, 0ms, 20s);
    send(request("INVITE"));
    run_out();
    // For an INVITE the gap keeps doubling past T2, which is 100 hundredths here: the last two
    // gaps are 320 and 640. The next repeat would be due at 2540, after the limit of 2000.
    EXPECT_THAT(sent_at, ElementsAre(0, 20, 60, 140, 300, 620, 1260));
    EXPECT_THAT(std::vector(story.end() - 2, story.end()), ElementsAre("no answer to INVITE", "ended INVITE"));
    EXPECT_EQ(elapsed(), 2000);
}

TEST_F(Stack, ARefusalIsRepeatedUntilItsAckOrFor32Seconds) {
    set_osip_timer_value(1500ms, 0ms, 5s, 5s);
    answer_all_with(486);
    receive(request_text("INVITE"));
    run_out();
    // T2 is given as 0 and so takes its default of 4 seconds: the gaps are 150, 300 and then 400.
    // The end after 32 seconds does not follow the 5 second limits set above.
    EXPECT_THAT(sent_at, ElementsAre(0, 150, 450, 850, 1250, 1650, 2050, 2450, 2850));
    EXPECT_EQ(elapsed(), 3200);
    EXPECT_TRUE(log.contains("osip_timers_gettimeout():ist list is not empty!\n"));

    story.clear();
    // The first transaction has ended, so the same text opens a new one and reaches the handler
    // again.
    receive(request_text("INVITE"));
    receive(request_text("ACK"));
    run_out();
    EXPECT_THAT(story, ElementsAre("got INVITE", "sent 486", "ended INVITE"));
    // The ACK stops the repeats, but the transaction stays for 5 more seconds to absorb further
    // copies: from 3200 to 3700.
    EXPECT_EQ(elapsed(), 3700);
}

TEST_F(Stack, TheAutomaticAckLosesItsRoutesOnRequest) {
    for (const bool disabled : {false, true}) {
        gi_disable_route_field = disabled;
        // `disabled` also serves as the branch number, 0 and then 1, which keeps the second INVITE
        // apart from the first.
        osip_transaction_t& invite = send(request("INVITE", "Route: <sip:proxy;lr>\r\n", disabled));
        EXPECT_THAT(last_text, HasSubstr("Route:"));
        // The refusal makes the stack write the ACK itself, so last_text now holds that ACK
        // instead of the INVITE.
        answer(invite, 486);
        EXPECT_TRUE(last_text.starts_with("ACK sip:bob@127.0.0.2 "));
        EXPECT_EQ(contains(last_text, "Route:"), !disabled);
        EXPECT_TRUE(transaction_is_answered(invite));
    }
}

TEST_F(Stack, AHandlersOwnResponsesLeaveFirstAndEndWithTheFinalOne) {
    osip_transaction_t* invite = nullptr;
    // Leaves the INVITE unanswered and remembers it, so that the handler of the CANCEL can respond
    // to it.
    handler = [&](osip_transaction_t& server, auto&) { invite = &server; };
    receive(request_text("INVITE"));
    handler = [&](osip_transaction_t& cancel, auto&) {
        stack.send_request(request("BYE"));
        stack.send_request(request("INVITE"));
        for (const int status : {100, 180, 487, 200}) {
            // Asked before each response is queued: 100 and 180 leave the INVITE unanswered, and
            // 487 counts as its answer as soon as it is queued, before it is sent.
            EXPECT_EQ(transaction_is_answered(*invite), status == 200);
            respond(*invite, status);
        }
        respond(cancel, 200);
    };
    receive(request_text("CANCEL"));
    // The 200 to the CANCEL is queued last but leaves first, because its transaction is the one
    // being handled. The others follow by kind of transaction and not in the order of the calls.
    // The 200 after the 487 is never sent, as an INVITE gets one final response.
    EXPECT_THAT(story, ElementsAre("got INVITE", "got CANCEL", "sent 200", "ended CANCEL", "sent INVITE", "sent BYE",
                                   "sent 100", "sent 180", "sent 487"));
}

TEST_F(Stack, ARetransmissionIsAnsweredWithoutTheHandler) {
    answer_all_with(200);
    const std::string modern = request_text("OPTIONS"), ancient = replaced(modern, ";branch=z9hG4bK1", "");
    receive(modern);
    receive(modern);
    // The transaction ends with its answer, and the copy is served from the stored answer, hence
    // "sent again" and no second "got".
    EXPECT_THAT(story, ElementsAre("got OPTIONS", "sent 200", "ended OPTIONS", "sent again 200"));
    EXPECT_EQ(last_destination, "127.0.0.1:5070");

    story.clear();
    receive(ancient);
    receive(ancient);
    // Without a branch the transaction stays and repeats its response itself, so the second entry
    // is a plain "sent 200" and nothing has ended.
    EXPECT_THAT(story, ElementsAre("got OPTIONS", "sent 200", "sent 200"));
    // Another CSeq number makes a new transaction even without a branch. That gives two living
    // transactions, while the one stored answer is still that of the first request.
    receive(replaced(ancient, "CSeq: 2", "CSeq: 3"));
    EXPECT_EQ(stack.transaction_count(), 2);
    EXPECT_EQ(stack.answered_count(), 1);
}

TEST_F(Stack, OnlyACopyGetsTheAnswerAgainAndOnlyUntilTimerJ) {
    set_osip_timer_value(500ms, 4s, 0ms, 0ms);
    answer_all_with(200);
    const std::string first = request_text("OPTIONS");
    receive(first);
    // The order matters, since each request that is no copy leaves an answer behind. The second
    // case is new and the third, which spells out port 5060, is a copy of the second.
    const std::pair<std::string, bool> cases[] = {
        {first, true},
        {replaced(first, "127.0.0.1:5070", "127.0.0.1"), false}, // a sent-by without port means 5060
        {replaced(first, "127.0.0.1:5070", "127.0.0.1:5060"), true},
        {replaced(first, "127.0.0.1:5070", "127.0.0.9:5070"), false},
        {replaced(first, "z9hG4bK1", "z9hG4bK2"), false},
        {replaced(replaced(first, "OPTIONS sip", "CANCEL sip"), "2 OPTIONS", "2 CANCEL"), false},
    };
    for (const auto& [text, again] : cases) {
        story.clear();
        receive(text);
        ASSERT_FALSE(story.empty()) << text;
        // The first entry decides: a copy starts with the resent answer, a new request with "got".
        EXPECT_EQ(story.front() == "sent again 200", again) << text;
    }
    // One millisecond short of 32 seconds the answer is still there, and at 32 seconds the request
    // counts as new. The copy answered in between does not extend the time.
    advance_clock(32s - 1ms);
    story.clear();
    receive(first);
    advance_clock(1ms);
    receive(first);
    EXPECT_THAT(story, ElementsAre("sent again 200", "got OPTIONS", "sent 200", "ended OPTIONS"));
}

TEST_F(Stack, WhatCannotHaveATransactionGetsNone) {
    // An ACK without its INVITE, a CSeq method that contradicts the request line, and a response
    // to a request that was not sent.
    receive(request_text("ACK"));
    receive(replaced(request_text("OPTIONS"), "2 OPTIONS", "2 INVITE"));
    receive(osip_message_to_str(*response_to(*request("BYE"), 200)));
    EXPECT_THAT(story, ElementsAre("stray", "stray", "stray"));
    EXPECT_EQ(stack.send_request(request("ACK")), nullptr);
    // This request has none of the headers that a transaction needs.
    EXPECT_EQ(stack.send_request(new_request("BYE")), nullptr);
    EXPECT_EQ(stack.transaction_count(), 0);
}

TEST_F(Stack, ARemovedTransactionIsSilent) {
    // Removes the transaction while its own event is being handled. The 200 queued just before is
    // dropped, a second removal reports false, and a kill after the removal has no effect, so no
    // "ended" appears.
    handler = [&](osip_transaction_t& transaction, osip_message_t& message) {
        if (!is_response(message))
            respond(transaction, 200);
        EXPECT_TRUE(stack.remove(transaction));
        EXPECT_FALSE(stack.remove(transaction));
        EXPECT_TRUE(transaction_is_answered(transaction));
        transaction_kill(transaction);
        finished.emplace_back(&transaction);
    };
    answer(send(request("REGISTER")), 200);
    receive(request_text("OPTIONS"));
    // Frees both transactions before the clock runs, so that a timer or queued event still
    // referring to them would show up.
    finished.clear();
    run_out();
    EXPECT_THAT(story, ElementsAre("sent REGISTER", "got 200", "got OPTIONS"));
}

TEST_F(Stack, AKillEndsATransactionOnceFromAnywhere) {
    osip_transaction_t& ringing = send(request("INVITE"));
    answer(ringing, 180);
    // A ringing INVITE has no timer running, so this returns at once and adds nothing to the
    // story.
    run_out();
    transaction_kill(ringing);
    transaction_kill(ringing);
    EXPECT_THAT(story, ElementsAre("sent INVITE", "got 180", "ended INVITE"));

    story.clear();
    handler = [&](osip_transaction_t& server, auto&) {
        // Killed before it was sent, so the BYE ends without a "sent" entry. The server
        // transaction below is killed inside its own event: the 486 queued before the kill still
        // goes out, and the end comes after it.
        transaction_kill(*stack.send_request(request("BYE")));
        respond(server, 486);
        transaction_kill(server);
    };
    receive(request_text("INVITE"));
    EXPECT_THAT(story, ElementsAre("got INVITE", "ended BYE", "sent 486", "ended INVITE"));
    EXPECT_EQ(stack.transaction_count(), 0);
}

TEST_F(Stack, AQueuedRequestWakesTheLoopAndAFailedSendEndsIt) {
    can_send = false;
    stack.send_request(request("BYE"));
    // The loop has not run since the request was queued, so the stack must ask to be woken at once
    // instead of waiting for a timer.
    EXPECT_EQ(stack.osip_timers_gettimeout(), 0ms);
    run_out();
    EXPECT_THAT(story, ElementsAre("sent BYE", "ended BYE"));
}

TEST_F(Stack, AResponseAlwaysHasAUsableDestination) {
    answer_all_with(200);
    // These replace the sent-by of the Via. Values of received and rport win over it, empty ones
    // are passed over, and a port outside the valid range falls back to 5060.
    const std::pair<const char*, const char*> cases[] = {
        {"a;received=127.0.0.3;rport=9", "127.0.0.3:9"}, {"b:5070;received;rport", "b:5070"}, {"c:99999", "c:5060"}};
    for (const auto& [sent_by, destination] : cases) {
        receive(replaced(request_text("OPTIONS"), "127.0.0.1:5070", sent_by));
        EXPECT_EQ(last_destination, destination);
    }
}

TEST_F(Stack, AFloodPushesOutOnlyTheOldestAnsweredTransactions) {
    receive(request_text("INVITE", "", 0)); // still ringing
    answer_all_with(486);
    for (int branch = 1; branch <= 300; ++branch) {
        receive(request_text("OPTIONS", "", branch));
        receive(request_text("INVITE", "", branch));
    }
    // Each OPTIONS ends with its answer, while refused INVITEs wait for an ACK, and 32 of those
    // are kept. The additional one is the INVITE with branch 0, which is unanswered and must
    // survive.
    EXPECT_EQ(stack.transaction_count(), 1 + 32);
    EXPECT_EQ(stack.answered_count(), 32);
    // All 300 OPTIONS, and the 268 INVITEs that newer ones pushed out.
    EXPECT_EQ(finished.size(), 300u + (300 - 32));

    story.clear();
    receive(request_text("INVITE", "", 0));
    // The copy reaches the transaction that is still waiting and is absorbed without a reply or a
    // call of the handler.
    EXPECT_THAT(story, IsEmpty());
    // With 300 sent and 32 kept, 269 is the oldest branch still known (300 - 32 + 1). Number 268
    // is forgotten, so its copy is handled as a new request.
    receive(request_text("INVITE", "", 269));
    receive(request_text("OPTIONS", "", 269));
    receive(request_text("OPTIONS", "", 268));
    EXPECT_THAT(story, ElementsAre("sent 486", "sent again 486", "got OPTIONS", "sent 486", "ended OPTIONS"));
}

TEST_F(Stack, OfLargeMessagesOnlyAFewAreKept) {
    struct bulk {
        const char* method;
        std::string headers;
        int (sip_stack::*kept)() const;
        const char* copy_gets;
    };
    // The first request is large in characters; the second has just 5,400 but in 900 headers, so
    // the number of headers must weigh in as well. The Vias of the third, about 63,000 characters,
    // are copied into the response and make the stored answer large.
    const bulk cases[] = {
        {"INVITE", "X: " + repeated("a", 60'000) + "\r\n", &sip_stack::transaction_count, "sent 486"},
        {"INVITE", repeated("X: a\r\n", 900), &sip_stack::transaction_count, "sent 486"},
        {"OPTIONS", repeated("Via: SIP/2.0/UDP 127.0.0.1;x=" + repeated("a", 600) + "\r\n", 100), // answered too
         &sip_stack::answered_count, "sent again 486"},
    };
    answer_all_with(486);
    // Runs on through all cases, so that no request is mistaken for a copy of one from an earlier
    // case.
    int branch = 0;
    for (const auto& [method, headers, kept, copy_gets] : cases) {
        for (int sent = 0; sent < 40; ++sent)
            receive(request_text(method, headers, ++branch));
        EXPECT_LT((stack.*kept)(), 20) << method;

        story.clear();
        // The newest request is still known in spite of its size, so its copy gets the answer
        // without the handler.
        receive(request_text(method, headers, branch));
        EXPECT_THAT(story, ElementsAre(copy_gets)) << method;
    }
}

} // namespace
} // namespace test
} // namespace tipring
