// The diagnostic log. Lines collect in a buffer and leave together in log_flush, which runs before anything that
// blocks or ends the process. No function here changes errno. What a format with conversions writes has a '?' for
// each control character but tab and the line ends, as its texts may come from outside; a format without any is
// written as it stands.
#pragma once

#define LOG(...) ::tipring::log_line(__FILE_NAME__, __LINE__, __func__, nullptr, __VA_ARGS__)
#define LOG_RED(...) ::tipring::log_line(__FILE_NAME__, __LINE__, __func__, "\033[1;31m", __VA_ARGS__)
#define LOG_CHECKPOINT() ::tipring::log_line(__FILE_NAME__, __LINE__, __func__, "\033[1;33m", "CHECKPOINT")
#define LOG_FAILED() LOG_RED("FUNCTION FAILED")

namespace tipring {

/// One line on standard error: where it comes from, a tab, and the message in `colour` if that is not null.
[[gnu::format(printf, 5, 6)]] void log_line(const char* file, int line, const char* function, const char* colour,
                                            const char* format, ...);

/// Text as it stands, in order with the log's lines.
[[gnu::format(printf, 1, 2)]] void log_stderr(const char* format, ...);

/// Text as it stands, on standard output.
[[gnu::format(printf, 1, 2)]] void log_stdout(const char* format, ...);

void log_flush();

/// Flushes the log and ends the process.
[[noreturn]] void log_exit(int status);

/// The system's text for errno.
const char* errno_text();

} // namespace tipring
