// A name the board asks for, or the user gives, may be swapped while it is
// served: a link to a file turned into a link to a FIFO (or a serial device)
// and back, as fast as another program can. Whatever the name leads to when it is looked at, what
// is opened is that same file: a FIFO is never opened at all (its other end
// would see it), a file is served.

#include "host_file.h"
#include "settings/input_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRequests = 50000;

// "name" in `dir` swapped between a link to data.txt and a link to the FIFO
// "pipe" until the swapper ends; the FIFO's other end counts every open of it.
class SwappedName {
public:
    SwappedName(const bench::TempDir& dir, bool opened_for_writing)
        : dir_(dir), pipe_(dir.file("pipe")), other_end_(opened_for_writing ? O_RDONLY : O_WRONLY)
    {
        dir.write("data.txt", "for the board");
        mkfifo(pipe_.c_str(), 0600);
        symlink("data.txt", dir.file("name").c_str());
        swapper_ = std::thread([this] { swap(); });
        watcher_ = std::thread([this] { watch(); });
    }
    ~SwappedName()
    {
        stop_ = true;
        swapper_.join();
        // The watcher may wait in open() for an other end: given ones until it ends.
        const int our_end = (other_end_ == O_RDONLY ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
        while (!watcher_done_) {
            close(open(pipe_.c_str(), our_end));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        watcher_.join();
    }
    // How often the FIFO was opened by anyone but the watcher so far.
    int fifo_opens() const { return opens_; }

private:
    void swap()
    {
        const std::string name = dir_.file("name");
        const std::string next = dir_.file("name.next");
        for (bool to_pipe = true; !stop_; to_pipe = !to_pipe) {
            symlink(to_pipe ? "pipe" : "data.txt", next.c_str());
            rename(next.c_str(), name.c_str());
        }
    }
    void watch()
    {
        while (!stop_) {
            const int fd = open(pipe_.c_str(), other_end_);
            if (!stop_ && fd >= 0) {
                ++opens_;
            }
            close(fd);
        }
        watcher_done_ = true;
    }

    const bench::TempDir& dir_;
    std::string pipe_;
    int other_end_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opens_{0};
    std::atomic<bool> watcher_done_{false};
    std::thread swapper_;
    std::thread watcher_;
};

TEST(HostFileSwap, WhatIsOpenedIsWhatWasLookedAt)
{
    const struct {
        const char* mode;
        bool in_scope;
    } cases[] = {
        {"r", false},
        {"r", true},
        {"w", false},
        {"w", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.in_scope ? " inside files=DIR" : " anywhere"));
        bench::TempDir dir;
        const int scope = c.in_scope ? open_file_scope(dir.path().c_str()) : kAnywhere;
        ASSERT_GE(scope, c.in_scope ? 0 : kAnywhere);
        const std::string name = c.in_scope ? "name" : dir.file("name");
        int served = 0;
        int refused = 0;
        int fifo_opens = 0;
        int other_errors = 0;  // the FIFO is refused as a device is, never with another error
        {
            SwappedName swapped(dir, c.mode[0] == 'w');
            for (int request = 0; request < kRequests; ++request) {
                errno = 0;
                FILE* stream = open_host_file(name.c_str(), c.mode, scope);
                if (stream != nullptr) {
                    ++served;
                    fclose(stream);
                } else {
                    ++refused;
                    other_errors += errno != ENODEV;
                }
            }
            fifo_opens = swapped.fifo_opens();
        }
        EXPECT_EQ(0, fifo_opens) << "of " << refused << " requests that found the FIFO";
        EXPECT_EQ(0, other_errors) << "of " << refused;
        // The name was both while the requests ran, so both ways were taken.
        EXPECT_GT(served, 0);
        EXPECT_GT(refused, 0);
        struct stat info;
        EXPECT_EQ(0, lstat(dir.file("data.txt").c_str(), &info));
        EXPECT_TRUE(S_ISREG(info.st_mode));
        if (scope != kAnywhere) {
            close(scope);
        }
    }
}

// A config file, a script or an ELF named by the user, read whole: the
// same holds, and a FIFO swapped in is never waited on (before, the read
// waited for a writer and then took the FIFO's nothing for the file).
TEST(HostFileSwap, AFileReadWholeIsTheFileThatWasLookedAt)
{
    bench::TempDir dir;
    int read = 0;
    int refused = 0;
    int wrong = 0;  // read, but not the file's bytes; or refused for another reason
    int fifo_opens = 0;
    {
        SwappedName swapped(dir, false);
        for (int request = 0; request < kRequests; ++request) {
            const InputText input = read_input_file(dir.file("name"));
            if (input.result == InputText::Result::kRead) {
                ++read;
                wrong += input.text != "for the board";
            } else {
                ++refused;
                wrong += input.result != InputText::Result::kNotRegular ||
                         input.why != "not a regular file (a FIFO or a device)";
            }
        }
        fifo_opens = swapped.fifo_opens();
    }
    EXPECT_EQ(0, fifo_opens) << "of " << refused << " reads that found the FIFO";
    EXPECT_EQ(0, wrong);
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// What a write makes or truncates: a new name a new file, an existing
// file through a link to it, and the file a link that leads nowhere names
// (made there, not in the link's place), as fopen does.
TEST(HostFileSwap, WritesMakeAndTruncateAsFopenDoes)
{
    bench::TempDir dir;
    dir.make_dirs("sub");
    dir.write("old.txt", "old content");
    symlink("old.txt", dir.file("to-old").c_str());
    symlink("made-by-link.txt", dir.file("sub/dangling").c_str());
    symlink("sub/dangling", dir.file("to-dangling").c_str());  // two steps
    const int scope = open_file_scope(dir.path().c_str());
    ASSERT_GE(scope, 0);
    const struct {
        std::string name;
        int scope;
        std::string file;  // what holds the bytes written
    } cases[] = {
        {dir.file("new.txt"), kAnywhere, "new.txt"},
        {dir.file("to-old"), kAnywhere, "old.txt"},
        {dir.file("to-dangling"), kAnywhere, "sub/made-by-link.txt"},
        {"sub/new-inside.txt", scope, "sub/new-inside.txt"},
        {"to-old", scope, "old.txt"},
    };
    for (const auto& c : cases) {
        FILE* stream = open_host_file(c.name.c_str(), "w", c.scope);
        ASSERT_NE(nullptr, stream) << c.name << ": " << strerror(errno);
        fputs(c.name.c_str(), stream);
        fclose(stream);
        EXPECT_EQ(c.name, dir.read(c.file)) << c.name;
    }
    struct stat info;
    EXPECT_EQ(0, lstat(dir.file("sub/dangling").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    // A link inside that leads out is no way out when it leads nowhere either.
    symlink("../../outside-new.txt", dir.file("sub/out").c_str());
    errno = 0;
    EXPECT_EQ(nullptr, open_host_file("sub/out", "w", scope));
    EXPECT_EQ(EACCES, errno);
    close(scope);
}

// A ".." inside the folder is looked up while other programs rename files
// anywhere on the system (the kernel then asks for another try): every
// request is still served.
TEST(HostFileSwap, RenamesElsewhereNeverFailARequest)
{
    bench::TempDir dir;
    dir.make_dirs("sub");
    dir.write("data.txt", "for the board");
    dir.write("spin-a", "");
    const int scope = open_file_scope(dir.path().c_str());
    ASSERT_GE(scope, 0);
    std::atomic<bool> spinning{true};
    std::thread renamer([&] {
        const std::string a = dir.file("spin-a");
        const std::string b = dir.file("spin-b");
        while (spinning) {
            rename(a.c_str(), b.c_str());
            rename(b.c_str(), a.c_str());
        }
    });
    int failed = 0;
    int last_error = 0;
    for (int request = 0; request < 20000; ++request) {
        FILE* stream = open_host_file("sub/../data.txt", "r", scope);
        if (stream == nullptr) {
            ++failed;
            last_error = errno;
        } else {
            fclose(stream);
        }
    }
    spinning = false;
    renamer.join();
    close(scope);
    EXPECT_EQ(0, failed) << "the last: " << strerror(last_error);
}

}  // namespace
