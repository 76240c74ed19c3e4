/*
 * Runs a program on a pty and lets a test type to it, read what it prints and wait for its end.
 * The constructor prepares everything in a ChildPlan and forks; the child then wires up
 * descriptors 0 to 2 and executes the program. Console output is gathered from the pty master into
 * console_text_, while other output goes to files in a temporary folder that are read afresh for
 * every question. Waiting is done by polling every 10 ms, and running() is the one place that
 * collects the exit status.
 */
#include "program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {

constexpr milliseconds kPollStep(10);

enum Stream { kConsole, kOut, kErr };

std::string make_capture_dir()
{
    char pattern[] = "/tmp/bench-run-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return dir;
}

// Everything the child needs is prepared before fork: other threads of the
// test may hold locks that the child must not take.
struct ChildPlan {
    std::vector<std::string> argv_text;
    std::vector<std::string> env_text;
    // These point into the strings of argv_text and env_text, so those must not change, and the
    // plan must not be copied, once the pointers are set.
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string out_path;
    std::string err_path;
    std::string working_directory;
    bool console_is_terminal = true;
    bool errors_on_console = false;
    bool output_on_console = false;
    Session session = Session::kConsoleControls;
};

bool same_name(const std::string& a, const std::string& b)
{
    const size_t equals = a.find('=');
    // The comparison takes in the "=", so PATH=/bin matches PATH=/usr but not PATHS=/usr. A
    // setting without "=" matches nothing.
    return equals != std::string::npos && b.compare(0, equals + 1, a, 0, equals + 1) == 0;
}

// A sanitizer build refuses to start with a library preloaded ahead of its
// runtime; the recorder is one. Said here, so that a test binary run by hand
// starts the program as ctest's environment would.
void allow_preload_under_sanitizer(std::vector<std::string>& env_text)
{
    const std::string preload = "LD_PRELOAD=";
    const std::string asan = "ASAN_OPTIONS=";
    bool preloads = false;
    std::string* asan_options = nullptr;
    for (std::string& setting : env_text) {
        preloads = preloads || setting.compare(0, preload.size(), preload) == 0;
        if (setting.compare(0, asan.size(), asan) == 0) {
            asan_options = &setting;
        }
    }
    if (!preloads) {
        return;
    }
    // An ASAN_OPTIONS that already names the option is left as it is, so the environment can still
    // decide. Otherwise the option is appended after a colon, which separates the entries.
    if (asan_options == nullptr) {
        env_text.push_back(asan + "verify_asan_link_order=0");
    } else if (asan_options->find("verify_asan_link_order") == std::string::npos) {
        asan_options->append(":verify_asan_link_order=0");
    }
}

// The tester's own profiles must not reach the program: unless a test names
// one, the config file's folder is one that does not exist.
std::vector<std::string> with_no_config(const std::vector<std::string>& env)
{
    const std::string no_config = "XDG_CONFIG_HOME=/nonexistent/quorvel-tests";
    for (const std::string& setting : env) {
        if (same_name(setting, no_config.c_str())) {
            return env;
        }
    }
    std::vector<std::string> settings = env;
    settings.push_back(no_config);
    return settings;
}

void make_plan(const RunOptions& options, const std::string& capture_dir, ChildPlan& plan)
{
    plan.argv_text = options.argv;
    const std::vector<std::string> env = with_no_config(options.env);
    // An inherited variable is dropped if the test sets the same name. Otherwise the program would
    // get both entries, and could find the inherited one first.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        bool replaced = false;
        for (const std::string& setting : env) {
            replaced = replaced || same_name(setting, *variable);
        }
        if (!replaced) {
            plan.env_text.emplace_back(*variable);
        }
    }
    plan.env_text.insert(plan.env_text.end(), env.begin(), env.end());
    allow_preload_under_sanitizer(plan.env_text);
    // The pointers are taken only now that both lists are final, since adding a string could move
    // the others. execve needs the null pointer at the end of each list.
    for (std::string& argument : plan.argv_text) {
        plan.argv.push_back(&argument[0]);
    }
    plan.argv.push_back(nullptr);
    for (std::string& setting : plan.env_text) {
        plan.envp.push_back(&setting[0]);
    }
    plan.envp.push_back(nullptr);
    plan.out_path = capture_dir + "/out";
    plan.err_path = capture_dir + "/err";
    plan.working_directory = options.working_directory;
    plan.console_is_terminal = options.console_is_terminal;
    // Without a terminal as console the request is dropped and the output goes to its file.
    plan.errors_on_console = options.errors_on_console && options.console_is_terminal;
    plan.output_on_console = options.output_on_console && options.console_is_terminal;
    plan.session = options.session;
}

void redirect_to_file(const std::string& path, int fd)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, fd);
    close(file);
}

// Runs in the forked child and never returns: it either becomes the program or leaves with _exit,
// which skips the exit handlers and stream buffers inherited from the test.
[[noreturn]] void exec_child(const ChildPlan& plan, int console_slave)
{
    // A job of the test gets a process group of its own but stays in the test's session. In the
    // other cases setsid starts a new session with no controlling terminal.
    if (plan.session == Session::kJobOfTest) {
        setpgid(0, 0);
    } else {
        setsid();
    }
    if (plan.console_is_terminal) {
        if (plan.session == Session::kConsoleControls) {
            // Only a session leader without a controlling terminal can take one, so this has to
            // follow setsid.
            ioctl(console_slave, TIOCSCTTY, 0);
        }
        dup2(console_slave, STDIN_FILENO);
    } else {
        // With both ends closed after the dup2, no writer is left and the program reads end of
        // file at once.
        int empty[2];
        if (pipe(empty) == 0) {
            dup2(empty[0], STDIN_FILENO);
            close(empty[0]);
            close(empty[1]);
        }
    }
    if (plan.output_on_console) {
        dup2(console_slave, STDOUT_FILENO);
    } else {
        redirect_to_file(plan.out_path, STDOUT_FILENO);
    }
    if (plan.errors_on_console) {
        dup2(console_slave, STDERR_FILENO);
    } else {
        redirect_to_file(plan.err_path, STDERR_FILENO);
    }
    // The program gets descriptors 0 to 2 and nothing else of ours.
    close(console_slave);
    if (!plan.working_directory.empty() && chdir(plan.working_directory.c_str()) != 0) {
        // 126 stands for a folder that can't be entered and 127 for a program that can't be
        // started, as in a shell. Both reach the test as the exit status.
        _exit(126);
    }
    execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    _exit(127);
}

}  // namespace

ProgramRun::ProgramRun(const RunOptions& options) : capture_dir_(make_capture_dir())
{
    if (openpty(&console_master_, &console_slave_, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // The program must not inherit the master, or closing it in the test would not hang up the
    // terminal.
    fcntl(console_master_, F_SETFD, FD_CLOEXEC);
    // drain_console reads until nothing is left, and would block there without this.
    fcntl(console_master_, F_SETFL, O_NONBLOCK);
    ChildPlan plan;
    make_plan(options, capture_dir_, plan);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        exec_child(plan, console_slave_);
    }
    // The slave stays open here too: it shares the program's open file, so
    // its status flags can be read back, and the master never reads EIO.
}

ProgramRun::~ProgramRun()
{
    // A program still running is killed and then waited for, so that no zombie stays behind. The
    // capture files go before the folder, because rmdir removes only an empty one.
    if (running()) {
        kill(pid_, SIGKILL);
        wait_exit(milliseconds(2000));
    }
    close_console();
    close(console_slave_);
    for (const char* name : {"/out", "/err"}) {
        unlink((capture_dir_ + name).c_str());
    }
    rmdir(capture_dir_.c_str());
}

void ProgramRun::type(const std::string& keys)
{
    size_t done = 0;
    while (done < keys.size()) {
        const ssize_t written = write(console_master_, keys.data() + done, keys.size() - done);
        // EAGAIN means that the terminal's buffer is full until the program reads, so the rest is
        // tried again. Any other error, such as a closed console, drops the remaining keys without
        // a word.
        if (written < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                return;
            }
            std::this_thread::sleep_for(kPollStep);
            continue;
        }
        done += static_cast<size_t>(written);
    }
}

// Reading takes the bytes out of the pty, so they are kept in console_text_, which holds all
// output so far. The loop ends when nothing is waiting or the master is closed; the text gathered
// before stays available.
void ProgramRun::drain_console() const
{
    char chunk[4096];
    ssize_t count;
    while ((count = read(console_master_, chunk, sizeof chunk)) > 0) {
        console_text_.append(chunk, static_cast<size_t>(count));
    }
}

std::string ProgramRun::console() const
{
    drain_console();
    return console_text_;
}

std::string ProgramRun::read_capture(const std::string& path) const
{
    std::ifstream file(capture_dir_ + path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string ProgramRun::out() const
{
    return read_capture("/out");
}

std::string ProgramRun::err() const
{
    return read_capture("/err");
}

// The text is searched before the clock is checked, so even a timeout of 0 gets one look. The
// search covers everything since the start, so a needle that was printed earlier matches at once.
bool ProgramRun::wait_text(const std::string& needle, milliseconds timeout, int which)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string text = which == kConsole ? console() : which == kOut ? out() : err();
        if (text.find(needle) != std::string::npos) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

bool ProgramRun::wait_console(const std::string& needle, milliseconds timeout)
{
    return wait_text(needle, timeout, kConsole);
}

size_t ProgramRun::console_size() const
{
    drain_console();
    return console_text_.size();
}

bool ProgramRun::wait_console_size(size_t count, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (console_size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

// Does a single read and returns only bytes not yet taken from the pty. What console() or a wait
// has already drained is not returned again, while the bytes taken here still show up in
// console().
std::string ProgramRun::console_take(size_t most)
{
    std::string bytes(most, '\0');
    const ssize_t count = read(console_master_, &bytes[0], most);
    bytes.resize(count > 0 ? static_cast<size_t>(count) : 0);
    console_text_ += bytes;
    return bytes;
}

// Hangs up the terminal from the program's point of view. The -1 keeps the destructor from closing
// the same number again, which might belong to another file by then.
void ProgramRun::close_console()
{
    if (console_master_ >= 0) {
        close(console_master_);
        console_master_ = -1;
    }
}

bool ProgramRun::wait_err(const std::string& needle, milliseconds timeout)
{
    return wait_text(needle, timeout, kErr);
}

bool ProgramRun::wait_out(const std::string& needle, milliseconds timeout)
{
    return wait_text(needle, timeout, kOut);
}

struct termios ProgramRun::console_settings() const
{
    struct termios settings {};
    tcgetattr(console_slave_, &settings);
    return settings;
}

bool ProgramRun::wait_console_raw(milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Canonical mode off is taken as the sign of a raw console. A program that has ended can't
    // change it any more, so the wait stops early.
    while ((console_settings().c_lflag & ICANON) != 0) {
        if (std::chrono::steady_clock::now() >= deadline || !running()) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

int ProgramRun::console_status_flags() const
{
    // O_NONBLOCK and the like belong to the open file, which the program shares through its
    // duplicated descriptors, so a change made there shows here.
    return fcntl(console_slave_, F_GETFL);
}

void ProgramRun::set_console(const struct termios& settings, int status_flags)
{
    tcsetattr(console_slave_, TCSANOW, &settings);
    fcntl(console_slave_, F_SETFL, status_flags);
}

// Returns -1 if the time runs out and leaves the program running; the call can be repeated.
int ProgramRun::wait_exit(milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return exit_status_;
}

bool ProgramRun::running()
{
    // Once collected, the status is kept. A second waitpid would fail, and the test below would
    // take that for a program still running.
    if (exit_status_ >= 0) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done != pid_) {
        return true;
    }
    // A program ended by a signal reports 128 plus its number, so SIGKILL (9) gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Works only until the exit status has been collected, because the /proc entry disappears then.
milliseconds ProgramRun::cpu_time() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long user = 0;
    long long system = 0;
    // The first field after the name is number 3, the state. Fields 14 and 15 are the user and
    // system time in clock ticks.
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stoll(field);
        } else if (index == 15) {
            system = std::stoll(field);
            break;
        }
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    // At 100 ticks a second, 20 user and 5 system ticks give 25 x 1000 / 100 = 250 ms.
    return milliseconds((user + system) * 1000 / ticks);
}

}  // namespace bench
