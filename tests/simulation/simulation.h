// Random use of the whole device, on virtual time. The rig checks the invariants after every turn of the loop.
#pragma once

#include "simulation/random_setup.h"

namespace tipring::test {

/// The states that runs have been in after a step, a bit for each.
struct reach {
    std::uint32_t line_states[mode_count];
    std::uint32_t transfer_states;
};

/// Takes that many steps and then sees that nothing is left behind and the device still works. Aborts on a failure.
void simulate(unsigned seed, int steps, reach& reached);

} // namespace tipring::test
