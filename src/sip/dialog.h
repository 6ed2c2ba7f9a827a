// Dialogs: libosip2's record, with the matching and updating that the daemon needs.
#pragma once

#include "sip/handles.h"

namespace tipring {

/// Null when the library refuses the messages.
sip_dialog dialog_as_uac(const osip_message_t& response);
sip_dialog dialog_as_uas(const osip_message_t& invite, const osip_message_t& response);

/// Takes the remote contact from a response to our INVITE and, while the dialog is early, its route set.
void dialog_update_as_uac(osip_dialog_t& dialog, const osip_message_t& response);

/// Makes the Contact of a target refresh (a re-INVITE that we accept, or the 2xx to ours) the dialog's remote
/// target, so that the requests that follow reach the peer where it now is. Without a usable Contact it stays.
void dialog_refresh_target(osip_dialog_t& dialog, const osip_message_t& message);

/// Makes the response's To tag the dialog's remote tag.
void sipmsg_dialog_update_tag_as_uac(osip_dialog_t& dialog, const osip_message_t& response);

/// Whether a request of the peer belongs to the dialog, by Call-ID, From tag and the To tag that we gave, if it has
/// a To tag. False for a null dialog.
bool dialog_match_as_uas(const osip_dialog_t* dialog, const osip_message_t& request);

/// Whether a request of ours, or the response to one, belongs to the dialog. False for a null dialog.
bool dialog_match_as_uac(const osip_dialog_t* dialog, const osip_message_t& message);

/// Whether a Replaces value names the dialog: its whole Call-ID, our tag as to-tag and the peer's as from-tag.
bool dialog_match_replaces(const osip_dialog_t* dialog, std::string_view replaces);

/// The Replaces value that names the dialog to its peer.
std::string dialog_replaces_value(const osip_dialog_t& dialog);

} // namespace tipring
