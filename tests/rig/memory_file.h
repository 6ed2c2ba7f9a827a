// A file without a name, for output of any length: unlike a pipe, it never makes its writer wait.
#pragma once

#include "runtime/net.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>

namespace tipring::test {

class memory_file {
public:
    memory_file() { fcntl(fd(), F_SETFL, O_APPEND); }

    int fd() const { return fd_.get(); }
    off_t size() const { return lseek(fd(), 0, SEEK_END); }
    void cut_to(off_t length) { std::ignore = ftruncate(fd(), length); }

    std::string text_from(off_t start) const {
        std::string text(std::max<off_t>(0, size() - start), '\0');
        text.resize(std::max<ssize_t>(0, pread(fd(), text.data(), text.size(), start)));
        return text;
    }

private:
    unique_fd fd_{memfd_create("output", MFD_CLOEXEC)};
};

} // namespace tipring::test
