// The whole application, started afresh for each input so that every finding can be seen again from its input alone.
#pragma once

#include "flows/rig/device.h"
#include "fuzz/rig/target.h"

namespace tipring::test {

/// Any missed expectation, and so any broken invariant, is a finding.
class adapter : public device {
public:
    /// Starts with the operation mode, the dialect and the further options that the input's first three digits choose.
    explicit adapter(std::string_view& input);
    ~adapter();

    /// The peer goes away and the user hangs up on whatever rings or talks. Only a held call may outlast that.
    void wind_down();
};

} // namespace tipring::test
