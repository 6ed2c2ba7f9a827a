// Keeps a line connected to its media gateway. A monitor connection that carries nothing tells by its end that the
// gateway went away, and a timer then tries every second to make the connection, the client and the codec list anew.
#pragma once

#include "model/group.h"

namespace tipring {

/// The first attempt of each line comes a second later.
void group_connect_mg(group& group);

} // namespace tipring
