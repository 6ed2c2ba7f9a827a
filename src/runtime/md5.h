// MD5, from libmd.
#pragma once

#include "runtime/text.h"

#include <array>

namespace tipring {

using md5_digest = std::array<std::uint8_t, 16>;

md5_digest MD5(byte_view data);

} // namespace tipring
