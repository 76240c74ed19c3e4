// A board's line served over a socket, as qemu's serial ports and ser2net
// serve it: quorvel -p tcp:HOST:PORT or unix:PATH relays both ways, says once
// that a reset can't reach the board, and connects again after the peer
// closes, as after an unplug.

#include "program_run.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// A listening socket on this machine and the one connection it took.
class LineServer {
public:
    explicit LineServer(const std::string& unix_path)
    {
        if (unix_path.empty()) {
            listener_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t size = sizeof address;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
            name_ = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        } else {
            listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            unix_path.copy(address.sun_path, sizeof address.sun_path - 1);
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            name_ = "unix:" + unix_path;
        }
        listen(listener_, 1);
    }
    ~LineServer()
    {
        hang_up();
        for (int waiting : waiting_) {
            close(waiting);
        }
        close(listener_);
    }
    // Connections that are never accepted, until the listen queue is full:
    // the next connect waits (TCP: its SYN is dropped) or is told EAGAIN (UNIX).
    void fill_queue()
    {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        for (int i = 0; i < 8; ++i) {
            const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const bool queued = connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
            waiting_.push_back(fd);
            if (!queued && address.ss_family == AF_UNIX) {
                break;
            }
        }
    }
    const std::string& name() const { return name_; }

    // The poll bounds the wait, since accept alone would block for as long as nobody connects.
    // Call hang_up before taking another connection: peer_ is overwritten here, and the earlier
    // descriptor would stay open.
    bool accept_one(milliseconds timeout)
    {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
            return false;
        }
        peer_ = accept(listener_, nullptr, nullptr);
        return peer_ >= 0;
    }
    // The negation counts as a use of the result; with GCC a cast to void alone does not silence
    // the unused-result warning.
    void send_text(const std::string& text) { (void)!write(peer_, text.data(), text.size()); }
    // What the program sent, waiting up to `timeout` for `needle`.
    bool received(const std::string& needle, milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // got_ is never cleared, so a needle also matches text from earlier calls and earlier
        // connections. Polling in slices of 20 ms lets the deadline be checked even when the line
        // is silent.
        while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{peer_, POLLIN, 0};
            char buffer[256];
            if (poll(&ready, 1, 20) == 1) {
                const ssize_t count = read(peer_, buffer, sizeof buffer);
                if (count > 0) {
                    got_.append(buffer, static_cast<size_t>(count));
                }
            }
        }
        return got_.find(needle) != std::string::npos;
    }
    // Closes the connection but not the listener, so the program can connect again under the same
    // name. Resetting peer_ makes the destructor's call harmless after a test has already hung up.
    void hang_up()
    {
        if (peer_ >= 0) {
            close(peer_);
            peer_ = -1;
        }
    }

private:
    int listener_ = -1;
    int peer_ = -1;
    std::vector<int> waiting_;
    std::string name_;
    std::string got_;
};

// The parameter picks the socket: true for Unix, false for TCP.
class NetworkLine : public ::testing::TestWithParam<bool> {};

TEST_P(NetworkLine, RelaysSaysOnceThatResetsCantReachAndConnectsAgainAfterThePeerCloses)
{
    TempDir dir;
    LineServer server(GetParam() ? dir.file("board.sock") : "");
    RunOptions options;
    options.argv = {QUORVEL_PATH, "-q", "-p", server.name()};
    options.working_directory = dir.path();
    ProgramRun run(options);
    // A connection taken here proves that the program has opened its line; raw mode on the console
    // is awaited next, before anything is typed.
    ASSERT_TRUE(server.accept_one(seconds(5))) << run.err();
    ASSERT_TRUE(run.wait_console_raw(seconds(5))) << run.err();
    server.send_text("hello\r\n");
    ASSERT_TRUE(run.wait_console("hello", seconds(5)));
    run.type("k");
    ASSERT_TRUE(server.received("k", seconds(5)));

    // The peer closes (qemu restarted): looked for, connected to again, relayed again.
    server.hang_up();
    ASSERT_TRUE(run.wait_err("is gone; looking for it", seconds(5))) << run.err();
    // The new connection is taken by the same listener, and its descriptor replaces the one just
    // closed.
    ASSERT_TRUE(server.accept_one(seconds(5))) << run.err();
    ASSERT_TRUE(run.wait_err("is back", seconds(5))) << run.err();
    // A different word from the first greeting, which is already in the console's output and would
    // match at once.
    server.send_text("again");
    ASSERT_TRUE(run.wait_console("again", seconds(5)));
    run.type("\x12");  // a reset: the pulse's time passes, no modem line is asked for
    ASSERT_TRUE(run.wait_err("reset failed", seconds(5))) << run.err();
    run.type("\x18");
    EXPECT_EQ(0, run.wait_exit(seconds(5)));
    const std::string& name = server.name();
    // Only the start is compared, up to the end of the banner, because the lines about the line
    // going and coming back follow it. 27 is the length of the searched text with its newline.
    // Were that text missing, npos + 27 would wrap to 26 and the comparison would fail on a short
    // piece.
    EXPECT_EQ("quorvel: \"" + name + "\" is a network line: it has no modem lines, a reset can't reach the board\n"
              "Terminal 2012-1: Opened \"" + name + "\" @ 19200 baud\nCtrl-X to exit\nCtrl-R RESET remote device\n",
              run.err().substr(0, run.err().find("Ctrl-R RESET remote device\n") + 27));
    // The note about modem lines has to come without the "ioctl failed" lines that a pty gives on
    // opening.
    EXPECT_EQ(std::string::npos, run.err().find("ioctl")) << run.err();
    EXPECT_EQ("", run.out()) << "quiet: no usage text";
}

// A peer whose listen queue is full never answers a connect: at start the
// connect is given up after its time limit (status 1, said why); in a
// session the loop goes on meanwhile, so Ctrl-X ends it at once.
TEST_P(NetworkLine, APeerWhoseQueueIsFullNeverHoldsTheProgram)
{
    TempDir dir;
    LineServer full(GetParam() ? dir.file("full.sock") : "");
    full.fill_queue();
    RunOptions at_start;
    at_start.argv = {QUORVEL_PATH, "-q", "-p", full.name()};
    ProgramRun refused(at_start);
    EXPECT_EQ(1, refused.wait_exit(seconds(10)));
    EXPECT_NE(std::string::npos, refused.err().find("Unable to open \"" + full.name() + "\": no answer within 5 s"))
        << refused.err();

    LineServer server(GetParam() ? dir.file("board.sock") : "");
    RunOptions options;
    options.argv = {QUORVEL_PATH, "-q", "-p", server.name()};
    ProgramRun run(options);
    ASSERT_TRUE(server.accept_one(seconds(5))) << run.err();
    ASSERT_TRUE(run.wait_console_raw(seconds(5))) << run.err();
    server.hang_up();
    server.fill_queue();
    ASSERT_TRUE(run.wait_err("is gone; looking for it", seconds(5))) << run.err();
    std::this_thread::sleep_for(milliseconds(1200));  // a look or two at the full queue
    run.type("\x18");
    EXPECT_EQ(0, run.wait_exit(seconds(2))) << "Ctrl-X while a connect was under way";
}

INSTANTIATE_TEST_SUITE_P(Sockets, NetworkLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Unix" : "Tcp"; });

// A name server that never answers (the preloaded silent resolver, while
// its switch file exists): the processes it held, by id.
class SilentNameServer {
public:
    explicit SilentNameServer(const TempDir& dir) : switch_path_(dir.file("silent")) {}
    void env(RunOptions& options) const
    {
        options.env = {"LD_PRELOAD=" SILENT_RESOLVER_PATH, "SILENT_RESOLVER=" + switch_path_};
    }
    void silence() const { close(open(switch_path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }
    // Names are answered again; what it held so far is kept.
    void answer()
    {
        held_ += read_held();
        unlink(switch_path_.c_str());
    }
    std::vector<pid_t> held() const
    {
        std::vector<pid_t> ids;
        std::istringstream lines(held_ + read_held());
        for (pid_t id = 0; lines >> id;) {
            ids.push_back(id);
        }
        return ids;
    }

private:
    std::string read_held() const
    {
        std::ifstream file(switch_path_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string switch_path_;
    std::string held_;
};

// Whether every process in `ids` is gone (reaped) within `timeout`.
bool all_gone(const std::vector<pid_t>& ids, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (pid_t id : ids) {
        while (kill(id, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        if (kill(id, 0) == 0) {
            return false;
        }
    }
    return true;
}

// "tcp:localhost:PORT" for a server on 127.0.0.1: a name to look up.
std::string by_host_name(const LineServer& server)
{
    const std::string& name = server.name();
    return "tcp:localhost" + name.substr(name.rfind(':'));
}

// A lookup whose name server never answers is given up after the connect's
// time limit, at start (status 1, said why) and in a session (looked up
// again, connected once names are answered), and never holds Ctrl-X; no
// lookup outlives the program.
TEST(NetworkLineLookup, ANameServerThatNeverAnswersNeverHoldsTheProgram)
{
    TempDir dir;
    SilentNameServer name_server(dir);
    name_server.silence();
    RunOptions at_start;
    at_start.argv = {QUORVEL_PATH, "-q", "-p", "tcp:board.lab:4444"};
    name_server.env(at_start);
    ProgramRun refused(at_start);
    EXPECT_EQ(1, refused.wait_exit(seconds(10)));
    EXPECT_EQ(0u, refused.err().find("\nUnable to open \"tcp:board.lab:4444\": the lookup of \"board.lab\" gave no "
                                     "answer within 5 s\n"))
        << refused.err();
    EXPECT_FALSE(name_server.held().empty()) << "the lookup never reached the resolver";
    EXPECT_TRUE(all_gone(name_server.held(), seconds(5))) << "a lookup outlived the program";

    name_server.answer();
    LineServer server("");
    RunOptions options;
    options.argv = {QUORVEL_PATH, "-q", "-p", by_host_name(server)};
    name_server.env(options);
    ProgramRun run(options);
    ASSERT_TRUE(server.accept_one(seconds(5))) << run.err();
    ASSERT_TRUE(run.wait_console_raw(seconds(5))) << run.err();

    // Silent while the peer is away: the lookup is begun again after its limit.
    name_server.silence();
    server.hang_up();
    ASSERT_TRUE(run.wait_err("is gone; looking for it", seconds(5))) << run.err();
    std::this_thread::sleep_for(milliseconds(1200));
    const size_t held_before = name_server.held().size();
    name_server.answer();
    ASSERT_TRUE(run.wait_err("is back", seconds(10))) << run.err();
    ASSERT_TRUE(server.accept_one(seconds(5))) << run.err();
    EXPECT_GT(held_before, 0u) << "the lookup never reached the resolver";

    // Silent again: Ctrl-X while the lookup waits.
    name_server.silence();
    server.hang_up();
    ASSERT_TRUE(run.wait_err("is gone; looking for it", seconds(5))) << run.err();
    std::this_thread::sleep_for(milliseconds(1200));
    run.type("\x18");
    EXPECT_EQ(0, run.wait_exit(seconds(2))) << "Ctrl-X while a lookup was under way";
    EXPECT_GT(name_server.held().size(), held_before);
    EXPECT_TRUE(all_gone(name_server.held(), seconds(5))) << "a lookup outlived the program";
}

// Nothing creates nobody.sock, so connecting fails with the same error text as a missing device
// file. Position zero means that the message comes first on stderr; what follows it is not
// checked.
TEST(NetworkLineRefused, NobodyListeningIsReportedAsADeviceThatCantBeOpened)
{
    TempDir dir;
    RunOptions options;
    options.argv = {QUORVEL_PATH, "-q", "-p", "unix:" + dir.file("nobody.sock")};
    ProgramRun run(options);
    EXPECT_EQ(1, run.wait_exit(seconds(5)));
    EXPECT_EQ(0u, run.err().find("\nUnable to open \"unix:" + dir.file("nobody.sock") +
                                 "\": No such file or directory\n"))
        << run.err();
}

}  // namespace
