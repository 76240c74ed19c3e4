// Preloaded into a program under test: a name server that never answers.
// While the file named by SILENT_RESOLVER exists, every getaddrinfo() call
// waits for ever, as one does while the resolver's retries run out, after
// appending the caller's process id to that file; otherwise the call passes
// through untouched.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace {

using LookupFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool silent()
{
    const char* path = getenv("SILENT_RESOLVER");
    if (path == nullptr) {
        return false;
    }
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char line[32];
    const int length = snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
    (void)!write(fd, line, static_cast<size_t>(length));
    close(fd);
    return true;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** found)
{
    if (silent()) {
        for (;;) {
            pause();
        }
    }
    static const auto real = reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, found);
}
