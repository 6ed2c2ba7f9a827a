// The torture messages of RFC 4475. They are not part of this project: each is a file in the folder that the
// environment variable TIPRING_RFC4475 names, or else in ../shared/rfc4475. Without that folder there is no such test.
#include "flows/flow.h"
#include "model/app.h"
#include "rig/files.h"

#include <filesystem>

namespace tipring::test {
namespace {

/// Read before the sandbox is entered, which may hide the folder.
const std::map<std::string, std::string> messages = [] {
    const char* named = getenv("TIPRING_RFC4475");
    std::map<std::string, std::string> files;
    std::error_code absent;
    for (const auto& file :
         std::filesystem::directory_iterator{named ? named : source_path("../shared/rfc4475"), absent})
        files[file.path().filename()] = read_file(file.path());
    return files;
}();

// The daemon answers to the hosts that the messages name, which it cannot reach from the sandbox.
class Torture : public Flow {
    void TestBody() override {
        start({.options = "-u user"}); // whom most of them call
        for (const auto& [name, message] : messages) {
            SCOPED_TRACE(name);
            peer.send_raw(message);
            advance(4min); // some of them ring
            EXPECT_TRUE(line_at().calls.empty());

            auto call = incoming_call("user");
            handset.send("hu");
            call.accept("BYE");
        }
    }
};

const bool is_registered =
    !messages.empty() && testing::RegisterTest("Torture", "TakesACallAfterEachMessage", nullptr, nullptr, __FILE__,
                                               __LINE__, [] { return new Torture; });

} // namespace
} // namespace tipring::test
