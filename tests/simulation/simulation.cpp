/*
 * Plays a whole run of random use against a booted device and then proves that the device has
 * recovered. The run boots a drawn setup, takes its steps, winds everything down, looks for
 * leftovers and places fresh calls, in that order, since the new calls would themselves count as
 * leftovers. Steps pick from a weighted table of acts by the users, the gateways and the far end,
 * and moods shift those weights from time to time. The dice seeded at construction serve the
 * setup, the steps and the far end alike, so one more or one fewer draw anywhere changes all that
 * follows for the same seed.
 */
#include "simulation/simulation.h"

#include "model/app.h"
#include "simulation/far_end.h"
#include "simulation/story.h"

namespace tipring::test {
namespace {

/// Longer than any chain of the daemon's time-outs.
constexpr seconds longest_wait = 420s;

struct command {
    const char* text;
    line_event event; // it is much likelier while the line takes this
    int weight;
};

// clang-format off
constexpr command commands[] = {
    {"hd", LUE_HOOK_ON, 40},             {"hu", LUE_HOOK_OFF, 10},            {"hu 603", LUE_DND, 1},
    {"555", LUE_INPUT, 10},              {"#2556#", LUE_INPUT, 2},            {"_557", LUE_INPUT, 1},
    {"sip:@", LUE_INPUT, 1},             {"hf", LUE_HOOK_FLASH, 8},           {"hf1", LUE_HOOK_FLASH, 1},
    {"hf2", LUE_HOOK_FLASH, 1},          {":hold", LUE_HOLD, 6},              {":transfer", LUE_TRANSFER, 8},
    {":conf", LUE_CONF, 8},              {":retrieve", LUE_RETRIEVE, 3},      {":btransfer", LUE_BLIND_TRANSFER, 4},
    {"ced", LUE_T38, 3},                 {"DND", LUE_DND, 2},                 {"DISPATCH 1", LUE_KEEP_HOLD, 2},
    {"DISPATCH 2", LUE_KEEP_REJECT, 1},  {"DISPATCH 3", LUE_KEEP_WAIT, 1},    {"DISPATCH 4", LUE_DROP_ANSWER, 1},
    {"DISPATCH 5", LUE_HOLD_ANSWER, 2},  {":logout", LUE_LOGOUT, 1},          {":login", LUE_LOGIN, 20},
    {"HWFAIL", LUE_HW_FAIL, 1},          {"HWOK", LUE_HW_OK, 40},             {"dtmfmute", LUE_T38, 1},
    {"MSG 555\nhello", LUE_LOGIN, 1},    {"NTF 555 1", LUE_LOGIN, 1},         {"PNUM 333\n", LUE_LOGIN, 1},
    {"RPID 444\n", LUE_LOGIN, 1},
};
// clang-format on

class simulation : device {
public:
    simulation(unsigned seed, reach& reached) : seed_(seed), reached_(reached) {}

    // The loop doesn't count; begin_step() does, once for each party that acts. A pass with four
    // parties that starts at step 99 of 100 therefore ends at 103. With zero steps the run still
    // boots, winds down and makes its closing checks.
    void run(int steps) {
        switch_on();
        while (step_ < steps) {
            if (step_ >= next_mood_)
                change_mood();
            take_step();
        }
        wind_down();
        check_nothing_is_left();
        check_lines_work();
    }

private:
    // The chance of being picked is weight times mood times chances, so a zero in any of them
    // rules the action out for that pick.
    struct action {
        int weight;
        std::function<int()> chances; // how many things it could act on
        std::function<void()> act;
        int mood = 1;
    };

    // A null `chances` stands for an act that is possible at any time. Counts are capped at 2, so
    // that a pile of open requests can't crowd out everything else. The lambdas hold `this`, so a
    // copied simulation would act on the one it was copied from.
    action of_far_end(int weight, int (far_end::*chances)() const, void (far_end::*act)()) {
        return {weight, [=, this] { return chances ? std::min((far_.*chances)(), 2) : 1; },
                [=, this] { (far_.*act)(); }};
    }

    action own(int weight, void (simulation::*act)()) {
        return {weight, [] { return 1; }, [=, this] { (this->*act)(); }};
    }

    void switch_on() {
        const setup given = random_setup(seed_, roll_);
        // Told before the boot, so that the log has the setup even when the start-up fails.
        tell(given.account + " " + given.options + printable(listed(given.store)));
        peer.show_repeats = true;
        if (!boot(given))
            fail("the daemon's start-up failed", {});
        advance(gi_is_stun ? 4s : 1500ms);
    }

    /// For a while some things happen often and others not at all: rare states need a run of like steps.
    void change_mood() {
        // Zero shuts an action out until the next change, and 6 makes it three times as likely as
        // the usual 2.
        for (action& each : actions_)
            each.mood = roll_.one_of({0, 2, 2, 2, 2, 6});
        // The first action is use_handset(), which has a chance at any time. Keeping its mood
        // above zero leaves weighted() something to pick when all the others are at zero.
        actions_.front().mood = 2;
        far_.loss_percent = roll_.one_of({0, 0, 3, 15});
        // use_handset() takes this line in 60% of cases and draws from both in the rest, so about
        // 80% of commands go to it while nobody is away.
        busy_line_ = 1 + roll_.below(line_count);
        away_line_ = roll_.percent(15) ? 1 + roll_.below(line_count) : 0; // so that what rings for it times out
        if (away_line_ != 0)
            tell(format("    nobody is at handset %d for a while", away_line_));
        // The mood lasts 20 to 119 steps.
        next_mood_ = step_ + 20 + roll_.below(100);
    }

    /// Time passes, or one party acts, or several at the same moment, so that their messages cross.
    void take_step() {
        if (roll_.percent(4))
            return pass_time();
        at_once([&] {
            // Comes before the choice, so that the far end has heard the latest messages when its
            // chances are counted.
            look();
            for (int parties = roll_.one_of({1, 1, 1, 1, 2, 2, 3, 4}); parties > 0; --parties)
                let_one_act();
        });
    }

    void begin_step() { tell(format("%d: lines in %d and %d", ++step_, line_at(1).state, line_at(2).state)); }

    // The weights are worked out anew for each party, as the one before may have opened or used up
    // a chance. With two open INVITEs and a mood of 2, answer_invite weighs 70 * 2 * 2 = 280
    // against 200 for use_handset. The weights stand in the order of `actions_`, so the index
    // drawn fits both.
    void let_one_act() {
        begin_step();
        std::vector<int> weights;
        for (const action& each : actions_)
            weights.push_back(each.weight * each.mood * each.chances());
        actions_[roll_.weighted(weights)].act();
    }

    void look() {
        far_.listen();
        far_.audit.check_at_rest();
        drain();
        for (int number = 1; number <= line_count; ++number) {
            // State 3 sets bit 3, the value 8. States must stay below 32 and `gi_omode` below
            // mode_count. Bits are only added, so one reach can gather many runs.
            reached_.line_states[gi_omode] |= 1u << line_at(number).state;
            for (const ct_session& session : line_at(number).ct_sessions)
                reached_.transfer_states |= 1u << session.state;
        }
    }

    void pass_time() {
        // What is already under way is dealt with first; otherwise the jump below would also hit
        // messages that had only just come.
        at_once([&] { look(); });
        begin_step();
        const milliseconds time =
            roll_.one_of<milliseconds>({100ms, 500ms, 1s, 1s, 2s, 2s, 3s, 5s, 5s, 11s, 33s, 181s});
        // The long waits of 11 s, 33 s and 181 s mostly come as one jump, the others mostly run
        // through.
        const bool stalled = roll_.percent(time > 5s ? 80 : 20); // every timer is then due at once
        tell(format("    %ld ms pass%s", static_cast<long>(time.count()), stalled ? " in one jump" : ""));
        stalled ? advance_clock(time) : advance(time);
        settle();
    }

    void step_date() {
        tell("    the date jumps");
        step_wall_clock(roll_.one_of({-24h, 24h}));
    }

    // Told before it is sent, so that a crash on the command leaves its cause in the log. Some
    // commands hold a line break, which printable() keeps from splitting the account.
    void press(int number, const std::string& text) {
        tell(format("    handset %d: %s", number, printable(text).c_str()));
        handset_of(number).send(text);
    }

    void use_handset() {
        int number = roll_.percent(60) ? busy_line_ : 1 + roll_.below(line_count);
        // Passes the command to the next handset: 1 becomes 2, and 2 becomes 2 % 2 + 1 = 1.
        if (number == away_line_)
            number = number % line_count + 1;
        const line& line = line_at(number);
        std::vector<int> weights;
        // A command that suits the line's state gets 30 times its weight, any other a small
        // remainder that is never zero. "hd" weighs 1200 or 5, "HWFAIL" 30 or 1, so badly timed
        // commands still turn up now and then.
        for (const command& each : commands)
            weights.push_back(line_takes(line, each.event) ? each.weight * 30 : 1 + each.weight / 10);
        std::string text = commands[roll_.weighted(weights)].text;
        // With `gi_cs_phone` set, these three may name the call they mean. Half of them go
        // without, so that both forms are used while a call is pending.
        if (const call* pending = line.pending_calls.last(); pending && gi_cs_phone && roll_.percent(50))
            if (text == "hd" || text == "hf1" || text == "hf2")
                text += format(" %s", call_get_call_id(*pending).c_str());
        press(number, text);
    }

    void upset_gateway() {
        const int number = 1 + roll_.below(line_count);
        watched_gateway& upset = gateway_of(number);
        // "refuses" stands twice and so comes up in two of five cases. Refusals add up over
        // several upsets until repair_gateways() clears them.
        const std::string how = roll_.one_of({"stops", "restarts", "hangs", "refuses", "refuses"});
        tell(format("    gateway %d %s", number, how.c_str()));
        if (how == "stops")
            upset.stop();
        else if (how == "restarts")
            upset.start();
        else if (how == "hangs")
            upset.silent = true;
        else
            upset.refused.insert(
                roll_.one_of({MG_GET_INFO, MG_OPEN_CHANNEL, MG_SET_CHANNEL_INFO, MG_SET_CHANNEL_ENABLE}));
        // Set for a restart too. It is what gives repair_gateways() its chance in the table.
        gateway_is_upset_ = true;
    }

    void repair_gateways() {
        tell("    the gateways are well");
        for (int number = 1; number <= line_count; ++number) {
            watched_gateway& each = gateway_of(number);
            each.silent = false;
            each.refused.clear();
            // A negative descriptor marks a gateway that was stopped. The others are not started
            // again, so they keep their connections.
            if (each.descriptors().front() < 0)
                each.start();
        }
        gateway_is_upset_ = false;
    }

    /// The peers end their calls and fall silent, and the users put their handsets down. Only the registrar stays.
    void wind_down() {
        // The gateways are repaired first, since a hanging one would hold up the clearing of
        // calls. Each handset, the deserted one included, is put down, and "HWOK" and ":login"
        // undo an earlier "HWFAIL" or ":logout".
        tell("the end");
        repair_gateways();
        peer.answers = {{"REGISTER", 200}, {"SUBSCRIBE", 200}, {"OPTIONS", 200}};
        at_once([&] { look(); });
        far_.leave();
        for (const char* text : {"hu", "HWOK", ":login"})
            for (int number = 1; number <= line_count; ++number)
                press(number, text);
        // At most 60 rounds of 7 s fit into the 420 s. Running out of time is no failure here: the
        // checks that follow in run() then say what was left or which line doesn't work.
        for (const instant end = monotonic_now() + longest_wait;
             monotonic_now() < end && !(is_quiet() && is_ready());) {
            advance(7s);
            at_once([&] { look(); });
        }
        // Only now, after the longest wait, must INVITEs have their final responses as well.
        far_.audit.check_at_end();
    }

    // Where P2P is in use there is no registration to wait for, and that alone decides. Otherwise
    // both lines must be idle with their first account registered; each group needs at least one
    // account.
    bool is_ready() {
        return gi_p2p == P2P_IN_USE || (line_at(1).state == LS_IDLE && line_at(2).state == LS_IDLE &&
                                        is_registered(line_at(1)) && is_registered(line_at(2)));
    }

    static bool is_registered(const line& line) { return group_of(line).accounts.first()->state == REG_OK; }

    bool is_quiet() { return !leftover(); }

    /// The timers of the phone, the accounts and their numbers run for ever, each of them once.
    bool has_stray_timer() {
        std::set<const void*> lasting{&application().phone};
        for (const group& group : application().phone.groups)
            for (const alias& account : group.accounts) {
                lasting.insert(&account);
                for (const contact& number : account.numbers)
                    lasting.insert(&number);
            }
        // One owner may have several timers as long as their callbacks differ; a second one with
        // the same callback is stray. The search fills this set as it goes, so it must visit each
        // timer just once.
        std::set<std::pair<const void*, ktimer_item::any_callback>> seen;
        return application().timers.items.search([&](const ktimer_item& timer) {
            return !lasting.contains(timer.argument) || !seen.emplace(timer.argument, timer.callback).second;
        });
    }

    // Names the first thing found, or gives null when there is none. Calls come before
    // transactions and timers, so the report names a call rather than the timers that hang on it.
    // Asking isn't passive: once the checks before it pass, it sends a message to the daemon.
    const char* leftover() {
        const phone& phone = application().phone;
        for (int number = 1; number <= line_count; ++number) {
            if (!line_at(number).calls.empty())
                return "a call";
            if (!line_at(number).ct_sessions.empty())
                return "a transfer session";
            if (!gateway_of(number).sessions().empty())
                return "a gateway session";
            if (!line_at(number).gateway.monitor)
                return "a line without its gateway";
        }
        for (const group& group : phone.groups)
            for (const alias& account : group.accounts)
                if (!account.byes.empty() || account.numbers.search(std::mem_fn(&contact::active_calls)))
                    return "an account's note of a call";
        if (phone.stack.transaction_count() != 0 || !phone.finished_transactions.empty())
            return "a transaction";
        // An ACK is never answered in SIP, so this one leaves no new transaction behind. It has to
        // come after the count of transactions and before the look at the records.
        peer.send(peer.build("ACK", "201")); // old records go when a message comes
        if (!phone.resend_list.empty() || !phone.rerecv_list.empty())
            return "a re-send record";
        return has_stray_timer() ? "a timer" : nullptr;
    }

    void check_nothing_is_left() {
        if (const char* what = leftover())
            fail(format("%s is left", what), {});
    }

    void check_talking(int number) {
        expect_state(LS_CONNECTED, number);
        gateway_of(number).expect_media({"on {}"});
    }

    // Each line first calls out and hangs up, which leaves it free for the incoming call that
    // follows. Those last calls stay up, as no search for leftovers comes after them.
    void check_lines_work() {
        tell(format("new calls: lines in %d and %d", line_at(1).state, line_at(2).state));
        peer.show_repeats = false;
        for (int number = 1; number <= line_count; ++number) {
            peer_call call = outgoing_call("sip:555@" + peer.address, number);
            check_talking(number);
            press(number, "hu");
            call.accept("BYE");
        }
        for (int number = 1; number <= line_count; ++number) {
            const alias& account = *group_of(line_at(number)).accounts.first();
            // A call to this account would be sent on instead of ringing here, so "hd" would have
            // nothing to answer.
            if (account.forward == FWD_ALWAYS)
                continue;
            const std::string& digits = get_dial_digits(account);
            peer_call call = peer.invite(digits, {.uri = format("sip:%s@127.0.0.1;port=%d", digits.c_str(), number)});
            press(number, "hd");
            call.expect_response(200);
            call.ack();
            check_talking(number);
        }
    }

    // The order of these members matters: the dice need the seed, and the far end is built with
    // the dice.
    unsigned seed_;
    reach& reached_;
    dice roll_{seed_};
    far_end far_{peer, roll_};
    int step_ = 0;
    // Zero makes the first pass of run() draw a mood before any step.
    int next_mood_ = 0;
    int busy_line_ = 1;
    int away_line_ = 0;
    bool gateway_is_upset_ = false;
    // use_handset must stay first, because change_mood() relies on it. The repair counts a bool as
    // its chances, so it is out of the draw while no gateway is upset.
    std::vector<action> actions_ = {
        own(100, &simulation::use_handset),
        own(1, &simulation::upset_gateway),
        {15, [this] { return gateway_is_upset_; }, [this] { repair_gateways(); }},
        own(1, &simulation::step_date),
        of_far_end(70, &far_end::open_invites, &far_end::answer_invite),
        of_far_end(50, &far_end::open_requests, &far_end::answer_request),
        of_far_end(50, &far_end::open_acks, &far_end::acknowledge),
        of_far_end(3, &far_end::own_invites, &far_end::cancel),
        of_far_end(10, nullptr, &far_end::call),
        of_far_end(1, &far_end::calls, &far_end::call_replacing),
        of_far_end(8, &far_end::calls, &far_end::reinvite),
        of_far_end(3, &far_end::calls, &far_end::refer),
        of_far_end(15, &far_end::transfers, &far_end::report_transfer),
        of_far_end(5, &far_end::calls, &far_end::hang_up),
        of_far_end(4, &far_end::calls, &far_end::ask_in_call),
        of_far_end(3, nullptr, &far_end::ask_outside_call),
        of_far_end(3, &far_end::datagrams, &far_end::repeat),
    };
};

} // namespace

// Adds to `reached` without clearing it, so the caller hands in a zeroed one before the first run.
void simulate(unsigned seed, int steps, reach& reached) { simulation{seed, reached}.run(steps); }

} // namespace tipring::test
