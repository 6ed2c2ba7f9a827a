// The ciphers' keys, which must equal the server's. Each comes from the configuration store or, where that has none,
// from the build's defaults.
#pragma once

namespace tipring {

/// Loads the keys of the ciphers that are switched on, which work only after this. Fails, with a log line, on a
/// malformed one.
bool cipher_load_keys();

} // namespace tipring
