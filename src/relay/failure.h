// How the relay client reports a failure: a plain log line that says where, and the handle's last error.
#pragma once

#include "relay/relay.h"
#include "runtime/log.h"

#define RELAY_TRACE(text) ::tipring::log_stderr("%s:%s:%d: " text "\n", __func__, __FILE_NAME__, __LINE__)
#define RELAY_TRACE_ERRNO()                                                                                            \
    ::tipring::log_stderr("%s:%s:%d: SYS ERROR: %s\n", __func__, __FILE_NAME__, __LINE__, ::tipring::errno_text())

/// Both give false. The second takes the error from errno.
#define RELAY_FAILED(handle, error) (RELAY_TRACE("FAILED"), ::tipring::relay_fail(handle, error))
#define RELAY_SYS_ERROR(handle) (RELAY_TRACE_ERRNO(), ::tipring::relay_fail(handle, errno))

namespace tipring {

inline bool relay_fail(relay& handle, int error) {
    handle.last_error = error;
    return false;
}

} // namespace tipring
