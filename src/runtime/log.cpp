#include "runtime/log.h"

#include "runtime/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tipring {
namespace {

class keep_errno {
public:
    ~keep_errno() { errno = saved_; }

private:
    int saved_ = errno;
};

/// Writes the conversions that the log's formats use, byte for byte as vsnprintf would, without its set-up for each
/// call. None when the text does not fit or the format asks for anything else; then vsnprintf writes it.
class plain_writer {
public:
    explicit plain_writer(std::span<char> room) : next_(room.data()), end_(room.data() + room.size()) {}

    bool text(const char* text, std::size_t length) {
        if (length >= static_cast<std::size_t>(end_ - next_))
            return false;
        next_ = std::copy_n(text, length, next_);
        return true;
    }

    template <class Number>
    bool number(Number value, int base) {
        char digits[24];
        return text(digits,
                    static_cast<std::size_t>(std::to_chars(digits, std::end(digits), value, base).ptr - digits));
    }

    char* end() const { return next_; }

private:
    char* next_;
    char* end_;
};

[[gnu::format(printf, 2, 0)]] std::optional<std::size_t> format_plainly(std::span<char> room, const char* format,
                                                                        va_list arguments) {
    plain_writer out{room};
    for (;;) {
        const char* const mark = std::strchr(format, '%');
        if (!out.text(format, mark ? static_cast<std::size_t>(mark - format) : std::strlen(format)))
            return std::nullopt;
        if (!mark)
            return static_cast<std::size_t>(out.end() - room.data());
        format = mark + 1;
        bool written = false;
        switch (*format++) {
        case 's':
            if (const char* text = va_arg(arguments, const char*)) // the library writes "(null)" for none
                written = out.text(text, std::strlen(text));
            break;
        case 'd':
        case 'i':
            written = out.number(va_arg(arguments, int), 10);
            break;
        case 'u':
            written = out.number(va_arg(arguments, unsigned), 10);
            break;
        case 'x':
            written = out.number(va_arg(arguments, unsigned), 16);
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(arguments, int));
            written = out.text(&c, 1);
            break;
        }
        case 'p':
            if (const void* pointer = va_arg(arguments, void*)) // the library writes "(nil)" for none
                written = out.text("0x", 2) && out.number(reinterpret_cast<std::uintptr_t>(pointer), 16);
            break;
        case '%':
            written = out.text("%", 1);
            break;
        case 'z':
            written = *format++ == 'u' && out.number(va_arg(arguments, std::size_t), 10);
            break;
        case 'l':
            written = *format++ == 'x' && out.number(va_arg(arguments, unsigned long), 16);
            break;
        case '.':
            if (format[0] == '*' && format[1] == 's') {
                format += 2;
                const int precision = va_arg(arguments, int);
                const char* text = va_arg(arguments, const char*);
                written = precision >= 0 && text && out.text(text, strnlen(text, static_cast<std::size_t>(precision)));
            }
            break;
        default:
            break;
        }
        if (!written)
            return std::nullopt;
    }
}

/// Whether a write to the descriptor can wait for a reader. A file or the null device takes each write at once.
bool may_wait(int fd) {
    struct stat target {};
    struct stat null {};
    if (fstat(fd, &target) != 0 || S_ISREG(target.st_mode))
        return false;
    return !S_ISCHR(target.st_mode) || stat("/dev/null", &null) != 0 || target.st_rdev != null.st_rdev;
}

/// A terminal that has room for part of a write holds the writer until its reader has taken the rest, which a reader
/// that has stopped never does, and a pseudo-terminal polls as writable while it has room for a single byte. So a
/// terminal is written through a description of its own that does not wait; the one that we were given may be shared
/// with other programs, and stays as it is.
class own_terminal {
public:
    explicit own_terminal(int fd) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        own_ = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        fd_ = own_ >= 0 ? own_ : fd;
    }
    own_terminal(const own_terminal&) = delete;
    own_terminal& operator=(const own_terminal&) = delete;
    ~own_terminal() {
        if (own_ >= 0)
            close(own_);
    }

    int fd() const { return fd_; }

private:
    int own_;
    int fd_;
};

/// How long a reader that is behind may take to make room. A terminal polls as writable only once it has nearly
/// caught up, and a serial console at 115200 baud takes about 0.4 s to catch up with a piece of PIPE_BUF bytes.
constexpr int patience_ms = 1000;

/// Whether the descriptor comes to take a write of PIPE_BUF bytes at once within `timeout_ms`.
bool has_room(int fd, int timeout_ms) {
    pollfd slot{fd, POLLOUT, 0};
    int ready = 0;
    while ((ready = poll(&slot, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (slot.revents & POLLOUT) != 0;
}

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
        va_list again, once_more;
        va_copy(again, arguments);
        va_copy(once_more, arguments);
        if (const auto length = format_plainly({buffer_ + used_, room()}, format, arguments)) {
            make_loggable({buffer_ + used_, *length});
            used_ += *length;
        } else if (const auto full =
                       static_cast<size_t>(std::max(0, std::vsnprintf(buffer_ + used_, room(), format, again)));
                   full < room()) {
            make_loggable({buffer_ + used_, full});
            used_ += full;
        } else {
            std::string text(full, '\0');
            std::vsnprintf(text.data(), full + 1, format, once_more);
            make_loggable(text);
            add(fd, text);
        }
        va_end(again);
        va_end(once_more);
    }

    /// It runs before every wait of the loop: with nothing gathered it touches no descriptor.
    void flush(int fd) {
        if (used_ > 0)
            write_all(fd, {buffer_, used_});
        used_ = 0;
    }

private:
    size_t room() const { return sizeof buffer_ - used_; }

    /// A reader that is behind is waited for; one that makes no room in time has stopped. What it has no room for is
    /// lost, as there is nowhere left to report it, and it is not waited for again until it has made room, so a
    /// stopped reader holds the daemon up by at most the patience each time that it reads. A pipe that polls as
    /// writable takes a piece of PIPE_BUF bytes without waiting.
    void write_all(int fd, std::string_view text) {
        if (!kind_known_) {
            kind_known_ = true;
            may_wait_ = may_wait(fd);
            terminal_ = isatty(fd);
        }
        if (terminal_ && isatty(fd)) // standard error may have been moved since
            return write_all_to(own_terminal{fd}.fd(), text);
        write_all_to(fd, text);
    }

    void write_all_to(int fd, std::string_view text) {
        while (!text.empty()) {
            if (may_wait_ && !has_room(fd, reader_stopped_ ? 0 : patience_ms)) {
                reader_stopped_ = true;
                return;
            }
            reader_stopped_ = false;
            const ssize_t written =
                write(fd, text.data(), may_wait_ ? std::min(text.size(), std::size_t{PIPE_BUF}) : text.size());
            if (written > 0) {
                text.remove_prefix(static_cast<size_t>(written));
            } else if (written == 0 || errno != EINTR) {
                reader_stopped_ = written < 0 && errno == EAGAIN; // no room even for the next character
                return;
            }
        }
    }

    char buffer_[16384];
    size_t used_;
    bool kind_known_; // the descriptor's kind is looked at once: it stays the same all the daemon's life
    bool may_wait_;
    bool terminal_;
    bool reader_stopped_;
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
