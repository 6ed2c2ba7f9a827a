#include "runtime/log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace tipring {
namespace {

class keep_errno {
public:
    ~keep_errno() { errno = saved_; }

private:
    int saved_ = errno;
};

class output {
public:
    void add(int fd, std::string_view text) {
        if (text.size() > room())
            flush(fd);
        if (text.size() > room())
            write_all(fd, text);
        else
            used_ += text.copy(buffer_ + used_, text.size());
    }

    [[gnu::format(printf, 3, 0)]] void add(int fd, const char* format, va_list arguments) {
        if (!std::strchr(format, '%'))
            return add(fd, format);
        va_list again;
        va_copy(again, arguments);
        const auto length =
            static_cast<size_t>(std::max(0, std::vsnprintf(buffer_ + used_, room(), format, arguments)));
        if (length < room()) {
            used_ += length;
        } else {
            std::string text(length, '\0');
            std::vsnprintf(text.data(), length + 1, format, again);
            add(fd, text);
        }
        va_end(again);
    }

    void flush(int fd) {
        write_all(fd, {buffer_, used_});
        used_ = 0;
    }

private:
    size_t room() const { return sizeof buffer_ - used_; }

    /// What cannot be written is lost: there is nowhere left to report it.
    static void write_all(int fd, std::string_view text) {
        while (!text.empty()) {
            const ssize_t written = write(fd, text.data(), text.size());
            if (written > 0)
                text.remove_prefix(static_cast<size_t>(written));
            else if (written == 0 || errno != EINTR)
                return;
        }
    }

    char buffer_[16384];
    size_t used_;
};

output standard_error;
output standard_output;

void add_to_log(std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces)
        standard_error.add(STDERR_FILENO, piece);
}

} // namespace

void log_line(const char* file, int line, const char* function, const char* colour, const char* format, ...) {
    const keep_errno kept;
    char digits[12];
    const std::string_view number{digits, std::to_chars(digits, std::end(digits), line).ptr};
    add_to_log({"\033[1;32m", file, ":", number, ":", function, "():\033[m\t", colour ? colour : ""});
    va_list arguments;
    va_start(arguments, format);
    standard_error.add(STDERR_FILENO, format, arguments);
    va_end(arguments);
    add_to_log({colour ? "\033[m\n" : "\n"});
}

void log_stderr(const char* format, ...) {
    const keep_errno kept;
    va_list arguments;
    va_start(arguments, format);
    standard_error.add(STDERR_FILENO, format, arguments);
    va_end(arguments);
}

void log_stdout(const char* format, ...) {
    const keep_errno kept;
    va_list arguments;
    va_start(arguments, format);
    standard_output.add(STDOUT_FILENO, format, arguments);
    va_end(arguments);
}

void log_flush() {
    const keep_errno kept;
    standard_error.flush(STDERR_FILENO);
    standard_output.flush(STDOUT_FILENO);
}

void log_exit(int status) {
    log_flush();
    std::exit(status);
}

const char* errno_text() { return std::strerror(errno); }

} // namespace tipring
