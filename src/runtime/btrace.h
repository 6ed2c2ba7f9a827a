// Turns the current call chain into function names, by following the frame pointers and looking the return addresses
// up in the executable's own symbol table. It knows the frames of x86-64, AArch64 and 32-bit ARM code built with
// -marm; anywhere else, Thumb code included, the trace is empty.
#pragma once

#include "runtime/text.h"

#include <optional>

namespace tipring {

/// Loads the function symbols of the running executable.
bool btrace_init();

/// Loads them from an open copy of it. When that is stripped or damaged, the symbols known so far stay.
bool btrace_load_symbols(int fd);

/// The name, as the linker spells it, of the function that holds this address.
std::optional<ztext> addr_to_name(std::uintptr_t address);

/// The return addresses from the frame `frame` outward, for as long as the chain looks sound and stays above `lowest`.
std::vector<std::uintptr_t> __btrace_from(std::uintptr_t frame, std::uintptr_t lowest, int maximum);

/// The return addresses from the caller's frame outward: the first lies in the caller's caller.
std::vector<std::uintptr_t> __btrace(int maximum);

/// The call chain from the inside out: the first address lies in the caller.
std::vector<std::uintptr_t> btrace(int maximum);

/// The same as names, with "????" for an address in no known function. They last until symbols are loaded again.
std::vector<ztext> btrace_symbols(int maximum);

} // namespace tipring
