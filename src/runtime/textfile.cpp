#include "runtime/textfile.h"

#include "runtime/net.h"

#include <fcntl.h>
#include <unistd.h>

namespace tipring {

std::optional<std::string> read_text_file(ztext path) {
    const unique_fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    while (const ssize_t count = retry_on_eintr([&] { return read(file.get(), chunk, sizeof chunk); })) {
        if (count < 0)
            return std::nullopt;
        content.append(chunk, static_cast<size_t>(count));
    }
    return content;
}

} // namespace tipring
