/*
 * Checks the parsing of the configuration store and the choice between it and the environment.
 * Each test writes a store file, names it in TIPRING_SYSCFG and loads it.
 */
#include "runtime/syscfg.h"

#include "rig/files.h"
#include "rig/log_capture.h"
#include "runtime/settings.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

namespace tipring::test {
namespace {

struct Syscfg : testing::Test {
    static void load(std::string_view content) {
        write_file("/tmp/store", content);
        setenv("TIPRING_SYSCFG", "/tmp/store", 1);
        syscfg_load();
    }

    log_capture log;
};

TEST_F(Syscfg, AKeyIsEverythingBeforeTheFirstEqualsSign) {
    // A hash sign starts a remark only at the head of a line; inside a value it stays, trailing
    // blank included. The later of two equal keys wins, and keys are case-sensitive.
    load("# A=1\n\n@eth0_ip=10.0.0.1\r\nMAC0%-=a=b # c \nEMPTY=\nTWICE=1\nTWICE=2");
    EXPECT_EQ(getsyscfg("@eth0_ip"), "10.0.0.1");
    EXPECT_EQ(getsyscfg("MAC0%-"), "a=b # c ");
    EXPECT_EQ(getsyscfg("EMPTY"), "");
    EXPECT_EQ(getsyscfg("TWICE"), "2");
    EXPECT_FALSE(getsyscfg("# A") || getsyscfg("empty"));
    EXPECT_EQ(log.text(), "");
}

TEST_F(Syscfg, AMalformedLineIsNamedButNeverShown) {
    load("A=1\nPASSWORD secret\n=secret\nB=2\n");
    // The complaint gives file and line number only, because the text may hold a password.
    EXPECT_TRUE(log.contains("/tmp/store:2:") && log.contains("/tmp/store:3:"));
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_EQ(getsyscfg("B"), "2");
}

TEST_F(Syscfg, OnlyANamedFileIsMissed) {
    load("A=1");
    mount("none", "/etc/tipring", "tmpfs", 0, nullptr); // hides this machine's own store, if it has one
    unsetenv("TIPRING_SYSCFG");
    syscfg_load();
    EXPECT_FALSE(getsyscfg("A"));
    // Without the variable a missing store is no error; the key loaded before is gone all the
    // same.
    EXPECT_EQ(log.text(), "");

    setenv("TIPRING_SYSCFG", "/tmp/missing", 1);
    syscfg_load();
    EXPECT_TRUE(log.contains("/tmp/missing: cannot read the configuration store: No such file"));
}

TEST_F(Syscfg, GetcfgReadsTheSelectedSource) {
    load("KEY=stored");
    setenv("KEY", "inherited", 1);
    // Until a source is selected, getcfg finds nothing, although both hold the key.
    EXPECT_FALSE(getcfg("KEY"));
    gi_syscfg_type = config_source::environment;
    EXPECT_EQ(getcfg("KEY"), "inherited");
    EXPECT_FALSE(getcfg("NO_SUCH_KEY"));
    gi_syscfg_type = config_source::store;
    EXPECT_EQ(getcfg("KEY"), "stored");
}

} // namespace
} // namespace tipring::test
