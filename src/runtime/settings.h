// The process-wide settings, with their defaults. Start-up writes them and every floor reads them; the few at the end
// also change while the daemon runs. The manual page says what each one does for the user.
#pragma once

#include "runtime/clock.h"

#include <optional>
#include <string>

namespace tipring {

enum class config_source { command_line = 0, environment = 1, store = 2 };

/// What the daemon sends to a user interface. The commands that it takes are the same in all three.
enum ui_dialect { UI_DEFAULT = 0, UI_OLD = 1, UI_CCP = 2 };

enum dtmf_type : int { DTMF_INBAND = 0, DTMF_MG_RFC2833 = 1, DTMF_INFO_RELAY = 2, DTMF_INFO_TELEPHONE_EVENT = 3 };

enum p2p_mode { P2P_OFF = 0, P2P_REQUESTED = 1, P2P_IN_USE = 2 };

// Start-up
inline config_source gi_syscfg_type = config_source::command_line;
inline bool gi_no_ui = false;      // one line, with fixed paths
inline bool gi_user_agent = false; // the User-Agent text comes from the key VENID
inline bool gi_non_domain = false; // server names are resolved once, while loading
inline bool gi_srv = false;        // accepted; nothing reads it

// Registration
inline int gi_pmode = 0;     // 1: remove all bindings first; 2: backup servers and login handling
inline int gi_reg_mode = 0;  // OPTIONS keep-alive; 1 also puts the resolved domain into REGISTER
inline int gi_exp_mode = 0;  // never take a longer expiry than asked for, and refresh earlier
inline int gi_auth_mode = 1; // keep credentials and send them in later requests
inline seconds gi_register_retry_interval = 10s;
inline bool gi_backup_svr = false;
inline bool gi_mul_svr = false; // every account registers; texts carry the account's number
inline bool gi_mul_num = false; // texts carry the number's index
inline bool gi_login_logout = false;
inline bool gi_ignore_reg_409 = false;
inline bool gi_update_system_time = false;

// Network
inline p2p_mode gi_p2p = P2P_OFF;
inline int gi_gateway = 0;
inline int gi_tos = 0;
inline bool gi_is_stun = false;
inline bool gi_no_keepalive = false;
inline seconds keepalive_exp = 10s;
inline bool gi_spam_filter = false;
inline bool gi_ignore_contact = false;
inline bool gi_disable_route_field = false;
inline bool gi_link_test = false;

// Lines and calls
inline ui_dialect gi_old_ui = UI_DEFAULT;
inline int gi_omode = 0;
inline int gi_user_type = 0; // 2: a line with dial tone takes calls
inline int gi_default_line = 0;
inline int gi_is_waiting = 1;
inline int gi_max_pending_call = 2;
inline bool gi_pending_lbc = false; // that limit counts for each number, not for each line
inline bool gi_dispatch = false;
inline bool gi_cs_phone = false;
inline int gi_dial_on_hold = 1;
inline int gi_lc_music_on_hold = 1;
inline int gi_cid_fw_mode = 0;
inline bool gi_pound_key_as_digit = false;
inline bool gi_virtual_rb_tone = false;
inline milliseconds unanswer_exp = 180s;
inline milliseconds unanswer_fw_exp = 30s;
inline milliseconds gi_caller_drop_call_exp = 0s; // 0: off
inline milliseconds gi_auto_idle = 0s;            // 0: off

// Media
inline dtmf_type gi_outband_dtmf_type = DTMF_INBAND;
inline int gi_dtmf_pt = 101;
inline int gi_ptime = -1;
inline bool gi_t38 = false;
inline bool gi_alias_codec = false;
inline bool gi_early_media = false;
inline bool gi_invite_non_sdp = true; // despite its name: our INVITEs carry an offer

// Payload ciphers
inline bool gi_fast_crypt = false;
inline bool gi_rc4_crypt = false;
inline std::string gs_rc4_key;
inline bool gi_et263_crypt = false;
inline int gi_et263_crypt_t = 1;
inline int gi_et263_crypt_l = 40;
inline bool gi_vos_crypt = false;
inline bool gi_avs_crypt = false;
inline bool gi_n2c_crypt = false;
inline bool gi_ecm_crypt = false;

// Changed while running
inline int gi_set_ptime = -1;                     // the packet time of the next SDP that we write
inline bool gi_reg_send_star = false;             // until the first registration succeeds
inline bool gi_proxy = false;                     // a device has registered with us, in gateway mode
inline std::optional<std::string> gs_dial_digits; // the caller's number for the next INVITE only

} // namespace tipring
