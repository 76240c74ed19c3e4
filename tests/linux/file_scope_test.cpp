// files=DIR: the board's names stay inside one folder, whatever they say.

#include "host_file.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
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
