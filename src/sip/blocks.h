// libosip2 makes each message of a hundred or so small blocks. Those of a message that is freed are kept for the next,
// as the C library keeps only a few of each size and spends much of a request's time merging and splitting the rest.
#pragma once

namespace tipring {

/// For the daemon alone: to a sanitizer a block that is kept looks alive.
void osip_reuse_blocks();

} // namespace tipring
