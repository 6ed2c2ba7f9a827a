// One SIP dialog on a line, with its transactions, its two session descriptions and its gateway session. The line owns
// it; see lifetime.h for how it begins and ends.
#pragma once

#include "model/alias.h"
#include "runtime/settings.h"

namespace tipring {

enum call_kind { CALL_ACTIVE = 0, CALL_WAITING = 1, CALL_HELD = 2, CALL_IN_CONF = 4 };

/// How far the dialog has come, which decides how it can be ended.
enum class call_phase {
    calling, // our INVITE has no final response
    offered, // the peer's INVITE has none
    answered,
    ended, // nothing more is sent in it
};

enum transfer_flag {
    XFER_NONE = 0,
    XFER_PENDING = 1,    // held in order to be transferred
    XFER_CONF_REFER = 2, // named in a REFER for a conference on the server
};

enum reinvite_kind { REINVITE_HOLD = 0, REINVITE_RETRIEVE = 1, REINVITE_CONFERENCE = 2, REINVITE_T38 = 3 };

enum class caller_id { shown, anonymous };

constexpr int no_session = -1;

/// A call uses one channel of its gateway session.
constexpr int call_channel_id = 1;

struct call : obj_header {
    static constexpr const char* type_name = "call";
    call(obj_header& line, call_phase first_phase) : obj_header(type_name, &line), phase(first_phase) {}

    call_phase phase;
    call_kind kind = CALL_ACTIVE;
    transfer_flag transfer = XFER_NONE;
    alias* account = nullptr;
    contact* number = nullptr;
    std::int64_t answer_time = 0; // wall clock
    instant answered_at;

    // Signalling
    sip_dialog dialog;
    osip_transaction_t* invite_transaction = nullptr;
    osip_transaction_t* reinvite_transaction = nullptr; // until its final response
    reinvite_kind reinvite = REINVITE_HOLD;             // what that one is for
    std::optional<reinvite_kind> next_reinvite;         // asked for meanwhile, to be sent once that one is over
    stored_credentials credentials;
    int auth_attempts = 0; // of the INVITE or re-INVITE that is under way
    int refer_attempts = 0;
    int redirections = 0;
    std::optional<int> ack_cseq; // of a 2xx that waits for its ACK

    // Media
    sip_sdp remote_sdp;
    sip_sdp local_sdp;
    sip_sdp voice_sdp; // the local one to go back to, while our switch to T.38 is unanswered
    int session_id = no_session;
    int dtmf_payload_type = gi_dtmf_pt;
    std::optional<dtmf_type> peer_dtmf_type;
    int call_reference = 0; // for the vos cipher
    bool offer_received = false;
    bool early_media = false;
    bool t38_pending = false; // a T.38 description is out and the channel is still to be switched

    // Who it is with
    std::string dialled;                   // outgoing: the text that placed it
    std::string called_number;             // incoming, gateway mode: the user called, when that is not our number
    caller_id identity = caller_id::shown; // outgoing: whether the callee learns our number
    std::string rpid_name;
    std::string asserted_user;
    std::string asserted_name;
};

bool call_dialog_uas_cmp(const call& call, const osip_message_t& request);
bool call_dialog_uac_cmp(const call& call, const osip_message_t& message);
bool call_search_inv_trans_cmp(const call& call, const osip_transaction_t& transaction);
bool call_search_reinv_trans_cmp(const call& call, const osip_transaction_t& transaction);
bool call_contact_cmp(const call& call, const contact& number);

/// Orders calls by their Call-IDs.
int call_cmp(const call& a, const call& b);

ztext call_get_call_id(const call& call);
bool call_is_incoming(const call& call);

/// Makes the call one of the number's.
void call_bind(call& call, alias& account, contact& number);

/// Notes that the call was answered now.
void call_set_answered(call& call);

/// Whole seconds since it was answered, whatever happened to the date meanwhile; 0 when it never was.
long call_duration(const call& call);

} // namespace tipring
