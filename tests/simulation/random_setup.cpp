/*
 * Makes a random setup for the daemon: the seed itself fixes mode and dialect, and the dice choose
 * options, timer keys and accounts from tables by percentages. The rolls come in a fixed order, so
 * the same seed and dice give the same setup, and a roll added or moved changes those after it.
 */
#include "simulation/random_setup.h"

namespace tipring::test {
namespace {

struct variant {
    int percent;
    const char* text;
};

// Never the option that sets the system clock from a registrar's Date: a test sets no clock.
// clang-format off
constexpr variant options[] = {
    {50, "--t38"},              {50, "--dispatch"},           {10, "--nowait"},
    {30, "--max-pending-call 3"}, {15, "--max-pending-call 5"}, {20, "--pending-lbc"},
    {20, "--console-phone"},    {20, "--user-type 2"},        {15, "--df-line 1"},
    {15, "--early-media"},      {15, "--vrb"},                {15, "--dial-on-hold 0"},
    {15, "--auto-idle 3000"},   {15, "--cid-fw-mode 1"},      {15, "--auth-mode 0"},
    {20, "--obddtmf 1"},        {20, "--obddtmf 2"},          {20, "--obddtmf 3"},
    {10, "--pkey"},             {10, "--link-test"},          {10, "--ignore_contact"},
    {10, "--alias-codec"},      {10, "--music-on-hold 0"},    {10, "--p2p"},
    {6, "--gateway 1"},         {6, "--gateway 2"},           {8, "--pmode 1"},
    {8, "--pmode 2"},           {10, "--login-logout"},       {10, "--reg-mode 1"},
    {10, "-r 1"},               {10, "--ptime 30"},
};

// Not drawn when the accounts come from store_accounts(), as random_setup() returns before it gets
// here.
constexpr variant command_line_options[] = {
    {15, "-x 127.0.0.2:5060"},  {15, "--mwi 1"},              {10, "--trunk-gw 127.0.0.x"},
    {30, "--u2 202 --mul-num"}, {20, "--gw-prefix 9"},        {10, "--obdproxy 127.0.0.2"},
    {3, "-f 700 -t 1"},         {8, "-f 700 -t 2"},           {8, "-f 700 -t 3"},
    {8, "-f 700 -t 4"},         {8, "-e 0"},
};

constexpr variant timer_keys[] = {
    {30, "UNANSWER_EXP=32"},    {30, "UNANSWER_FW_EXP=5"},    {30, "CALLEE_UNANSWER_EXP=16"},
    {30, "INVITE_TS_EXP=30"},   {20, "NON_INVITE_TS_EXP=4"},
};
// clang-format on

texts some_of(std::span<const variant> variants, dice& roll) {
    texts chosen;
    // Each entry rolls by itself, so "--gateway 1" and "--gateway 2" can come together, in 0.06 *
    // 0.06 or 0.36 of 100 setups.
    for (const variant& each : variants)
        if (roll.percent(each.percent))
            chosen.emplace_back(each.text);
    return chosen;
}

void add_options(setup& made, std::span<const variant> variants, dice& roll) {
    for (const std::string& option : some_of(variants, roll))
        made.options += " " + option;
}

/// Two accounts: one for each line, or both for both, side by side or one as the other's backup.
void store_accounts(setup& made, dice& roll) {
    // 0 puts both accounts into one group, with an option for how they share it; 1 makes two
    // groups and gives the second account and SIP_LINE1_GROUP the other one.
    const int second_group = roll.below(2);
    made.account = "--syscfg";
    made.options += second_group ? "" : roll.one_of({" --mul-svr", " --backup_svr"});
    made.store.insert(made.store.end(),
                      {format("SIP_GROUP_NUM=%d", second_group + 1), format("SIP_LINE1_GROUP=%d", second_group),
                       stored_account(2, "201"), stored_account(3, "202", second_group)});
    // The number is 2 or 3, as for the two accounts stored above.
    if (roll.percent(20)) // an account without a server
        made.store.push_back(format("SIP_CONTACT%d_EXPIRED=0", 2 + roll.below(2)));
}

} // namespace

setup random_setup(unsigned seed, dice& roll) {
    constexpr const char* dialects[] = {"", " --oldui", " --newui"};
    // The dialect moves on once each mode has had its turn, so 3 * mode_count seeds in a row cover
    // every pair.
    setup made{.options = format("--mode %u%s", seed % mode_count, dialects[seed / mode_count % 3]),
               .store = some_of(timer_keys, roll),
               .lines = line_count};
    made.store.emplace_back("@eth0_ip=127.0.0.2"); // or, without a server, the device would dial itself
    add_options(made, options, roll);
    if (roll.percent(25))
        return store_accounts(made, roll), made;
    if (roll.percent(8))
        made.account = "--p2p -u 201";
    add_options(made, command_line_options, roll);
    return made;
}

} // namespace tipring::test
