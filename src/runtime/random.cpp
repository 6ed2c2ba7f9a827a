#include "runtime/random.h"

#include "runtime/log.h"

#include <array>
#include <cerrno>
#include <sys/random.h>

namespace tipring {

std::uint32_t random_u32() {
    static std::array<std::uint32_t, 64> pool; // 256 bytes: the most that getrandom() never cuts short
    static std::size_t left = 0;
    while (left == 0) {
        if (getrandom(pool.data(), sizeof pool, 0) == sizeof pool) {
            left = pool.size();
        } else if (errno != EINTR) {
            LOG_RED("no random source:%s", errno_text());
            log_exit(-1);
        }
    }
    return pool[--left];
}

} // namespace tipring
