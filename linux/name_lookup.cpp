#include "name_lookup.h"
#include "system_error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child says first: getaddrinfo()'s result and, for EAI_SYSTEM,
// its errno; then one SocketAddress per address found.
struct AnswerHead {
    int result = 0;
    int system_error = 0;
};

// Below the pipe's buffer, so that the child's writes never wait on us.
constexpr size_t kMostAddresses = 64;

constexpr int kAnswerFd = 3;

void write_all(int fd, const void* bytes, size_t count)
{
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = write(fd, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
}

// The child holds nothing of ours but the pipe (no terminal, no line, no
// handler of our signals), and dies with us.
void become_lookup_child(int answer_fd, pid_t parent)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGPIPE}) {
        signal(signal_number, SIG_DFL);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(1);
    }
    if (answer_fd != kAnswerFd) {
        dup2(answer_fd, kAnswerFd);
    }
    close_range(kAnswerFd + 1, ~0U, 0);
    const int null_fd = open("/dev/null", O_RDWR);
    for (int standard = 0; standard < kAnswerFd; ++standard) {
        dup2(null_fd, standard);
    }
    close(null_fd);
}

[[noreturn]] void look_up(const std::string& host, const std::string& service)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    AnswerHead head;
    head.result = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    head.system_error = errno;
    write_all(kAnswerFd, &head, sizeof head);
    size_t count = 0;
    for (const addrinfo* entry = found; entry != nullptr && count < kMostAddresses; entry = entry->ai_next) {
        SocketAddress address;
        address.family = entry->ai_family;
        address.type = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        address.size = entry->ai_addrlen <= sizeof address.bytes ? entry->ai_addrlen : 0;
        std::memcpy(&address.bytes, entry->ai_addr, address.size);
        write_all(kAnswerFd, &address, sizeof address);
        ++count;
    }
    _exit(0);
}

}  // namespace

NameLookup::~NameLookup() { stop(); }

bool NameLookup::start(const std::string& host, const std::string& service, std::string& error)
{
    stop();
    addresses_.clear();
    answer_.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0) {
        error = system_error_text(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        become_lookup_child(ends[1], parent);
        look_up(host, service);
    }
    close(ends[1]);
    if (child < 0) {
        error = system_error_text(errno);
        close(ends[0]);
        return false;
    }
    child_ = child;
    answer_fd_ = ends[0];
    return true;
}

int NameLookup::progress(int milliseconds, std::string& error)
{
    if (child_ <= 0) {
        error = "no lookup under way";
        return -1;
    }
    pollfd ready{answer_fd_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) {
        return 0;
    }
    for (;;) {
        char chunk[4096];
        const ssize_t got = read(answer_fd_, chunk, sizeof chunk);
        if (got > 0) {
            answer_.append(chunk, static_cast<size_t>(got));
        } else if (got == 0) {
            return finish(error);
        } else if (errno == EAGAIN || errno == EINTR) {
            return 0;
        } else {
            error = system_error_text(errno);
            stop();
            return -1;
        }
    }
}

// The child has said all it will: its answer read into addresses_.
int NameLookup::finish(std::string& error)
{
    stop();
    AnswerHead head;
    if (answer_.size() < sizeof head) {
        error = "the lookup ended without an answer";
        return -1;
    }
    std::memcpy(&head, answer_.data(), sizeof head);
    if (head.result != 0) {
        error = head.result == EAI_SYSTEM ? system_error_text(head.system_error) : gai_strerror(head.result);
        return -1;
    }
    for (size_t at = sizeof head; at + sizeof(SocketAddress) <= answer_.size(); at += sizeof(SocketAddress)) {
        SocketAddress address;
        std::memcpy(&address, answer_.data() + at, sizeof address);
        addresses_.push_back(address);
    }
    answer_.clear();
    return 1;
}

void NameLookup::stop()
{
    if (answer_fd_ >= 0) {
        close(answer_fd_);
        answer_fd_ = -1;
    }
    if (child_ > 0) {
        kill(child_, SIGKILL);
        while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
}
