/*
 * Moves the process into new user, network and mount namespaces, then sets up what is missing
 * there: id maps, a loopback interface that is up, and a /tmp of its own. The namespaces come
 * first, since they give the process the rights that the later steps need. A step that fails ends
 * the process with no_sandbox_status.
 */
#include "rig/sandbox.h"

#include "runtime/net.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tipring::test {
namespace {

void require(bool done, const char* step) {
    if (done)
        return;
    std::fprintf(stderr, "The tests need user, network and mount namespaces, which this host forbids (%s: %s).\n", step,
                 std::strerror(errno));
    _exit(no_sandbox_status);
}

void set(const char* path, std::string_view value) {
    const unique_fd file{open(path, O_WRONLY | O_CLOEXEC)};
    require(file && write(file.get(), value.data(), value.size()) == std::ssize(value), path);
}

void enter_namespaces() {
    // Both ids are read before unshare(), after which they are unmapped. User 1000 gives "0 1000
    // 1": root inside is user 1000 outside. The kernel takes an unprivileged group map only once
    // setgroups is denied.
    const std::string user = format("0 %u 1", geteuid());
    const std::string group = format("0 %u 1", getegid());
    require(unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0, "unshare");
    set("/proc/self/setgroups", "deny");
    set("/proc/self/uid_map", user);
    set("/proc/self/gid_map", group);
}

void bring_loopback_up() {
    const unique_fd any{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    require(ioctl(any.get(), SIOCSIFFLAGS, &request) == 0, "loopback");
}

/// The project or its build may itself lie under /tmp, and stays in sight.
void mount_private_tmp() {
    // Held open so that the old tree can still be reached after the tmpfs covers it.
    const unique_fd old_tmp{open("/tmp", O_PATH | O_CLOEXEC)};
    require(mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) == 0, "mount /tmp");
    for (const ztext folder : {TIPRING_SOURCE_DIR, TIPRING_BUILD_DIR}) {
        if (!folder.starts_with("/tmp/"))
            continue;
        // With descriptor 5, /tmp/work is found at /proc/self/fd/5/work and bound back to its old
        // path, where an empty folder must exist first.
        const std::string hidden = format("/proc/self/fd/%d%s", old_tmp.get(), folder.c_str() + std::strlen("/tmp"));
        std::filesystem::create_directories(folder.c_str());
        require(mount(hidden.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0, folder.c_str());
    }
}

} // namespace

void enter_sandbox() {
    enter_namespaces();
    bring_loopback_up();
    mount_private_tmp();
}

} // namespace tipring::test
