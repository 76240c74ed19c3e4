// The port opened again after its line went away, in a devpts instance of
// the test's own (a user and mount namespace made for it): the pty number
// that went away is handed to the next pty opened there, which is the test's
// "other program's terminal", never a terminal of the machine. Whatever the
// name, the port must never take that pty, nor its own console, nor what is
// not a serial line; a link that leads to a new pty is followed.

#include "private_devpts.h"
#include "serial.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The child's findings, "what=value" a line, for the test to judge.
class Findings {
public:
    void add(const std::string& what, const std::string& value) { text_ += what + "=" + value + "\n"; }
    void add(const std::string& what, bool value) { add(what, std::string(value ? "yes" : "no")); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

struct Pty {
    int master = -1;
    std::string slave;
};

Pty new_pty()
{
    Pty pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (pty.master >= 0 && grantpt(pty.master) == 0 && unlockpt(pty.master) == 0) {
        pty.slave = ptsname(pty.master);
    }
    return pty;
}

// Whether a terminal is as its program left it: not raw, not exclusive.
std::string state_of(int terminal)
{
    struct termios settings {};
    int exclusive = 0;
    tcgetattr(terminal, &settings);
    ioctl(terminal, TIOCGEXCL, &exclusive);
    return std::string((settings.c_lflag & ICANON) != 0 ? "canonical" : "raw") + (exclusive != 0 ? ",exclusive" : "");
}

// The line opened under `name` (made from the board's pty name) goes away;
// the next pty opened takes its number, as another program's terminal does.
// What does the port do when it looks for its line again?
void replay_gone_line(Findings& found, const std::string& kind, const std::string& link,
                      std::string (*name_for)(const std::string& slave, const std::string& link))
{
    Pty board = new_pty();
    const std::string name = name_for(board.slave, link);
    SerialPort port;
    found.add(kind + ".opened", port.open(name.c_str(), 115200) == 0);
    close(board.master);  // the board's end closes: the line is gone
    port.close();

    Pty other = new_pty();
    found.add(kind + ".number_reused", other.slave == board.slave);
    const int terminal = open(other.slave.c_str(), O_RDWR | O_NOCTTY);
    found.add(kind + ".comes_back", port.can_come_back());
    found.add(kind + ".reopened", port.reopen());
    found.add(kind + ".refusal", port.refusal());
    found.add(kind + ".other_terminal", state_of(terminal));
    // What is typed there still reaches that terminal's own reader.
    (void)!write(other.master, "hunter2\n", 8);
    char typed[16] = {};
    struct pollfd ready = {terminal, POLLIN, 0};
    if (poll(&ready, 1, 1000) == 1) {
        (void)!read(terminal, typed, sizeof typed - 1);
    }
    found.add(kind + ".typed_reached", std::string(typed, strcspn(typed, "\n")));
    close(terminal);
    close(other.master);
}

std::string through_slashes(const std::string& slave, const std::string&) { return "/dev//pts/" + slave.substr(9); }
std::string through_dot(const std::string& slave, const std::string&) { return "/dev/./pts/" + slave.substr(9); }
std::string through_link(const std::string& slave, const std::string& link)
{
    unlink(link.c_str());
    return symlink(slave.c_str(), link.c_str()) == 0 ? link : "";
}

// A link, once its pty went away, that comes back leading to `target`.
void replay_link_back(Findings& found, const std::string& kind, const std::string& link, const std::string& target)
{
    Pty board = new_pty();
    through_link(board.slave, link);
    SerialPort port;
    found.add(kind + ".opened", port.open(link.c_str(), 115200) == 0);
    close(board.master);
    port.close();
    unlink(link.c_str());
    found.add(kind + ".linked", symlink(target.c_str(), link.c_str()) == 0);
    found.add(kind + ".reopened", port.reopen());
    found.add(kind + ".refusal", port.refusal());
    struct stat line {};
    struct stat wanted {};
    found.add(kind + ".line_is_target",
              port.is_open() && fstat(port.fd(), &line) == 0 && stat(target.c_str(), &wanted) == 0 &&
                  line.st_rdev == wanted.st_rdev);
}

enum class Part { kNumberReused, kLinkBack };

std::string play(const std::string& dir, Part part)
{
    const std::string unshared = bench::enter_private_devpts();
    if (!unshared.empty()) {
        return "namespace=" + unshared + "\n";
    }
    Findings found;
    const std::string link = dir + "/board-link";
    if (part == Part::kNumberReused) {
        replay_gone_line(found, "slashes", link, through_slashes);
        replay_gone_line(found, "dot", link, through_dot);
        replay_gone_line(found, "link", link, through_link);
        return found.text();
    }

    // The console: standard input is the keyboard's terminal.
    Pty console = new_pty();
    const int keyboard = open(console.slave.c_str(), O_RDWR | O_NOCTTY);
    dup2(keyboard, STDIN_FILENO);
    const std::string file = dir + "/not-a-line";
    close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
    Pty replugged = new_pty();
    replay_link_back(found, "console", link, console.slave);
    replay_link_back(found, "tty", link, "/dev/tty");
    replay_link_back(found, "file", link, file);
    replay_link_back(found, "null", link, "/dev/null");
    replay_link_back(found, "new_pty", link, replugged.slave);
    found.add("console_state", state_of(keyboard));
    return found.text();
}

std::map<std::string, std::string> play_in_child(const std::string& dir, Part part)
{
    int results[2];
    EXPECT_EQ(0, pipe(results));
    const pid_t child = fork();
    if (child == 0) {
        close(results[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);  // the banners
        const std::string text = play(dir, part);
        (void)!write(results[1], text.data(), text.size());
        _exit(0);
    }
    close(results[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(results[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        found[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return found;
}

TEST(PtyNumber, APtyThatWentAwayIsNeverTakenAgainUnderAnyName)
{
    bench::TempDir dir;
    std::map<std::string, std::string> found = play_in_child(dir.path(), Part::kNumberReused);
    ASSERT_EQ(0u, found.count("namespace")) << found["namespace"];
    for (const char* kind : {"slashes", "dot", "link"}) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        ASSERT_EQ("yes", found[k + ".opened"]);
        ASSERT_EQ("yes", found[k + ".number_reused"]) << "the case shows nothing";
        EXPECT_EQ("no", found[k + ".reopened"]);
        EXPECT_EQ("canonical", found[k + ".other_terminal"]) << "the other program's terminal was set raw or taken";
        EXPECT_EQ("hunter2", found[k + ".typed_reached"]) << "what was typed there was read by the port";
    }
    // Named by its number, the pty can't come back: the session ends.
    EXPECT_EQ("no", found["slashes.comes_back"]);
    EXPECT_EQ("no", found["dot.comes_back"]);
    // A link is looked for, and said once not to be taken while it leads there.
    EXPECT_EQ("yes", found["link.comes_back"]);
    EXPECT_EQ("quorvel: \"" + dir.path() + "/board-link\" still leads to the pty that went away, now another "
              "program's: not taken; still looking (Ctrl-X quits)\n",
              found["link.refusal"] + "\n");
}

TEST(PtyNumber, ALinkThatComesBackToTheConsoleOrToNoSerialLineIsNotTaken)
{
    bench::TempDir dir;
    std::map<std::string, std::string> found = play_in_child(dir.path(), Part::kLinkBack);
    ASSERT_EQ(0u, found.count("namespace")) << found["namespace"];
    const std::string said = "quorvel: \"" + dir.path() + "/board-link\"";
    const std::pair<const char*, std::string> refused[] = {
        {"console", " leads to this program's own console: not taken"},
        {"tty", " leads to this program's own console: not taken"},
        {"file", " is not a serial line: not taken"},
        {"null", " is not a serial line: not taken"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        const std::string k = c.first;
        ASSERT_EQ("yes", found[k + ".opened"]);
        ASSERT_EQ("yes", found[k + ".linked"]);
        EXPECT_EQ("no", found[k + ".reopened"]);
        EXPECT_EQ(said + c.second + "; still looking (Ctrl-X quits)", found[k + ".refusal"]);
    }
    EXPECT_EQ("canonical", found["console_state"]) << "the console was taken as the line";
    EXPECT_EQ("yes", found["new_pty.reopened"]);
    EXPECT_EQ("", found["new_pty.refusal"]);
    EXPECT_EQ("yes", found["new_pty.line_is_target"]);
}

}  // namespace
