// What all message builders share: the forms of the common headers, the CSeq counters, and the two skeletons that
// every request starts from. A builder gives null, after a log line, when it fails.
#pragma once

#include "model/app.h"
#include "sip/message.h"

namespace tipring {

constexpr const char* allowed_methods =
    "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, REFER, REGISTER, MESSAGE, INFO, SUBSCRIBE";

/// The device's offset from UTC in hours, from the store's key "TZ".
int get_timezone();

/// A Date value. It says "GMT" whichever clock the time is from, and has two blanks between its fields.
std::string date_text(const std::tm& time);

/// The host part of the public address.
std::string get_client_ip(const phone& phone);

/// The Call-ID with this number and our host.
void add_call_id(osip_message_t& request, const phone& phone, const std::string& number);

/// Raises a counter and gives its new value.
int next_cseq(int& counter);
void add_cseq(osip_message_t& request, int number);

/// What the dialog counter of the call's number does when the dialog's CSeq goes up.
enum class number_counter { follows, counts };
int next_dialog_cseq(call& call, number_counter counter);

enum class via_form { plain, rport };

/// Max-Forwards, a Via with a new branch, and User-Agent.
void add_hop_headers(osip_message_t& request, const phone& phone, via_form via = via_form::plain);
void add_max_forwards(osip_message_t& request);
void add_user_agent(osip_message_t& message, const phone& phone);

/// The device's MAC address, which servers of the fast cipher ask for.
void add_mac(osip_message_t& request);

/// "<sip:user@our public address>"
std::string own_contact(const phone& phone, std::string_view user);
void add_contact(osip_message_t& message, const phone& phone, std::string_view user);

/// The Contact of the account's default number, or of that of the group's first account.
void set_contact_by_alias(osip_message_t& message, const alias& account);
void set_contact(osip_message_t& message, const group& group);

/// A text as it must stand between double quotes.
std::string escape_quoted(std::string_view text);

/// The number as a From or To value at `host`, with its display name if it has one.
std::string own_identity(const contact& number, const std::string& host);

/// Sets the From, with this tag.
void add_from(osip_message_t& request, const std::string& from, std::string_view tag = osip_call_id_new_random());

/// The account's server, else the phone's; none, after a log line, when there is neither.
std::optional<ztext> request_host(const alias& account);

/// The account that requests in the call's dialog go through.
alias& call_account(const call& call);
contact& call_number(const call& call);

/// Whether the call has a dialog for a re-INVITE or a REFER; logs when it has none.
bool has_dialog(const call& call);

/// Method, Request-URI, To, From and Call-ID of a request in the call's dialog. With gi_ignore_contact, giving an
/// account addresses it to that account's proxy.
sip_message begin_dialog_request(const char* method, const call& call, const alias* account = nullptr);

/// The same five, copied from an earlier request.
sip_message begin_request_like(const char* method, const osip_message_t& earlier);

} // namespace tipring
