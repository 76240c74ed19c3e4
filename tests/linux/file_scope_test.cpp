// files=DIR: the board's names stay inside one folder, whatever they say.

#include "host_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Scoped {
    bench::TempDir outside;  // holds the scope folder and a secret beside it
    std::string dir = outside.file("files");
    int scope = -1;

    Scoped()
    {
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/sub").c_str(), 0755);
        outside.write("secret.txt", "not for the board");
        outside.write("files/inside.txt", "for the board");
        symlink("../secret.txt", (dir + "/out-link").c_str());
        symlink(outside.file("secret.txt").c_str(), (dir + "/out-absolute-link").c_str());
        symlink("inside.txt", (dir + "/in-link").c_str());
        symlink("..", (dir + "/sub/up").c_str());
        scope = open_file_scope(dir.c_str());
    }
    ~Scoped() { close(scope); }

    // 0 when the open succeeded, otherwise its errno.
    int open_error(const std::string& name, const char* mode)
    {
        errno = 0;
        FILE* stream = open_host_file(name.c_str(), mode, scope);
        if (stream == nullptr) {
            return errno;
        }
        fclose(stream);
        return 0;
    }
};

TEST(FileScope, NamesThatLeadOutAreRefused)
{
    Scoped files;
    ASSERT_GE(files.scope, 0);
    const std::string absolute = files.outside.file("secret.txt");
    const struct {
        std::string name;
        const char* mode;
        int error;
    } cases[] = {
        {"inside.txt", "r", 0},
        {"sub/../inside.txt", "r", 0},   // ".." that stays inside
        {"in-link", "r", 0},             // a link that stays inside
        {"sub/up/inside.txt", "r", 0},
        {"new.txt", "w", 0},
        {"missing.txt", "r", ENOENT},
        {absolute, "r", EACCES},
        {absolute, "w", EACCES},
        {"../secret.txt", "r", EACCES},
        {"../secret.txt", "w", EACCES},
        {"sub/../../secret.txt", "r", EACCES},
        {"out-link", "r", EACCES},
        {"out-link", "w", EACCES},
        {"out-absolute-link", "r", EACCES},
        {"sub/up/../secret.txt", "r", EACCES},
        {"/etc/passwd", "r", EACCES},
        {"../files-new.txt", "w", EACCES},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files.open_error(c.name, c.mode), c.error) << c.name << " " << c.mode;
    }
    // A refused write leaves the file out there as it was, and creates nothing.
    EXPECT_EQ(files.outside.read("secret.txt"), "not for the board");
    EXPECT_NE(access(files.outside.file("files-new.txt").c_str(), F_OK), 0);
    EXPECT_EQ(access(files.outside.file("files/new.txt").c_str(), F_OK), 0);
}

TEST(FileScope, WithoutAScopeNamesAreTakenAsTheyAre)
{
    bench::TempDir dir;
    const std::string path = dir.write("plain.txt", "x");
    FILE* stream = open_host_file(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    fclose(stream);
}

TEST(FileScope, AFolderThatCannotBeOpenedIsNoScope)
{
    bench::TempDir dir;
    const std::string file = dir.write("plain.txt", "x");
    EXPECT_LT(open_file_scope(dir.file("missing").c_str()), 0);
    EXPECT_LT(open_file_scope(file.c_str()), 0);
}

}  // namespace

namespace {

// A kernel that predates openat2, played by a filter that answers it ENOSYS.
bool refuse_openat2()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// quorvel with files=files in `dir`, as a script runs it, on a device that
// does not exist: what it says before it gives up on the device.
std::string start_up_words(bench::TempDir& dir, bool without_openat2)
{
    const std::string errors = dir.file(without_openat2 ? "err-filtered" : "err-plain");
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || chdir(dir.path().c_str()) != 0 || (without_openat2 && !refuse_openat2())) {
            _exit(99);
        }
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execl(QUORVEL_PATH, QUORVEL_PATH, "/dev/quorvel-no-such-device", "files=files", "app.hex", "-u",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    return dir.read(errors.substr(dir.path().size() + 1));
}

}  // namespace

// Without openat2 every request under files=DIR is refused: said once, at
// start-up, not left for the board's requests to find out.
TEST(FileScope, ASystemThatCannotKeepNamesInsideIsSaidOnceAtStartUp)
{
    Scoped scoped;
    scoped.outside.write("app.hex", ":00000001FF\n");
    const std::string warning = "quorvel: files=files: this system can't keep names inside a folder "
                                "(openat2: Function not implemented): every file request will be refused\n";
    const std::string filtered = start_up_words(scoped.outside, true);
    EXPECT_NE(std::string::npos, filtered.find(warning)) << filtered;
    EXPECT_EQ(filtered.find("openat2"), filtered.rfind("openat2")) << "said more than once";
    const std::string plain = start_up_words(scoped.outside, false);
    EXPECT_EQ(std::string::npos, plain.find("openat2")) << plain;
    EXPECT_NE(std::string::npos, plain.find("Unable to open")) << plain;
}
