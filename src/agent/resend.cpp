#include "agent/resend.h"

#include "agent/hosts.h"
#include "agent/send.h"
#include "agent/sipmsg/route.h"
#include "runtime/log.h"
#include "sip/message.h"
#include "sip/wire.h"

namespace tipring {
namespace {

constexpr seconds record_lifetime = 10s;

/// Far more than calls need: only a flood reaches them, and then the oldest records go.
constexpr int record_limit = 256;
constexpr std::size_t byte_limit = 1'000'000;

/// Whether a text of `size` may join the records, which hold at most record_limit texts and byte_limit bytes between
/// them, the newest alone excepted.
bool has_room(const auto& records, std::size_t size) {
    if (records.empty())
        return true;
    if (records.count() >= record_limit)
        return false;
    for (const stored_msg& record : records)
        size += record.text.size();
    return size <= byte_limit;
}

bool has_expired(const stored_msg& record) { return monotonic_now() > record.deadline; }

bool same_invite(const stored_msg& record, const invite_key& key) {
    return record.key.cseq == key.cseq && record.key.from_tag == key.from_tag && record.key.call_id == key.call_id;
}

bool same_answer(const stored_msg& record, const invite_key& key) {
    return same_invite(record, key) && record.key.to_tag == key.to_tag;
}

bool has_tags(const invite_key& key) { return !key.to_tag.empty() && !key.from_tag.empty(); }

bool resend_msg_ack_cmp(const resend_msg& record, const invite_key& key) {
    if (has_tags(record.key) && has_tags(key))
        LOG("%s = %s,%s = %s,%s = %s, %s = %s", "response to tag", record.key.to_tag.c_str(), "ack to tag",
            key.to_tag.c_str(), "response from tag", record.key.from_tag.c_str(), "ack from tag", key.from_tag.c_str());
    return same_answer(record, key);
}

bool resend_msg_ringing_cmp(const resend_msg& record, const invite_key& key) {
    return record.status == 180 && same_invite(record, key);
}

bool rerecv_msg_inv_resp_cmp(const rerecv_msg& record, const invite_key& key) {
    return record.destination && same_answer(record, key);
}

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

bool rerecv_msg_inv_cmp(const rerecv_msg& record, std::string_view text, std::size_t hash) {
    return !record.destination && record.text_hash == hash && record.text == text;
}

bool rerecv_msg_unanswered_cmp(const rerecv_msg& record, const invite_key& key) {
    return !record.destination && record.text.empty() && same_invite(record, key);
}

void rerecv_send(const stored_msg& record) { msg_send_text(app_of(record), record.text, *record.destination); }

void resend_msg_destroy(resend_msg& record) {
    LOG("Destroy resend msg");
    ktimer_reset_all(record);
    phone_of(record).resend_list.remove(record);
}

timer_next transport_resend(resend_msg& record) {
    if (has_expired(record)) {
        LOG("timeout!");
        resend_msg_destroy(record);
        return timer_next::stop;
    }
    rerecv_send(record);
    return timer_next::repeat;
}

/// Of the message, keeps the text given, which may be none, and its key.
rerecv_msg& rerecv_msg_keep(phone& phone, std::string text, const osip_message_t& message) {
    while (!has_room(phone.rerecv_list, text.size()))
        phone.rerecv_list.pop_back();
    rerecv_msg& record = phone.rerecv_list.push(obj_create<rerecv_msg>(phone));
    record.text = std::move(text);
    record.text_hash = text_hash(record.text);
    record.key = key_of(message);
    record.deadline = monotonic_now() + record_lifetime;
    return record;
}

rerecv_msg& rerecv_msg_create(phone& phone, const osip_message_t& message, bool omit_route) {
    return rerecv_msg_keep(phone, osip_message_to_str_route(message, omit_route), message);
}

} // namespace

invite_key key_of(const osip_message_t& message) {
    return {call_id_of(message), std::string{cseq_of(message)}, std::string{tag_of(message.from)},
            std::string{tag_of(message.to)}};
}

void resend_note_response(phone& phone, const osip_message_t& response, std::string text, const hop& destination) {
    const int status = response.status_code;
    if (status >= 180)
        resend_stop_ringing(phone, response);
    if (status != 180 && status / 100 != 2)
        return;
    LOG("the message is INVITE");
    while (!has_room(phone.resend_list, text.size()))
        resend_msg_destroy(*phone.resend_list.last());
    resend_msg& record = phone.resend_list.push(obj_create<resend_msg>(phone));
    record.text = std::move(text);
    record.key = key_of(response);
    record.status = status;
    record.destination = destination;
    record.deadline = monotonic_now() + (status == 180 ? unanswer_exp - 10s : record_lifetime);
    ktimer_set(record, status == 180 ? 60s : 500ms, transport_resend);
}

void resend_stop_ringing(phone& phone, const osip_message_t& message) {
    if (resend_msg* record = phone.resend_list.search(resend_msg_ringing_cmp, key_of(message)))
        resend_msg_destroy(*record);
}

bool resend_acknowledged(phone& phone, const osip_message_t& ack) {
    const invite_key key = key_of(ack);
    bool was_200 = false;
    while (resend_msg* record = phone.resend_list.search(resend_msg_ack_cmp, key)) {
        LOG("tag & cseq matched!");
        was_200 |= record->status == 200;
        resend_msg_destroy(*record);
    }
    return was_200;
}

void resend_purge(phone& phone) {
    while (resend_msg* record = phone.resend_list.search(has_expired)) {
        LOG("transport resend timeout!");
        LOG("Delete 1 resend message!");
        resend_msg_destroy(*record);
    }
    while (!phone.rerecv_list.empty() && has_expired(*phone.rerecv_list.last())) {
        LOG("find rerecv timeout item!");
        LOG("Delete 1 message!");
        phone.rerecv_list.pop_back();
    }
}

void rerecv_send_ack(phone& phone, sip_message ack) {
    const auto destination = sipmsg_get_destination(*ack);
    if (!destination || !names_one_peer(phone, destination->host))
        return;
    rerecv_msg& record = rerecv_msg_create(phone, *ack, gi_disable_route_field);
    record.destination = destination;
    rerecv_send(record);
}

void rerecv_note_invite(phone& phone, const osip_message_t& invite) { rerecv_msg_create(phone, invite, false); }

void rerecv_note_unanswered_invite(phone& phone, const osip_message_t& invite) { rerecv_msg_keep(phone, "", invite); }

bool rerecv_repeat_ack(phone& phone, const osip_message_t& response) {
    LOG("rerecv_list size = %d", phone.rerecv_list.count());
    const rerecv_msg* ack = phone.rerecv_list.search(rerecv_msg_inv_resp_cmp, key_of(response));
    if (ack)
        rerecv_send(*ack);
    return ack;
}

bool rerecv_is_fork(const phone& phone, const osip_message_t& response) {
    const invite_key key = key_of(response);
    return phone.rerecv_list.search([&](const rerecv_msg& record) {
        return record.destination && same_invite(record, key) && !same_answer(record, key);
    });
}

std::optional<answer_to> rerecv_unanswered_invite(const phone& phone, const osip_message_t& response) {
    const rerecv_msg* record = phone.rerecv_list.search(rerecv_msg_unanswered_cmp, key_of(response));
    if (!record)
        return std::nullopt;
    return record->key.to_tag.empty() ? answer_to::first_invite : answer_to::reinvite;
}

bool rerecv_knows_invite(const phone& phone, std::string_view text) {
    const std::size_t hash = text_hash(text);
    return phone.rerecv_list.search([&](const rerecv_msg& record) { return rerecv_msg_inv_cmp(record, text, hash); });
}

} // namespace tipring
