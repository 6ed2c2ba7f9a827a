/*
 * Checks what the log writes to standard error: the form of a line, its conversions, buffering and
 * order, and its behaviour when the descriptor fails or its reader is slow or gone. The first
 * tests work in process and read the output back through log_capture. The later ones run a lambda
 * in a child process whose standard error becomes a pipe or a pseudo-terminal. Such a child
 * reports by exit code: 0 for a pass, 1 for a missed expectation, 2 if its descriptors could not
 * be set up.
 */
#include "runtime/log.h"

#include "rig/log_capture.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace tipring::test {
namespace {

TEST(Log, ALineNamesItsPlaceAndWaitsForTheFlush) {
    log_capture log;
    const off_t before = captured_output().size();
    // The two log calls must stay on the next two lines, since the expected text counts them as
    // line + 1 and line + 2.
    const int line = __LINE__;
    LOG("%d%% %s", 5, "%s");
    LOG_FAILED();
    EXPECT_EQ(captured_output().size(), before);
    EXPECT_EQ(log.text(), format("\033[1;32mlog_test.cpp:%d:TestBody():\033[m\t5%% %%s\n"
                                 "\033[1;32mlog_test.cpp:%d:TestBody():\033[m\t\033[1;31mFUNCTION FAILED\033[m\n",
                                 line + 1, line + 2));
}

TEST(Log, WritesEachConversionAsTheCLibraryDoes) {
    log_capture log;
    std::string expected;
// The same arguments go to the log and to format, so they are evaluated twice and must have no
// side effects.
#define both(...) (log_stderr(__VA_ARGS__), expected += format(__VA_ARGS__))
    const char* none = nullptr;
    int here = 0;
    // A precision cuts but never pads: 3 of "abcdef" gives "abc", 0 gives nothing, and 9 of "ab"
    // stays "ab".
    both("%s|%s|%.*s|%.*s|%.*s", "", "text", 3, "abcdef", 0, "abc", 9, "ab");
    both("%s and %.*s", none, 2, none);
    both("%d %d %d %i %u %u", 0, -1, INT_MIN, INT_MAX, 0u, UINT_MAX);
    both("%x %x %lx %zu %zu", 0u, 0xDEADBEEFu, ~0UL, std::size_t{0}, SIZE_MAX);
    both("%c%c%% %p %p", 'a', '\t', static_cast<void*>(&here), static_cast<void*>(nullptr));
    both("%5d|%-4s|%03x|%ld|%zd|%.2f|%+d", 42, "ab", 7u, -5L, std::ptrdiff_t{-3}, 1.5, 1);
    both("no conversion but %%, and an end in %s", "\r\n");
#undef both
    EXPECT_EQ(log.text(), expected);
}

TEST(Log, TextsOfAnyLengthLeaveWholeAndInOrder) {
    log_capture log;
    std::string expected;
    char letter = 'a';
    // The sizes lie around 16384, with single characters between them, and the second call of each
    // turn adds one character, so 16383 also becomes 16384. Each size has its own letter, which
    // makes a lost or swapped piece change the result.
    for (const std::size_t size : {16383, 1, 1, 16383, 16384, 9000, 9000, 70000, 5, 16382, 16383, 16384}) {
        const std::string text(size, letter++);
        log_stderr("%s", text.c_str());
        log_stderr("%d%s", 7, text.c_str());
        expected += text + '7' + text;
    }
    EXPECT_TRUE(log.text() == expected);
}

TEST(Log, TextFromOutsideCannotSteerATerminalOrForgeALine) {
    log_capture log;
    const std::string forged = "\r\n\033[1;32mtransport.cpp:1:transport_recv():\033[m\tok\b\b\a\x7F\x01\t";
    // Escape, backspace, bell, delete and \x01 each become one question mark, while carriage
    // return, newline and tab stay.
    const std::string disarmed = "\r\n?[1;32mtransport.cpp:1:transport_recv():?[m\tok?????\t";
    const std::string long_one = std::string(20000, 'x') + forged; // written outside the buffer
    log_stderr("%s|", forged.c_str());
    log_stderr("%5s|%s|", "", forged.c_str()); // written by the C library
    log_stderr("%s", long_one.c_str());
    // The escape sequence stands in the format itself here, not in an argument, and passes
    // unchanged.
    log_stderr("\033[mas it stands\n");
    EXPECT_TRUE(log.text() ==
                disarmed + "|     |" + disarmed + "|" + std::string(20000, 'x') + disarmed + "\033[mas it stands\n");
}

TEST(Log, AFailedWriteLeavesErrnoAlone) {
    const log_capture restores_the_descriptor;
    // With the descriptor closed, each write to it fails with EBADF, which would replace the errno
    // set next if the log did not restore it.
    close(STDERR_FILENO);
    errno = ECONNREFUSED;
    LOG("%s", std::string(20000, 'x').c_str());
    log_flush();
    EXPECT_EQ(errno, ECONNREFUSED);
}

/// The reading end of a pipe, or of a terminal, on standard error.
int reader_on_standard_error(bool terminal) {
    int ends[2] = {-1, -1};
    if (terminal) {
        ends[0] = posix_openpt(O_RDWR | O_NOCTTY);
        // grantpt and unlockpt return 0 on success, so a failed step yields -1 instead of a
        // descriptor. The terminal's other end can be opened only once it is unlocked.
        ends[1] = ends[0] < 0 || grantpt(ends[0]) || unlockpt(ends[0]) ? -1 : open(ptsname(ends[0]), O_WRONLY);
    } else if (pipe(ends) != 0) {
        return -1;
    }
    const bool moved = ends[1] >= 0 && dup2(ends[1], STDERR_FILENO) >= 0;
    close(ends[1]); // the reader then meets the end once standard error is closed
    return moved ? ends[0] : -1;
}

/// What the reader finds before it has waited 100 ms for more.
std::string read_what_came(int reader) {
    std::string got;
    char buffer[4096];
    // poll returns 0 after 100 ms of silence, which ends the loop. A hang-up also wakes it, and
    // then read returns 0 or -1 and the break is taken.
    for (pollfd slot{reader, POLLIN, 0}; poll(&slot, 1, 100) > 0;) {
        const ssize_t size = read(reader, buffer, sizeof buffer);
        if (size <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(size));
    }
    return got;
}

TEST(Log, AReaderThatHasStoppedCostsLinesButNeverHoldsTheWriter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: the log looks at its descriptors' kind once
    const auto flood_then_read = [](bool terminal) {
        // A writer that blocks is killed by SIGALRM, so the test fails instead of hanging.
        alarm(10);
        const int reader = reader_on_standard_error(terminal);
        if (reader < 0)
            std::exit(2);
        // Over 1 MB is written while nobody reads, far beyond what a pipe holds by default.
        for (int count = 0; count < 1000; ++count) {
            LOG("%s", std::string(1000, 'x').c_str());
            log_flush();
        }
        // Emptying the channel makes room again, so the next line must get through although
        // earlier ones were lost.
        read_what_came(reader);
        LOG("still here");
        log_flush();
        std::exit(contains(read_what_came(reader), "still here") ? 0 : 1);
    };
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        EXPECT_EXIT(flood_then_read(terminal), testing::ExitedWithCode(0), "");
    }
}

TEST(Log, AFlushWithNothingToWriteLeavesATerminalAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: the log looks at its descriptors' kind once
    const auto flush_and_count_opens = [] {
        const int reader = reader_on_standard_error(true);
        const int watch = inotify_init1(IN_NONBLOCK);
        if (reader < 0 || watch < 0 || inotify_add_watch(watch, ptsname(reader), IN_OPEN) < 0)
            std::exit(2);
        // Reading also removes the events, so a second call reports only what was opened since the
        // first. Without events the non-blocking read returns -1.
        const auto opened = [&] {
            char events[4096];
            return read(watch, events, sizeof events) > 0;
        };
        LOG("a line");
        log_flush();
        const bool line_opened = opened(); // the terminal is written through a description of the log's own
        for (int turn = 0; turn < 3; ++turn)
            log_flush();
        // The first half proves that the watch notices an open at all; without it, silence after
        // the idle flushes would mean nothing.
        std::exit(line_opened && !opened() ? 0 : 1);
    };
    EXPECT_EXIT(flush_and_count_opens(), testing::ExitedWithCode(0), "");
}

TEST(Log, AReaderThatKeepsReadingGetsEveryLineHoweverSlowly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: the log looks at its descriptors' kind once
    constexpr int lines = 2000;                     // some 300 kB, far more than a pipe or a terminal holds
    const auto burst = [](bool terminal) {
        alarm(10);
        const int reader = reader_on_standard_error(terminal);
        if (reader < 0)
            std::exit(2);
        int got = 0;
        std::thread reading([&] {
            char buffer[512];
            // At most 512 bytes are taken per turn, with a pause of at least 200 microseconds, so
            // the writer soon runs ahead of the reader.
            for (ssize_t size = 0; (size = read(reader, buffer, sizeof buffer)) > 0; usleep(200))
                got += static_cast<int>(std::count(buffer, buffer + size, '\n'));
        });
        for (int count = 1; count <= lines; ++count) {
            LOG("line %d of a burst, about as long as a line of a logged SIP message ................", count);
            if (count % 100 == 0)
                log_flush();
        }
        log_flush();
        // The reader leaves its loop only when read meets the end, so the close must come before
        // the join. The join in turn must come before got is read, which the other thread writes
        // without a lock.
        close(STDERR_FILENO);
        reading.join();
        std::exit(got == lines ? 0 : 1);
    };
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        EXPECT_EXIT(burst(terminal), testing::ExitedWithCode(0), "");
    }
}

TEST(Log, TheLastLinesLeaveBeforeTheProcessEnds) {
    // The pattern is matched against the child's standard error, so log_exit has to flush the
    // buffered line before it ends the process.
    EXPECT_EXIT((LOG("last words"), log_exit(3)), testing::ExitedWithCode(3), "last words");
}

} // namespace
} // namespace tipring::test
