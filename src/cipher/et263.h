// The et263 scramblers: four ways to reorder a datagram's first bytes, each of them its own inverse.
#pragma once

#include "runtime/text.h"

namespace tipring {

/// Scrambles or unscrambles, with the type and the depth of the settings.
void et263_crypt(byte_span datagram);

} // namespace tipring
