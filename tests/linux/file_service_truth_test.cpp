// What the board is told about its writes is what the file holds: under a
// file size limit and on a full file system, each "W" answers the bytes that
// reached the file and the failure's errno at once, the counts add up to the
// file's size, and the progress count says the same.

#include "file_service_script.h"
#include "host_file.h"
#include "temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bench;
using namespace file_service_script;

namespace {

constexpr int kWrites = 40;
constexpr size_t kWriteSize = 255;

struct Outcome {
    std::string answers;   // every reply, one after another
    std::string progress;
};

// B, then 40 W of 255 bytes, then F, in a child process (so that a file size
// limit binds it alone); `limit` 0 leaves the limit as it is.
Outcome write_in_child(const std::string& path, rlim_t limit, const TempDir& dir)
{
    const pid_t child = fork();
    if (child == 0) {
        if (limit != 0) {
            const struct rlimit size_limit = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &size_limit);
            signal(SIGXFSZ, SIG_IGN);
        }
        Script line;
        Collect answers;
        Collect progress;
        {
            FileService service(answers, progress);
            std::vector<std::vector<int>> requests = {request(QV_FILE_OPEN_WRITE, path)};
            for (int i = 0; i < kWrites; ++i) {
                requests.push_back(request(QV_FILE_WRITE, std::string(kWriteSize, static_cast<char>('a' + i % 26))));
            }
            requests.push_back(request(QV_FILE_CLOSE, ""));
            for (const std::vector<int>& one : requests) {
                line.events = one;
                line.next = 0;
                line.play(service);
            }
        }
        const struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        dir.write("answers", answers.text);
        dir.write("progress", progress.text);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return {dir.read("answers"), dir.read("progress")};
}

off_t size_of(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// The replies of the writes and the close tell exactly what the file holds.
void expect_truth(const Outcome& outcome, const std::string& path, int error)
{
    const std::string& answers = outcome.answers;
    ASSERT_EQ(2u * (kWrites + 2), answers.size());
    EXPECT_EQ(std::string(2, '\0'), answers.substr(0, 2)) << "the open";
    long told = 0;
    bool failed = false;
    for (int i = 0; i < kWrites; ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        const int status = static_cast<uint8_t>(answers[2 + 2 * i]);
        const int count = static_cast<uint8_t>(answers[3 + 2 * i]);
        told += count;
        if (count < static_cast<int>(kWriteSize) && !failed) {
            EXPECT_EQ(error, status) << "the write that fell short says why";
            failed = true;
        } else if (failed) {
            EXPECT_EQ(error, status);
            EXPECT_EQ(0, count);
        } else {
            EXPECT_EQ(0, status);
        }
    }
    EXPECT_TRUE(failed) << "the limit was never reached";
    EXPECT_EQ(std::string(2, '\0'), answers.substr(answers.size() - 2)) << "the close";
    EXPECT_EQ(size_of(path), told) << "the counts the board was told add up to the file's size";
    const std::string last_progress = "\rN = " + std::to_string(told) + "\n";
    ASSERT_GE(outcome.progress.size(), last_progress.size());
    EXPECT_EQ(last_progress, outcome.progress.substr(outcome.progress.size() - last_progress.size()));
}

}  // namespace

TEST(FileServiceTruth, UnderAFileSizeLimitTheRepliesAddUpToTheFile)
{
    TempDir dir;
    const std::string path = dir.file("out.bin");
    expect_truth(write_in_child(path, 1024, dir), path, EFBIG);
    EXPECT_EQ(1024, size_of(path));
}

TEST(FileServiceTruth, OnAFullFileSystemTheRepliesAddUpToTheFile)
{
    TempDir dir;
    const std::string small = dir.file("small");
    ASSERT_EQ(0, mkdir(small.c_str(), 0755));
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "a small tmpfs can't be mounted here: " << strerror(errno);
    }
    struct Unmount {
        ~Unmount() { umount(path.c_str()); }
        std::string path;
    } unmount{small};
    const std::string path = small + "/out.bin";
    expect_truth(write_in_child(path, 0, dir), path, ENOSPC);
    EXPECT_GT(size_of(path), 0);
}

// A file whose reads would wait (/proc/kmsg, say) must not hold the program.
TEST(FileServiceTruth, FilesAreReadWithoutWaiting)
{
    TempDir dir;
    dir.write("data.txt", "data");
    FILE* stream = open_host_file(dir.file("data.txt").c_str(), "r");
    ASSERT_NE(nullptr, stream);
    EXPECT_NE(0, fcntl(fileno(stream), F_GETFL) & O_NONBLOCK);
    fclose(stream);
}
