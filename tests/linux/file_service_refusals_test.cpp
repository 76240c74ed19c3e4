// The file service in-process, where things go wrong: names of things that
// are not files, reads and writes that fail, a line that ends inside a
// request. Each case is what the board sends and what it must get back.

#include "file_service_script.h"
#include "temp_dir.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace bench;
using namespace file_service_script;

namespace {

constexpr int kLate = Script::kLate;
constexpr int kGone = Script::kGone;

// The first `kept` bytes of a request, then the end of the line.
std::vector<int> cut(std::vector<int> events, size_t kept)
{
    events.resize(kept);
    events.push_back(kGone);
    return events;
}

struct Step {
    std::vector<int> board;
    std::string reply;  // "" where nothing may be answered
};

class FileServiceRefusals : public ::testing::Test {
protected:
    // Plays the steps on one service; a step that blocks ends the test run
    // by SIGALRM instead of hanging it.
    void play(const std::vector<Step>& steps)
    {
        FileService service(answers, progress);
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            line.events = steps[i].board;
            line.next = 0;
            answers.text.clear();
            alarm(kBlockedSeconds);
            line.play(service);
            alarm(0);
            EXPECT_EQ(steps[i].reply, answers.text);
        }
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    static constexpr unsigned kBlockedSeconds = 20;
    TempDir dir;
    Script line;
    Collect answers;
    Collect progress;
};

// Things that are not files are refused at once; nothing is left open.
TEST_F(FileServiceRefusals, OnlyRegularFilesAndDevNullAreOpened)
{
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink(path("fifo").c_str(), path("link-to-fifo").c_str()));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socket_path = path("socket");
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));

    struct Refusal {
        const char* name;
        int error;
    };
    const Refusal refusals[] = {
        {"", EISDIR},  // the temporary directory itself
        {"fifo", ENODEV},
        {"link-to-fifo", ENODEV},
        {"socket", ENODEV},
        {"/dev/tty", ENODEV},
        {"/dev/zero", ENODEV},
        {"/dev/full", ENODEV},
        {"/dev/ptmx", ENODEV},
    };
    for (const Refusal& refusal : refusals) {
        const std::string name = refusal.name[0] == '/' ? refusal.name : path(refusal.name);
        SCOPED_TRACE(name);
        for (uint8_t open_command : {QV_FILE_OPEN_READ, QV_FILE_OPEN_WRITE}) {
            play({{request(open_command, name), reply(refusal.error, 0)},
                  {read_request(5), reply(EBADF, 0)},
                  {request('W', "x"), reply(EBADF, 0)}});
        }
    }
    struct stat info;
    ASSERT_EQ(0, lstat(path("fifo").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "a refused 'B' must not replace the FIFO";
    close(listener);

    play({{request('A', "/dev/null"), reply(0, 0)},
          {read_request(5), reply(0, 0)},
          {request('B', "/dev/null"), reply(0, 0)},
          {request('W', "dropped"), reply(0, 7)},
          {request('F', ""), reply(0, 0)}});
}

// A read or write that fails answers its errno, never "0, count" that would
// read as end of file or a full write; the next request is judged afresh.
TEST_F(FileServiceRefusals, FailedReadsAndWritesAnswerTheirErrno)
{
    dir.write("text.txt", "0123456789");
    play({{request('B', path("written.txt")), reply(0, 0)},
          {read_request(5), reply(EBADF, 0)},
          {request('W', "abc"), reply(0, 3)},
          {request('A', path("text.txt")), reply(0, 0)},
          {request('W', "abc"), reply(EBADF, 0)},
          {read_request(4), reply(0, 4, "0123")},
          {request('A', "/proc/self/mem"), reply(0, 0)},
          {read_request(16), reply(EIO, 0)},
          {request('F', ""), reply(0, 0)}});
    EXPECT_EQ("abc", dir.read("written.txt"));
}

// A regular file that can take no more: the user's file size limit, with
// SIGXFSZ ignored as quorvel ignores it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, saved_handler_);
    }

private:
    struct rlimit saved_ {};
    void (*saved_handler_)(int) = SIG_DFL;
};

TEST_F(FileServiceRefusals, WritesBeyondTheFileSizeLimitAnswerEFBIG)
{
    {
        FileSizeLimit limit(5);
        // The write itself meets the limit and says so, with what reached the file.
        play({{request('B', path("small.bin")), reply(0, 0)},
              {request('W', "0123456789"), reply(EFBIG, 5)},
              {request('W', "abc"), reply(EFBIG, 0)},
              {request('F', ""), reply(0, 0)}});
    }
    EXPECT_EQ("01234", dir.read("small.bin"));

    FileSizeLimit limit(1000);
    FileService service(answers, progress);
    line.events = request('B', path("big.bin"));
    line.next = 0;
    answers.text.clear();
    line.play(service);
    ASSERT_EQ(reply(0, 0), answers.text);
    const std::string block(255, 'x');
    for (int i = 0; i < 4; ++i) {
        line.events = request('W', block);
        line.next = 0;
        answers.text.clear();
        line.play(service);
        // Three whole blocks, then the 235 bytes left below the limit.
        EXPECT_EQ(i < 3 ? reply(0, 255) : reply(EFBIG, 1000 - 3 * 255), answers.text);
    }
}

// The line ends inside a request: nothing of it is carried out and nothing
// answered; the stream the board had open stays as it was.
TEST_F(FileServiceRefusals, ARequestCutByTheEndOfTheLineIsAbandoned)
{
    dir.write("data.bin", "0123456789");
    dir.write("kept.txt", "keep me");
    // The name is whole before the cut: only its padding is missing.
    const std::vector<int> open_kept = request('B', path("kept.txt") + std::string("\0pad", 4));
    play({{request('B', path("out.bin")), reply(0, 0)},
          {cut(request('W', "abcdefghij"), 5), ""},
          {cut(request('W', "abc"), 1), ""},
          {{kGone}, ""},
          {request('W', "ok"), reply(0, 2)},
          {cut(open_kept, open_kept.size() - 1), ""},
          {cut(request('B', path("new.txt")), 6), ""},
          {request('F', ""), reply(0, 0)},
          {request('A', path("data.bin")), reply(0, 0)},
          {cut(read_request(3), 1), ""},
          {read_request(3), reply(0, 3, "012")},
          {cut(request('Z', "xyz"), 3), ""}});
    EXPECT_EQ("ok", dir.read("out.bin"));
    EXPECT_EQ("keep me", dir.read("kept.txt"));
    EXPECT_NE(0, access(path("new.txt").c_str(), F_OK));
    EXPECT_EQ("\rN = 2\n\rLeu 3", progress.text) << "abandoned requests print nothing";
}

}  // namespace
