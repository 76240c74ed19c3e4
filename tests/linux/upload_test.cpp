#include "hex_text.h"
#include "quorvel_session.h"

#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace bench;

namespace {

// What quorvel prints on standard error after its banner.
std::string after_banner(const std::string& err)
{
    const std::string end = "RESET remote device\n";
    const size_t at = err.find(end);
    return at == std::string::npos ? err : err.substr(at + end.size());
}

}  // namespace

class Upload : public QuorvelSession {
protected:
    // Uploads `file` to a board answering `replies` and waits for the status line.
    void upload(const std::string& file, std::vector<std::string> replies, const std::string& status)
    {
        loader = std::make_shared<LineLoader>(std::move(replies));
        board.run(loader);
        start({file});
        ASSERT_TRUE(run->wait_err(status + "\n", seconds(20))) << run->err();
    }

    std::shared_ptr<LineLoader> loader;
};

TEST_F(Upload, OnlyNamesEndingInHexOrIhxAreUploaded)
{
    const std::string records = read_file(fixture("firmware-lf.hex"));
    mkdir(dir.file("a.b").c_str(), 0755);
    struct Case {
        std::string name;
        bool uploaded;
    };
    const Case cases[] = {
        {"firmware.ihx", true}, {"firmware.hex", true}, {"firmware.HEX", false},
        {"a.b/prog", false},    {"ttyS0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        dir.write(c.name, records);
        loader = std::make_shared<LineLoader>();
        board.run(loader);
        start_attached({c.name});
        ASSERT_TRUE(wait_reset_done());
        std::this_thread::sleep_for(milliseconds(c.uploaded ? 0 : 800));
        if (c.uploaded) {
            EXPECT_TRUE(run->wait_err("OK\n", seconds(10)));
            EXPECT_EQ(records, board.received());
        } else {
            EXPECT_EQ("", board.received());
            EXPECT_EQ("", after_banner(run->err()));
        }
        EXPECT_EQ(0, quit());
        board.clear_received();
    }
}

// The upload from the command line, end to end: after the start-up reset,
// every line out and one reply each shown, then "OK" and the terminal.
TEST_F(Upload, WhatTheBoardSentBeforeTheUploadIsDiscarded)
{
    // Start-up chatter, an escape byte among it, is not taken as a reply.
    board.send("boot chatter \xe0 more\n");
    upload(fixture("firmware-crlf.hex"), {"."}, "OK");
    const std::string file = read_file(fixture("firmware-crlf.hex"));
    EXPECT_EQ(lines_of(file), loader->pieces());
    EXPECT_EQ(file, board.received());
    EXPECT_EQ(repeat(".", lines_of(file).size()), run->console());
    EXPECT_EQ("OK\n", after_banner(run->err()));
    EXPECT_EQ(0, quit());
}

// A board whose program starts the moment the end-of-file record is taken
// says its first words in the same write as that record's answer: they
// show after OK, whole, not cut by it.
TEST_F(Upload, TheProgramsFirstWordsAfterTheLastAnswerComeAfterOkWhole)
{
    const std::string file = read_file(fixture("firmware-lf.hex"));
    const size_t lines = lines_of(file).size();
    std::vector<std::string> replies(lines - 1, ".");
    replies.push_back(".app 1.0 running\n");
    loader = std::make_shared<LineLoader>(replies);
    board.run(loader);
    dir.write("app.hex", file);
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), "app.hex"};
    options.working_directory = dir.path();
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    options.errors_on_console = true;
    run = std::make_unique<ProgramRun>(options);
    ASSERT_TRUE(run->wait_console("running", seconds(20))) << run->console();
    EXPECT_NE(std::string::npos, run->console().find(repeat(".", lines) + "OK\r\napp 1.0 running\r\n"))
        << run->console();
    EXPECT_EQ(0, quit());
}
