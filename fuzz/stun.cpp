// A STUN datagram. What is read from it must come out the same when it is written and read again.
#include "sip/stun.h"

#include "fuzz/rig/target.h"

namespace tipring::test {

void fuzz_one(std::string_view input) {
    const auto message = stunParseMessage(as_bytes(input), true);
    if (!message)
        return;
    const byte_buffer written = stunEncodeMessage(*message, "", true);
    const auto again = stunParseMessage(written, false);
    check(again && stunEncodeMessage(*again, "", false) == written, "a message does not survive being written");
}

} // namespace tipring::test
