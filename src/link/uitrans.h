// A line's link to its user interface: a unix datagram socket, a connected UDP socket, or the console.
#pragma once

#include "model/group.h"

namespace tipring {

/// Opens the links of the group's lines and greets their peers. A line whose socket cannot be made stays unlinked.
void group_connect_ui(group& group);

} // namespace tipring
