// quorvane.exe under wine run by a session script, standard input an empty
// pipe as in CI: the script's keys reach the board, the board's bytes come
// out on standard output, and the exit status tells how the script ended.
// What each command does is played in-process with quorvane's rules
// (script_run_test); here, what needs Windows: the start, the keyboard
// that is not a console, the statuses.

#include "quorvane_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono;
using bench::Firmware;
using bench::SimBoard;
using wine::Quorvane;

namespace {

// Answers "pong" to each line ending in CR.
class PingFirmware : public Firmware {
public:
    void on_byte(SimBoard& board, uint8_t byte) override
    {
        if (byte == '\r') {
            board.send("pong\r\n");
        }
    }
};

// Answers "." to each line until the end-of-file record, then says "ready".
class ReadyAfterUpload : public Firmware {
public:
    void on_byte(SimBoard& board, uint8_t byte) override
    {
        line_ += static_cast<char>(byte);
        if (byte == '\n') {
            board.send(line_.compare(7, 2, "01") == 0 ? ".ready\r\n" : ".");
            line_.clear();
        }
    }

private:
    std::string line_;
};

using ScriptTest = QuorvaneSession;

// The HEX file named beside a script: uploaded and waited for as ever, or,
// when it isn't there, the run ends before the board is reset.
TEST_F(ScriptTest, AnUploadBesideAScriptIsAnsweredAndAMissingFileResetsNothing)
{
    board.run(std::make_shared<ReadyAfterUpload>());
    dir.write("app.hex", wine::hex_file(3));
    struct Case {
        const char* file;
        int status;
        size_t dtr_changes;
    };
    for (const Case& c : {Case{"app.hex", 0, 2}, Case{"missing.hex", 2, 0}}) {
        SCOPED_TRACE(c.file);
        wine::Launch launch{{"COM1", c.file, "--expect", "ready within 5"}};
        launch.console_is_terminal = false;
        Quorvane quorvane(dir, launch);
        EXPECT_EQ(c.status, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
        EXPECT_EQ(c.dtr_changes, quorvane.dtr_events().size());
        if (c.status != 0) {
            EXPECT_NE(std::string::npos, quorvane.run().err().find("missing.hex")) << quorvane.run().err();
        }
    }
}

TEST_F(ScriptTest, AScriptRunsWithoutAConsoleKeyboardAndEndsWithItsStatus)
{
    board.run(std::make_shared<PingFirmware>());
    dir.write("check.qvs", "send ping\\r\nexpect pong within 5\nsay checked\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string err_tail;
    };
    const Case cases[] = {
        {"met", {"COM1", "--attach", "--script", "check.qvs"}, 0, "checked\r\n"},
        {"timed out", {"COM1", "--attach", "--send", "ping\\r", "--expect", "pang within 0.5"}, 5,
         "quorvane: --expect \"pang within 0.5\": \"pang\" not seen within 0.5 s; "
         "the board's last bytes: \"pong\\r\\n\"\r\n"},
        {"script error", {"COM1", "--attach", "--expect"}, 6, "quorvane: --expect needs a value\r\n"},
        {"a directory", {"COM1", "--attach", "--script", "folder"}, 6,
         "quorvane: folder: can't read the script: a directory\r\n"},
    };
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board.clear_received();
        wine::Launch launch{c.arguments};
        launch.console_is_terminal = false;
        Quorvane quorvane(dir, launch);
        EXPECT_EQ(c.status, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
        const std::string err = quorvane.run().err();
        EXPECT_EQ(c.err_tail, err.substr(err.size() - std::min(err.size(), c.err_tail.size()))) << err;
        if (c.status != 6) {
            EXPECT_EQ("ping\r", board.received());
            EXPECT_NE(std::string::npos, quorvane.run().out().find("pong")) << quorvane.run().out();
        }
    }
}

}  // namespace

namespace {

// What the board said before quorvane opened the port is not an answer.
TEST_F(ScriptTest, WhatTheLineHeldBeforeTheOpenIsNotSeenByAnExpect)
{
    board.send("ready\r\n");
    wine::Launch launch{{"COM1", "--attach", "--expect", "ready within 0.5"}};
    launch.console_is_terminal = false;
    Quorvane quorvane(dir, launch);
    EXPECT_EQ(5, quorvane.run().wait_exit(seconds(30))) << quorvane.run().err();
    EXPECT_EQ(std::string::npos, quorvane.run().out().find("ready")) << quorvane.run().out();
}

}  // namespace
