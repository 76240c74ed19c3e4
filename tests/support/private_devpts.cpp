/*
 * Moves the process into new user and mount namespaces, maps its ids to root there, and mounts a
 * devpts instance that only this namespace sees. A failed step ends the sequence without undoing
 * the earlier ones.
 */
#include "private_devpts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace bench {

namespace {

bool write_text(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        close(fd);
    }
    return written;
}

}  // namespace

std::string enter_private_devpts()
{
    // Read before unshare, because in the new namespace the ids have no mapping yet.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("unshare: ") + strerror(errno);
    }
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return "the namespace's id maps";
    }
    // Propagation is turned off first, or the new mounts could spread to the namespace outside.
    // The bind comes last because its source is in the new instance.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") != 0 ||
        mount("/dev/pts/ptmx", "/dev/ptmx", nullptr, MS_BIND, nullptr) != 0) {
        return std::string("mount: ") + strerror(errno);
    }
    return "";
}

}  // namespace bench
