// A device with two lines, in any mode and dialect and with any of the options that change how calls are handled.
#pragma once

#include "flows/rig/device.h"
#include "simulation/dice.h"

namespace tipring::test {

constexpr int line_count = 2;
constexpr int mode_count = 6;

/// Any 18 seeds in a row have every mode in every dialect. Number 201 is always there.
setup random_setup(unsigned seed, dice& roll);

} // namespace tipring::test
