#include "quorvel_session.h"

#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace bench;
using std::chrono::steady_clock;

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
    return lines;
}

std::string repeat(const std::string& text, size_t times)
{
    std::string all;
    for (size_t i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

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

TEST_F(Upload, SendsEveryLineWithItsOwnEndingAndShowsOneReplyPerLine)
{
    for (const char* name : {"firmware-crlf.hex", "firmware-lf.hex"}) {
        SCOPED_TRACE(name);
        board.clear_received();
        upload(fixture(name), {"."}, "OK");
        const std::vector<std::string> lines = lines_of(read_file(fixture(name)));
        EXPECT_EQ(lines, loader->pieces());
        EXPECT_EQ(read_file(fixture(name)), board.received());
        EXPECT_EQ(repeat(".", lines.size()), run->console());
        EXPECT_EQ("OK\n", after_banner(run->err()));
        EXPECT_EQ(0, quit());
        board.clear_received();
    }
}

TEST_F(Upload, AnswerEGoesOnLikeADot)
{
    upload(fixture("firmware-lf.hex"), {".", "E", "E", "."}, "OK");
    EXPECT_EQ(lines_of(read_file(fixture("firmware-lf.hex"))), loader->pieces());
    EXPECT_EQ(".EE" + repeat(".", loader->pieces().size() - 3), run->console());
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, StopsAfterTheEndOfFileRecordWhateverFollows)
{
    upload(fixture("after-eof.hex"), {"."}, "OK");
    const std::vector<std::string> lines = lines_of(read_file(fixture("after-eof.hex")));
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), loader->pieces());
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(4u, loader->pieces().size());
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, AnUnacceptableReplyStopsWithNoAnswer)
{
    struct Case {
        std::string file;
        std::vector<std::string> replies;
        size_t lines_sent;
        std::string shown;
    };
    const Case cases[] = {
        {"firmware-lf.hex", {".", "?"}, 2, ".?"},
        {"firmware-lf.hex", {"x."}, 1, "x."},
        {"after-eof.hex", {".", ".", ".", "!"}, 4, "...!"},  // even the end-of-file record's reply counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        board.clear_received();
        upload(fixture(c.file), c.replies, "No answer");
        EXPECT_EQ(c.lines_sent, loader->pieces().size());
        EXPECT_EQ(c.shown, run->console());
        EXPECT_EQ("No answer\n", after_banner(run->err()));
        EXPECT_EQ(0, quit());
    }
}

TEST_F(Upload, LongLinesGoInPiecesOf79EachWithItsOwnReply)
{
    const std::string long_line = ":" + std::string(99, 'A') + "\n";  // 100 characters and a newline
    const std::string eof = ":00000001FF\n";
    const std::string file = dir.write("long.hex", long_line + eof);
    upload(file, {"."}, "OK");
    const std::vector<std::string> expected = {long_line.substr(0, 79), long_line.substr(79), eof};
    EXPECT_EQ(expected, loader->pieces());
    EXPECT_EQ(21u + 1, expected[1].size());
    EXPECT_EQ("...", run->console());
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, RecordsOf40DataBytesAreSentIn79CharacterPieces)
{
    upload(fixture("wide-records.ihx"), {"."}, "OK");
    std::vector<std::string> expected;
    for (const std::string& line : lines_of(read_file(fixture("wide-records.ihx")))) {
        if (line.size() > 79) {
            expected.push_back(line.substr(0, 79));
            expected.push_back(line.substr(79));
        } else {
            expected.push_back(line);
        }
    }
    EXPECT_EQ(expected, loader->pieces());
    // A piece whose columns 7 and 8 hold "01" by chance is not taken for the end.
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, TheLastLineWithoutAnEndingIsSentAndAnswered)
{
    upload(fixture("no-final-newline.hex"), {"."}, "OK");
    EXPECT_EQ(lines_of(read_file(fixture("no-final-newline.hex"))), loader->pieces());
    EXPECT_EQ(":00000001FF", loader->pieces().back());
    EXPECT_EQ("...", run->console());
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, FilesWithoutAnEndOfFileRecordEndWithOKAfterTheLastLine)
{
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty.hex", ""},
        {"records.hex", ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n\n; comment\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        upload(dir.write(c.name, c.content), {"."}, "OK");
        EXPECT_EQ(lines_of(c.content), loader->pieces());
        EXPECT_EQ(repeat(".", lines_of(c.content).size()), run->console());
        EXPECT_EQ(0, quit());
    }
}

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
        start({c.name});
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

TEST_F(Upload, WhatTheBoardSentBeforeTheUploadIsDiscarded)
{
    // Start-up chatter, an escape byte among it, is not taken as a reply.
    board.send("boot chatter \xe0 more\n");
    upload(fixture("firmware-lf.hex"), {"."}, "OK");
    EXPECT_EQ(repeat(".", lines_of(read_file(fixture("firmware-lf.hex"))).size()), run->console());
    EXPECT_EQ(0, quit());
}

// An escape byte that starts an answer is part of it; one after an answer's
// first byte starts a file request, which the terminal serves once the
// upload is over.
TEST_F(Upload, AnAnswerEndsBeforeAnEscapeByteAfterItsFirst)
{
    dir.write("cfg.txt", "prefix=>\n");
    const std::string request = "\xe0"
                                "A\x07"
                                "cfg.txt";
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string status;
        std::string shown;
        std::string answered;  // what the board gets after the upload's pieces
    };
    const Case cases[] = {
        {"a request in the same write as the last answer", {".", ".", ".", "." + request, ""}, "OK", "....",
         std::string("\0\0", 2)},
        {"an escape byte that starts an answer", {".", "\xe0", ""}, "No answer", ".\xe0", ""},
    };
    const std::string file = read_file(fixture("after-eof.hex"));
    const std::vector<std::string> lines = lines_of(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        upload(fixture("after-eof.hex"), c.replies, c.status);
        std::string sent;
        for (size_t i = 0; i < loader->pieces().size(); ++i) {
            sent += lines[i];
        }
        if (!c.answered.empty()) {
            EXPECT_TRUE(board.wait_for(sent + c.answered, seconds(3))) << "the request was not served";
        }
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(sent + c.answered, board.received());
        EXPECT_EQ(c.shown, run->console());
        EXPECT_EQ(0, quit());
    }
}

// Every byte of a line reaches the board, NULs too; and only the characters
// "01" at positions 7-8 end the upload, not others whose codes add up the same.
TEST_F(Upload, EveryByteOfTheFileIsSentUpToTheEndRecord)
{
    const std::string record = ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n";
    const std::string eof = ":00000001FF\n";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"NULs inside a line", std::string(":0400000012\0 34\0 56E8\n", 22) + eof},
        {"'/A' at positions 7-8", ":000000/A\n" + record + eof},
        {"'.Q', '-a' and ',q' at positions 7-8", ":000000.Q\n:000000-a\n:000000,q\n" + record + eof},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        upload(dir.write("case.hex", c.content), {"."}, "OK");
        EXPECT_EQ(c.content, board.received());
        EXPECT_EQ(repeat(".", lines_of(c.content).size()), run->console());
        EXPECT_EQ("OK\n", after_banner(run->err()));
        EXPECT_EQ(0, quit());
    }
}

// "OK" says the upload reached its end; the lines the board refused are told after it.
TEST_F(Upload, TheLastWordsTellTheLinesAnsweredE)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> replies;
        std::string status;
        std::string err;
    };
    const Case cases[] = {
        {"two lines", "firmware-lf.hex", {".", "E", ".", "E", "."}, "OK", "OK\n2 lines answered E: 2, 4\n"},
        {"one, then an unacceptable reply", "firmware-lf.hex", {"E", "?"}, "No answer",
         "No answer\n1 line answered E: 1\n"},
        {"none", "firmware-lf.hex", {"."}, "OK", "OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        upload(fixture(c.file), c.replies, c.status);
        std::this_thread::sleep_for(milliseconds(200));
        EXPECT_EQ(c.err, after_banner(run->err()));
        EXPECT_EQ(0, quit());
    }
}

TEST_F(Upload, AnEmptyFileSaysNothingWasSent)
{
    dir.write("app.hex", "");
    upload("app.hex", {"."}, "OK");
    EXPECT_EQ("app.hex: empty, nothing sent\nOK\n", after_banner(run->err()));
    EXPECT_EQ("", board.received());
    EXPECT_EQ(0, quit());
}

TEST_F(Upload, AFileThatCannotBeOpenedPrintsOnlyTheSystemErrorAndTheTerminalRuns)
{
    upload("missing.hex", {"."}, "No such file or directory");
    EXPECT_EQ("No such file or directory\n", after_banner(run->err()));
    board.send("still talking");
    EXPECT_TRUE(run->wait_console("still talking", seconds(2)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ("", board.received().substr(0, board.received().size() - 1)) << "only Ctrl-X was sent";
}

TEST_F(Upload, AReadErrorOfTheFileEndsWithFileReadError)
{
    // A regular file whose first read fails: the program's own memory at address 0.
    ASSERT_EQ(0, symlink("/proc/self/mem", dir.file("memory.hex").c_str()));
    upload("memory.hex", {"."}, "File read error");
    EXPECT_EQ("File read error\n", after_banner(run->err()));
    EXPECT_EQ("", board.received());
    EXPECT_EQ(0, quit());
}

// Only a piece that starts a line with ':' can be the end-of-file record.
TEST_F(Upload, TheEndIsOnlyARecordThatStartsItsLine)
{
    const std::string record = ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n";
    const std::string eof = ":00000001FF";
    const std::string long_eof = eof + std::string(80, ' ') + "\n";  // its first piece is the record
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> pieces;
    };
    const std::string long_records = read_file(fixture("long-records-64.hex"));
    std::vector<std::string> long_pieces;
    for (const std::string& line : lines_of(long_records)) {
        for (size_t at = 0; at < line.size(); at += 79) {
            long_pieces.push_back(line.substr(at, 79));
        }
    }
    const Case cases[] = {
        {"'01' at columns 7-8 of the second piece of 139-character records", long_records, long_pieces},
        {"a comment with '01' at columns 7-8",
         record + "; note 01 here\n" + record + eof + "\n",
         {record, "; note 01 here\n", record, eof + "\n"}},
        {"the end record as the first piece of a long line",
         record + long_eof + record,
         {record, long_eof.substr(0, 79)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        upload(dir.write("case.hex", c.content), {"."}, "OK");
        EXPECT_EQ(c.pieces, loader->pieces());
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(c.pieces.size(), loader->pieces().size()) << "nothing is sent after the end";
        EXPECT_EQ(repeat(".", c.pieces.size()), run->console());
        EXPECT_EQ(0, quit());
    }
}

namespace {

// Answers each line with `first`, then after a pause with `later`.
class ReplyInTwoParts : public Firmware {
public:
    ReplyInTwoParts(std::string first, std::string later) : first_(std::move(first)), later_(std::move(later)) {}
    void on_byte(SimBoard& board, uint8_t byte) override
    {
        if (byte != '\n') {
            return;
        }
        board.send(first_);
        std::this_thread::sleep_for(milliseconds(150));
        board.send(later_);
    }

private:
    std::string first_;
    std::string later_;
};

}  // namespace

// A reply is what one read finds: what comes after it is the start of the
// next line's reply, and what comes with it is shown with it.
TEST_F(Upload, AReplyIsWhatHasArrivedWhenItIsRead)
{
    struct Case {
        const char* name;
        std::shared_ptr<Firmware> firmware;
        std::string status;
        std::string shown;
    };
    const size_t lines = lines_of(read_file(fixture("after-eof.hex"))).size();
    ASSERT_LT(4u, lines);
    const Case cases[] = {
        {"dot, CR, LF at once", std::make_shared<LineLoader>(std::vector<std::string>{".\r\n"}), "OK",
         repeat(".\r\r\n", 4)},
        // The second line's own reply then shows in the terminal.
        {"CR LF after a pause", std::make_shared<ReplyInTwoParts>(".", "\r\n"), "No answer", repeat(".\r\r\n", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear_received();
        board.run(c.firmware);
        start({fixture("after-eof.hex")});
        ASSERT_TRUE(run->wait_err(c.status + "\n", seconds(20))) << run->err();
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(c.shown, run->console());
        EXPECT_EQ(0, quit());
    }
}

// With standard error on the console, the status line shares the console's
// non-blocking mode: it waits behind the replies while the console is paused
// (Ctrl-S) and shows after them, instead of being dropped.
TEST_F(Upload, TheStatusLineOnAPausedConsoleShowsAfterTheReplies)
{
    loader = std::make_shared<LineLoader>(std::vector<std::string>{"."});
    board.run(loader);
    RunOptions options;
    options.argv = {QUORVEL_PATH, board.port_path(), fixture("firmware-lf.hex")};
    options.working_directory = dir.path();
    options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + modem_record_path()};
    options.errors_on_console = true;
    run = std::make_unique<ProgramRun>(options);
    ASSERT_TRUE(run->wait_console("RESET remote device\r\n", seconds(3)));
    run->type("\x13");
    const size_t lines = lines_of(read_file(fixture("firmware-lf.hex"))).size();
    ASSERT_TRUE(board.wait_for(read_file(fixture("firmware-lf.hex")), seconds(20))) << "the upload goes on while paused";
    std::this_thread::sleep_for(milliseconds(300));
    run->type("\x11");
    ASSERT_TRUE(run->wait_console("OK\r\n", seconds(3))) << run->console();
    EXPECT_NE(std::string::npos, run->console().find(repeat(".", lines) + "OK\r\n")) << run->console();
    EXPECT_EQ(0, quit());
}
