// The fixture of the call flows: a device (see rig/device.h) whose first missed expectation fails and ends the test.
// The invariants are checked after every turn of the loop, and the daemon's log is shown when a flow fails.
#pragma once

#include "flows/rig/device.h"

#include <gmock/gmock.h>

namespace tipring::test {

class Flow : public testing::Test, public device {
protected:
    Flow() {
        on_failure = [](const std::string& why, place at) {
            ADD_FAILURE_AT(at.file, at.line) << why;
            throw testing::AssertionException{{testing::TestPartResult::kFatalFailure, at.file, at.line, why.c_str()}};
        };
    }
};

} // namespace tipring::test
