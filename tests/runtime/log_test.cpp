#include "runtime/log.h"

#include "rig/log_capture.h"

#include <gtest/gtest.h>

namespace tipring::test {
namespace {

TEST(Log, ALineNamesItsPlaceAndWaitsForTheFlush) {
    log_capture log;
    const off_t before = captured_output().size();
    const int line = __LINE__;
    LOG("%d%% %s", 5, "%s");
    LOG_FAILED();
    EXPECT_EQ(captured_output().size(), before);
    EXPECT_EQ(log.text(), format("\033[1;32mlog_test.cpp:%d:TestBody():\033[m\t5%% %%s\n"
                                 "\033[1;32mlog_test.cpp:%d:TestBody():\033[m\t\033[1;31mFUNCTION FAILED\033[m\n",
                                 line + 1, line + 2));
}

TEST(Log, TextsOfAnyLengthLeaveWholeAndInOrder) {
    log_capture log;
    std::string expected;
    char letter = 'a';
    for (const std::size_t size : {16383, 1, 1, 16383, 16384, 9000, 9000, 70000, 5}) {
        const std::string text(size, letter++);
        log_stderr("%s", text.c_str());
        expected += text;
    }
    EXPECT_TRUE(log.text() == expected);
}

TEST(Log, AFailedWriteLeavesErrnoAlone) {
    const log_capture restores_the_descriptor;
    close(STDERR_FILENO);
    errno = ECONNREFUSED;
    LOG("%s", std::string(20000, 'x').c_str());
    log_flush();
    EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(Log, TheLastLinesLeaveBeforeTheProcessEnds) {
    EXPECT_EXIT((LOG("last words"), log_exit(3)), testing::ExitedWithCode(3), "last words");
}

} // namespace
} // namespace tipring::test
