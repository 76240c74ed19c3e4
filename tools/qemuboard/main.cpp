// quorvel-qemuboard: a Cortex-M0 firmware run in qemu's nRF51 machine
// (micro:bit) as a board on a pty.
//
//   quorvel-qemuboard --modem-record FILE FIRMWARE.elf
//
// Prints qemu's pty (the port to give quorvel) as its first line. qemu
// starts halted, so nothing the firmware says is left waiting in the pty
// for a host that has not opened it yet; DTR, read from the modem
// recorder's FILE, holds the machine while raised and restarts it when
// dropped (the first drop starts it).

#include "dtr_wire.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDtrLookMilliseconds = 2;
constexpr int kMonitorWaitMilliseconds = 5000;

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "qemuboard: %s\n", why.c_str());
    std::exit(1);
}

// Starts qemu halted, its serial line on a new pty and its monitor on
// `monitor_path`; qemu goes when this program goes. Returns qemu's standard
// error, where it names the pty.
FILE* start_qemu(const std::string& firmware, const std::string& monitor_path, pid_t& pid)
{
    int error_pipe[2];
    if (pipe(error_pipe) != 0) {
        fail("pipe failed");
    }
    pid = fork();
    if (pid < 0) {
        fail("fork failed");
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(error_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        close(error_pipe[0]);
        close(error_pipe[1]);
        const std::string monitor = "unix:" + monitor_path + ",server=on,wait=off";
        execlp("qemu-system-arm", "qemu-system-arm", "-M", "microbit", "-display", "none", "-S", "-chardev",
               "pty,id=line", "-serial", "chardev:line", "-monitor", monitor.c_str(), "-kernel", firmware.c_str(),
               static_cast<char*>(nullptr));
        std::perror("qemuboard: qemu-system-arm");
        _exit(127);
    }
    close(error_pipe[1]);
    return fdopen(error_pipe[0], "r");
}

// The pty qemu made, from its line "char device redirected to /dev/pts/N (label line)".
std::string read_port(FILE* qemu_errors)
{
    char text[512];
    const char marker[] = "redirected to ";
    while (std::fgets(text, sizeof text, qemu_errors) != nullptr) {
        const char* at = std::strstr(text, marker);
        if (at != nullptr) {
            std::string port = at + sizeof marker - 1;
            return port.substr(0, port.find(' '));
        }
        std::fputs(text, stderr);
    }
    fail("qemu named no pty");
}

int connect_monitor(const std::string& path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    for (int waited = 0; waited < kMonitorWaitMilliseconds; waited += 10) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fail("qemu's monitor did not answer");
}

void tell_monitor(int monitor, const std::string& command)
{
    const std::string line = command + "\n";
    (void)!write(monitor, line.data(), line.size());
}

// The monitor's echo and prompts are of no interest; read them so it never
// blocks. qemu's own messages go on to standard error.
void drain(int monitor, int qemu_output)
{
    char text[512];
    while (recv(monitor, text, sizeof text, MSG_DONTWAIT) > 0) {
    }
    ssize_t count;
    while ((count = read(qemu_output, text, sizeof text)) > 0) {
        (void)!write(STDERR_FILENO, text, static_cast<size_t>(count));
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4 || std::strcmp(argv[1], "--modem-record") != 0) {
        std::fputs("usage: quorvel-qemuboard --modem-record FILE FIRMWARE.elf\n", stderr);
        return 2;
    }
    ptyboard::DtrWire dtr(argv[2]);
    char directory[] = "/tmp/quorvel-qemuboard-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        fail("no temporary directory");
    }
    const std::string monitor_path = std::string(directory) + "/monitor";
    pid_t qemu = -1;
    FILE* qemu_errors = start_qemu(argv[3], monitor_path, qemu);
    const std::string port = read_port(qemu_errors);
    const int monitor = connect_monitor(monitor_path);
    unlink(monitor_path.c_str());
    rmdir(directory);
    fcntl(fileno(qemu_errors), F_SETFL, O_NONBLOCK);
    std::printf("%s\n", port.c_str());
    std::fflush(stdout);

    bool started = false;
    while (waitpid(qemu, nullptr, WNOHANG) == 0) {
        for (const ptyboard::DtrEdge edge : dtr.poll()) {
            if (edge == ptyboard::DtrEdge::kAsserted) {
                tell_monitor(monitor, "stop");
            } else {
                if (started) {
                    tell_monitor(monitor, "system_reset");
                }
                tell_monitor(monitor, "cont");
                started = true;
            }
        }
        drain(monitor, fileno(qemu_errors));
        std::this_thread::sleep_for(std::chrono::milliseconds(kDtrLookMilliseconds));
    }
    fail("qemu ended");
}
