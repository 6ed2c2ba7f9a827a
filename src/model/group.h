// Lines that share accounts: a call to any of the accounts' numbers can ring any of the lines.
#pragma once

#include "model/line.h"

namespace tipring {

struct group : obj_header {
    static constexpr const char* type_name = "group";
    explicit group(obj_header& phone) : obj_header(type_name, &phone) {}

    // Neither list is empty once the phone has the group.
    owning_klist<line> lines;
    owning_klist<alias> accounts; // the first is the primary one
};

void group_change_state(group& group, line_event event);

/// Whether one of the group's accounts has the number.
bool group_search_by_alias(const group& group, std::string_view dial_digits);

/// Whether a line of the number's group is idle, or its account lets calls wait.
bool contact_idle(const contact& number);

/// Whether a gateway prefix begins `user` and its number can take a call; the last one without that condition.
bool contact_gw_prefix_cmp(const contact& number, std::string_view user);
bool alias_gw_prefix_cmp(const alias& account, std::string_view user);
bool group_gw_prefix_cmp(const group& group, std::string_view user);
bool group_gw_prefix_cmp2(const group& group, std::string_view user);

/// The number with these digits, else one whose gateway prefix begins them and that can take a call, else the
/// account's first.
contact& get_contact_by_dial_digits(const alias& account, std::string_view dial_digits);

alias* group_get_alias_by_id(const group& group, int id);

/// The account that the user selects with "#1", "#2" ... as 0, 1 ...
alias* get_alias_by_id(const group& group, int selection);

/// The first registered account; peer to peer, the first account.
alias* get_registered_alias(const group& group);
int alias_registered_count(const group& group);

/// The answered call whose dialog a Replaces value names.
call* group_search_call_by_replaces(const group& group, std::string_view replaces);

} // namespace tipring
