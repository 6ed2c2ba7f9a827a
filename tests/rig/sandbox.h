// A machine of one's own: user, network and mount namespaces, with loopback up and an empty /tmp. The default ports
// and paths are free there, and nothing can reach another host or set the clock.
#pragma once

namespace tipring::test {

/// The exit status of a process whose host has no namespaces for it.
constexpr int no_sandbox_status = 78;

/// Moves this process, which must have one thread, into a sandbox; or ends it with one line that says why not.
void enter_sandbox();

} // namespace tipring::test
