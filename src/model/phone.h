// The SIP user agent: the stack, the groups, the addresses that every message is built from, and what is kept to be
// sent again or freed later.
#pragma once

#include "model/group.h"
#include "relay/relay.h"
#include "sip/stack.h"
#include "sip/stun.h"

namespace tipring {

using hop = host_port;

/// What ties an INVITE, its responses, its CANCEL and its ACK together.
struct invite_key {
    std::string call_id;
    std::string cseq;
    std::string from_tag;
    std::string to_tag;
};

/// A message that is kept for a while, as the text that it has on the wire.
struct stored_msg : obj_header {
    using obj_header::obj_header;

    std::string text;
    invite_key key;
    std::optional<hop> destination; // none for a message that we received
    instant deadline;
};

/// A 180 or 2xx to an INVITE, which is sent again and again until it is no longer needed.
struct resend_msg : stored_msg {
    static constexpr const char* type_name = "resend_msg";
    explicit resend_msg(obj_header& phone) : stored_msg(type_name, &phone) {}

    int status = 0;
};

/// An ACK, to answer a repeated 2xx with, or an INVITE that was answered, to know its repeats by. A record without
/// text keeps only the key of an INVITE of ours whose transaction ended unanswered, to end a 2xx that comes too late.
struct rerecv_msg : stored_msg {
    static constexpr const char* type_name = "rerecv_msg";
    explicit rerecv_msg(obj_header& phone) : stored_msg(type_name, &phone) {}

    std::size_t text_hash = 0; // of the text, which a repeated INVITE is compared with only when this agrees
};

struct phone : obj_header {
    static constexpr const char* type_name = "phone";
    static constexpr int max_forwards = 30;
    phone(obj_header& owner, app& instance) : obj_header(type_name, &owner), stack(instance) {}

    sip_stack stack;
    owning_klist<group> groups;

    // As configured; an empty text is not set. Servers are a host, with or without a colon and a port.
    std::string server;
    std::string proxy;
    std::string domain;
    std::string outbound_proxy;
    std::string stun_server;
    std::string user_agent;
    int local_port = default_sip_port;
    bool message_waiting = false;

    std::string public_address; // for Via, Contact and Call-ID: forwarded to us, our own, the relay's or from STUN
    sockaddr_in server_address{};
    sockaddr_in local_address{}; // the one that faces the server
    unique_fd own_socket;
    std::unique_ptr<relay> tunnel;
    int socket = -1; // one of the two above
    instant last_activity = monotonic_now();

    klist<stun_id> stun_requests; // the latest that are unanswered
    bool g_stun_ok = false;
    void (*on_public_address)(phone&) = nullptr; // starts what waits for the first STUN answer
    int register_refusals = 0;                   // 403 answers, over all accounts

    klist<osip_transaction_t*> invites_to_cancel; // given up before any provisional response, until the first one
    owning_klist<resend_msg> resend_list;         // both newest first
    owning_klist<rerecv_msg> rerecv_list;
    klist<finished_transaction> finished_transactions;
    owning_klist<call> ended_calls; // until the turn is over
};

bool phone_has_server(const phone& phone);

/// The server of the first account that has one.
ztext phone_first_account_server(const phone& phone);

/// Notes SIP traffic, which makes a keep-alive needless for a while.
void phone_keepalive(phone& phone);

// Every search goes through the groups, and their lines or accounts, in order, and gives the first match or null.

group* phone_search_group_by_number(const phone& phone, std::string_view dial_digits);
alias* phone_search_alias_by_number(const phone& phone, std::string_view dial_digits);
alias* phone_search_alias_by_transaction(const phone& phone, const osip_transaction_t& transaction);
alias* phone_search_alias_by_inv_transaction(const phone& phone, const osip_transaction_t& transaction);
alias* phone_search_alias_by_sub_trans(const phone& phone, const osip_transaction_t& transaction);
alias* phone_search_alias_by_bye_transaction(const phone& phone, const osip_transaction_t& transaction);
line* phone_search_line_by_transaction(const phone& phone, const osip_transaction_t& transaction);
call* phone_search_call_by_inv_trans(const phone& phone, const osip_transaction_t& transaction);
call* phone_search_call_by_reinv_trans(const phone& phone, const osip_transaction_t& transaction);
call* phone_search_call_by_dialog_uas(const phone& phone, const osip_message_t& request);
call* phone_search_call_by_dialog_uac(const phone& phone, const osip_message_t& message);

/// The session that has the call; one that is still at work before one that only waits for its release.
ct_session* phone_search_ct_session_by_call(const call& call);

} // namespace tipring
