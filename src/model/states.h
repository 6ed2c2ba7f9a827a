// The states and events of a line. Handlers and texts call lifting the handset "hook on" and putting it down
// "hook off".
#pragma once

namespace tipring {

enum line_state {
    LS_IDLE = 0,
    LS_IDLE_IN_HELD = 1, // operation mode 4
    LS_IDLE_ERROR = 2,   // handset down, no account registered
    LS_DIAL = 3,
    LS_DIAL_ERROR = 4, // handset up, no account registered
    LS_DIALING = 5,
    LS_REMOTE_BUSY = 6,
    LS_REMOTE_RINGING = 7,
    LS_REMOTE_IN_PROG = 8, // early media
    LS_CONNECTED = 9,
    LS_CALL_END = 10,
    LS_RINGING = 11,
    LS_HOLDING = 12,       // we hold the peer
    LS_HELD = 13,          // the peer holds us
    LS_CT_DIAL = 14,       // collecting the target of a transfer
    LS_CT_WAITING = 15,    // hanging up now makes the transfer blind
    LS_CONF_WAITING = 16,  // operation mode 2
    LS_LOCAL_RINGING = 17, // a transfer failed and the line rings to give the party back
    LS_LOCAL_CONF = 18,
    LS_LOGOUT = 19,
    LS_REFER = 20,      // operation mode 4
    LS_RETRIEVING = 21, // a held party came back while the handset is down
    LS_START_IN_PROGRESS = 22,
    LS_REGISTRY_FAIL = 23,
    LS_HELD_ON_DIALING = 24, // the called party answered and held us at once
    LS_HELD_ON_REMOTE_RINGING = 25,
    LS_HW_FAIL = 26,
};

/// LUE_ events come from the user, LNE_ events from the network and from timers.
enum line_event {
    LUE_HOOK_ON = 0,
    LUE_HOOK_OFF = 1,
    LUE_HOOK_FLASH = 2,
    LUE_HOLD = 3,
    LUE_TRANSFER = 4,
    LUE_TRANSFER_EX = 5,
    LUE_BLIND_TRANSFER = 6,
    LUE_INPUT = 7,
    LUE_CONF = 8,
    LUE_LOGIN = 10,
    LUE_LOGOUT = 11,
    LUE_T38 = 12,
    LUE_KEEP_HOLD = 13,
    LUE_KEEP_REJECT = 14,
    LUE_KEEP_WAIT = 15,
    LUE_DROP_ANSWER = 16,
    LUE_HOLD_ANSWER = 17,
    LUE_RETRIEVE = 18,
    LUE_DND = 19,
    LUE_HW_FAIL = 20,
    LUE_HW_OK = 21,
    LNE_TIMEOUT = 22,
    LNE_REFRESH = 23, // the pending calls or the current call's texts changed
    LNE_CONNECT = 24, // an account registered
    LNE_DISCONNECT = 25,
    LNE_CALL_IN = 26,
    LNE_CALL_END = 27,
    LNE_REMOTE_BUSY = 28,
    LNE_REMOTE_RINGING = 31,
    LNE_REMOTE_IN_PROG = 32,
    LNE_REMOTE_ANSWER = 33,
    LNE_HELD = 36,
    LNE_MODE4_HELD = 37,
    LNE_RETRIEVE = 38,
    LNE_REINVITE_BAD = 39,  // the peer's re-INVITE is unusable
    LNE_RETRIEVE_FAIL = 40, // our re-INVITE failed
    LNE_CT_WT_TIMEOUT = 41,
    LNE_LOCAL_RING = 42,
    LNE_LOCAL_TIMEOUT = 43,
    LNE_SUCCESS = 44, // of a REFER that no transfer session follows
    LNE_FAIL = 45,
    LNE_AUTH = 46,
    LNE_REAUTH = 47,
    LNE_ERRID = 48,
    LNE_INVITE_FAIL = 49, // 488 to our re-INVITE
    LNE_CALLER_DROP = 50,
    LNE_REGISTRY_FAIL = 51,
    LNE_NOANSWER_FORWARD = 52,
};

} // namespace tipring
