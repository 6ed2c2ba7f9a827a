// The main() of every test program. The daemon's settings are globals, so each test gets a process of its own, in a
// sandbox. (In gdb: set follow-fork-mode child.)
#include "rig/log_capture.h"
#include "rig/sandbox.h"
#include "runtime/log.h"

#include <csignal>
#include <fnmatch.h>
#include <gmock/gmock.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace tipring::test {
namespace {

// Passing is not status 0, with which the code under test might leave half-way.
constexpr int passed_status = 76;
constexpr int skipped_status = 77;
constexpr int failed_status = 79;

constexpr off_t shown_log_size = 24'000;

/// Prints failures, and the reason for a skip, past any capture of standard output.
class printer : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult& part) override {
        if (!part.passed())
            dprintf(console_.get(), "%s:%d: %s\n", ztext{part.file_name()}.c_str(), part.line_number(), part.message());
    }

    unique_fd console_{fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)};
};

bool matches_any(std::string_view patterns, const std::string& name) {
    while (!patterns.empty())
        if (fnmatch(std::string{next_field(patterns, ':')}.c_str(), name.c_str(), 0) == 0)
            return true;
    return false;
}

bool is_selected(const std::string& name) {
    const std::string filter = GTEST_FLAG_GET(filter);
    const std::string_view wanted = text_before(filter, '-');
    return (wanted.empty() || matches_any(wanted, name)) && !matches_any(text_after(filter, '-'), name) &&
           (GTEST_FLAG_GET(also_run_disabled_tests) || !contains(name, "DISABLED_"));
}

std::vector<std::string> selected_tests() {
    std::vector<std::string> names;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    for (int s = 0; s < all.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *all.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t)
            names.push_back(format("%s.%s", suite.name(), suite.GetTestInfo(t)->name()));
    }
    std::erase_if(names, std::not_fn(is_selected));
    return names;
}

void set_environment() {
    setenv("TZ", "UTC", 1);
    setenv("PATH", format("%s:/usr/sbin:/sbin", ztext{getenv("PATH")}.c_str()).c_str(), 1);
    unsetenv("TIPRING_SYSCFG");
    unsetenv("TMPDIR");
}

int run_here(const std::string& name) {
    enter_sandbox();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    testing::UnitTest& all = *testing::UnitTest::GetInstance();
    delete all.listeners().Release(all.listeners().default_result_printer());
    all.listeners().Append(new printer);
    GTEST_FLAG_SET(filter, name);
    GTEST_FLAG_SET(repeat, 1);
    if (RUN_ALL_TESTS() != 0)
        return failed_status;
    return all.skipped_test_count() > 0 ? skipped_status : passed_status;
}

/// Gives the exit status of the test's process, or 128 plus the signal that ended it.
int run_apart(const std::string& name) {
    captured_output().cut_to(0);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        log_exit(run_here(name)); // by exit(), where the leak check runs
    int status = 0;
    if (child < 0 || retry_on_eintr([&] { return waitpid(child, &status, 0); }) < 0)
        return failed_status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void show_failure(const std::string& name, int status) {
    const memory_file& log = captured_output();
    if (log.size() > 0) {
        std::puts("---- the end of the log ----");
        const std::string end = log.text_from(std::max<off_t>(0, log.size() - shown_log_size)) + "\n";
        std::fwrite(end.data(), 1, end.size(), stdout);
    }
    if (status != failed_status && status != skipped_status)
        std::printf("The test's process ended with status %d.\n", status);
    std::printf("[  FAILED  ] %s\n", name.c_str());
}

bool passes(const std::string& name) {
    const int status = run_apart(name);
    if (status == no_sandbox_status)
        std::exit(EXIT_FAILURE);
    if (status != passed_status && (status != skipped_status || getenv("CI"))) {
        show_failure(name, status);
        return false;
    }
    std::printf("%s %s\n", status == passed_status ? "[       OK ]" : "[  SKIPPED ]", name.c_str());
    return true;
}

int run_selected_tests() {
    const std::vector<std::string> names = selected_tests();
    std::string failed;
    for (int round = 0; round != GTEST_FLAG_GET(repeat); ++round)
        for (const std::string& name : names)
            if (!passes(name))
                failed += " " + name;
    if (names.empty())
        std::puts("No test matches the filter.");
    if (names.size() > 1 && !failed.empty())
        std::printf("\nFailed:%s\n", failed.c_str());
    return names.empty() || !failed.empty() ? EXIT_FAILURE : EXIT_SUCCESS;
}

} // namespace
} // namespace tipring::test

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    const bool is_death_test_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    if (GTEST_FLAG_GET(list_tests) || is_death_test_child)
        return RUN_ALL_TESTS();
    tipring::test::set_environment();
    return tipring::test::run_selected_tests();
}
