// Values that an outsider must not guess, from the system's random source.
#pragma once

#include <cstdint>

namespace tipring {

std::uint32_t random_u32();

} // namespace tipring
