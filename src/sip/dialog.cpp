#include "sip/dialog.h"

#include "runtime/log.h"
#include "sip/message.h"

#include <climits>
#include <utility>

namespace tipring {
namespace {

/// The library only reads the dialogs and messages that it takes as non-const here.
template <class T>
T* for_library(const T& object) {
    return const_cast<T*>(&object);
}

/// "Contact: *" is no target for a request.
sip_dialog without_wildcard(sip_dialog dialog) {
    if (dialog && dialog->remote_contact_uri && !dialog->remote_contact_uri->url)
        osip_contact_free(std::exchange(dialog->remote_contact_uri, nullptr));
    return dialog;
}

/// Our requests in a callee's dialog count on from the caller's CSeq. One near the top of the range would leave them
/// no room, and the count would fall back to 1 within the dialog, so such a dialog counts ours from 1.
sip_dialog with_room_to_count(sip_dialog dialog) {
    if (dialog && dialog->local_cseq > INT_MAX / 2)
        dialog->local_cseq = 1;
    return dialog;
}

std::optional<std::string_view> replaces_param(std::string_view replaces, std::string_view name) {
    for (std::string_view rest = text_after(replaces, ';'); !rest.empty();) {
        const std::string_view param = next_field(rest, ';');
        if (equals_nocase(chop(text_before(param, '=')), name))
            return chop(text_after(param, '='));
    }
    return std::nullopt;
}

} // namespace

sip_dialog dialog_as_uac(const osip_message_t& response) {
    osip_dialog_t* dialog = nullptr;
    if (!is_complete(response) || osip_dialog_init_as_uac(&dialog, for_library(response)) != OSIP_SUCCESS)
        return nullptr;
    return without_wildcard(sip_dialog{dialog});
}

sip_dialog dialog_as_uas(const osip_message_t& invite, const osip_message_t& response) {
    osip_dialog_t* dialog = nullptr;
    if (!invite.req_uri || !is_complete(response) ||
        osip_dialog_init_as_uas(&dialog, for_library(invite), for_library(response)) != OSIP_SUCCESS)
        return nullptr;
    return with_room_to_count(without_wildcard(sip_dialog{dialog}));
}

void dialog_update_as_uac(osip_dialog_t& dialog, const osip_message_t& response) {
    osip_message_t view = response;
    if (!contact_of(response))
        osip_list_init(&view.contacts);
    osip_dialog_update_route_set_as_uac(&dialog, &view);
}

void dialog_refresh_target(osip_dialog_t& dialog, const osip_message_t& message) {
    const osip_contact_t* contact = contact_of(message);
    osip_contact_t* target = nullptr;
    if (contact && contact->url && osip_contact_clone(contact, &target) == OSIP_SUCCESS)
        osip_contact_free(std::exchange(dialog.remote_contact_uri, target));
}

void sipmsg_dialog_update_tag_as_uac(osip_dialog_t& dialog, const osip_message_t& response) {
    const ztext tag = tag_of(response.to);
    if (tag.empty()) {
        LOG("no tag in msg!");
        return;
    }
    osip_assign(dialog.remote_tag, tag);
    if (!dialog.remote_uri)
        return;
    if (find_param(dialog.remote_uri->gen_params, "tag"))
        LOG("find tag in dialog->remote_uri");
    else
        LOG("tag not found! insert one");
    set_tag(*dialog.remote_uri, tag);
}

bool dialog_match_as_uas(const osip_dialog_t* dialog, const osip_message_t& request) {
    if (!dialog || !is_complete(request))
        return false;
    const ztext to_tag = tag_of(request.to); // none from a peer that does not tag
    return (to_tag.empty() || to_tag == ztext{dialog->local_tag}) &&
           osip_dialog_match_as_uas(for_library(*dialog), for_library(request)) == OSIP_SUCCESS;
}

bool dialog_match_as_uac(const osip_dialog_t* dialog, const osip_message_t& message) {
    return dialog && is_complete(message) &&
           osip_dialog_match_as_uac(for_library(*dialog), for_library(message)) == OSIP_SUCCESS;
}

bool dialog_match_replaces(const osip_dialog_t* dialog, std::string_view replaces) {
    return dialog && chop(text_before(replaces, ';')) == ztext{dialog->call_id} &&
           replaces_param(replaces, "to-tag") == ztext{dialog->local_tag} &&
           replaces_param(replaces, "from-tag") == ztext{dialog->remote_tag};
}

std::string dialog_replaces_value(const osip_dialog_t& dialog) {
    return format("%s;to-tag=%s;from-tag=%s", ztext{dialog.call_id}.c_str(), ztext{dialog.remote_tag}.c_str(),
                  ztext{dialog.local_tag}.c_str());
}

} // namespace tipring
