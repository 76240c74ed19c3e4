// The HEX upload in-process, as the program runs it after its start-up: the
// upload on the session, then the terminal. The board's loader is played
// from here on a clock the test moves, so a piece is exactly what the upload
// sent before it waited, and no reply waits on real time.

#include "descriptor_capture.h"
#include "hex_text.h"
#include "session_in_process.h"
#include "upload.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

std::string fixture(const std::string& name)
{
    return std::string(FIXTURES_DIR) + "/" + name;
}

// A loader's answer to one piece: `now` at once; `later` once the upload
// has taken `now` and come to rest again. "" is silence.
struct Reply {
    Reply(const char* now) : now(now) {}  // NOLINT: a table of replies reads as strings
    Reply(std::string now) : now(std::move(now)) {}  // NOLINT
    Reply(std::string now, std::string later) : now(std::move(now)), later(std::move(later)) {}
    std::string now;
    std::string later;
};

class HexUpload : public in_process::SessionInProcess {
protected:
    // Uploads `path` to a loader answering `replies` (the last one repeats);
    // returns once the upload has ended and the board has nothing left to answer.
    void upload(const std::string& path, const std::vector<Reply>& replies)
    {
        start_loop([this, path] {
            envia_hex(*session, path.c_str());
            uploaded_ = true;
        });
        answer_pieces(replies);
        ASSERT_TRUE(uploaded_) << "the upload still waits for an answer";
    }

    // Every piece the upload sends before it waits gets the next reply.
    void answer_pieces(const std::vector<Reply>& replies)
    {
        for (;;) {
            ASSERT_TRUE(clock.wait_for_rest()) << "the program never waited";
            const std::string piece = board_news();
            if (piece.empty()) {
                return;
            }
            pieces.push_back(piece);
            const Reply& reply = replies[std::min(pieces.size(), replies.size()) - 1];
            if (!reply.now.empty()) {
                board.send(reply.now);
            }
            if (!reply.later.empty()) {
                ASSERT_TRUE(clock.wait_for_rest());
                board.send(reply.later);
            }
        }
    }

    // What the board got since it last looked.
    std::string board_news()
    {
        const std::string& all = board.received();
        const std::string news = all.substr(seen_);
        seen_ = all.size();
        return news;
    }

    // The console's text and the program's messages once it has come to rest.
    std::string console()
    {
        EXPECT_TRUE(clock.wait_for_rest());
        return keyboard.received();
    }
    std::string messages()
    {
        EXPECT_TRUE(clock.wait_for_rest());
        return errors.received();
    }

    std::vector<std::string> pieces;

private:
    std::atomic<bool> uploaded_{false};
    size_t seen_ = 0;
};

// One file, the replies the loader gives, and what the upload must do.
struct UploadCase {
    const char* name;
    std::string content;  // the file
    std::vector<Reply> replies;
    std::vector<std::string> pieces;  // what reaches the loader, piece by piece
    std::string shown;                // on the console
    std::string messages;             // after the upload, where the program's messages go
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name;
}

class HexUploadCases : public HexUpload, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(HexUploadCases, SendsThePiecesShowsTheRepliesAndTellsHowItEnded)
{
    const UploadCase& c = GetParam();
    upload(dir.write("case.hex", c.content), c.replies);
    EXPECT_EQ(c.pieces, pieces);
    std::string sent;
    for (const std::string& piece : c.pieces) {
        sent += piece;
    }
    EXPECT_EQ(sent, board.received()) << "every byte of every piece, nothing else";
    EXPECT_EQ(c.shown, console());
    EXPECT_EQ(c.messages, messages());
    ASSERT_TRUE(clock.advance(10000));
    EXPECT_EQ("", board_news()) << "nothing is sent after the upload has ended";
    ASSERT_TRUE(quit());
}

std::string file_of(const char* name)
{
    return bench::read_file(fixture(name));
}

// The pieces of `text`: each line, in pieces of at most 79 characters.
std::vector<std::string> pieces_of(const std::string& text, size_t lines = SIZE_MAX)
{
    std::vector<std::string> pieces;
    for (const std::string& line : lines_of(text)) {
        if (lines-- == 0) {
            break;
        }
        for (size_t at = 0; at < line.size(); at += 79) {
            pieces.push_back(line.substr(at, 79));
        }
    }
    return pieces;
}

const std::string kRecord = ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n";
const std::string kEnd = ":00000001FF";
const std::string kLongLine = ":" + std::string(99, 'A') + "\n";  // 100 characters and a newline
const std::string kLongEnd = kEnd + std::string(80, ' ') + "\n";  // its first piece is the record

std::vector<UploadCase> upload_cases()
{
    const std::string lf = file_of("firmware-lf.hex");
    const size_t lf_lines = lines_of(lf).size();
    const std::string after_eof = file_of("after-eof.hex");
    const std::string wide = file_of("wide-records.ihx");
    const std::string long64 = file_of("long-records-64.hex");
    const std::string no_final_newline = file_of("no-final-newline.hex");
    return {
        {"CrLfLinesEachWithItsOwnEnding", file_of("firmware-crlf.hex"), {"."}, lines_of(file_of("firmware-crlf.hex")),
         repeat(".", lines_of(file_of("firmware-crlf.hex")).size()), "OK\n"},
        {"LfLinesEachWithItsOwnEnding", lf, {"."}, lines_of(lf), repeat(".", lf_lines), "OK\n"},
        {"AnswerEGoesOnLikeADot", lf, {".", "E", "E", "."}, lines_of(lf), ".EE" + repeat(".", lf_lines - 3),
         "OK\n2 lines answered E: 2, 3\n"},
        {"StopsAfterTheEndOfFileRecordWhateverFollows", after_eof, {"."}, pieces_of(after_eof, 4), "....", "OK\n"},
        {"AQuestionMarkStopsWithNoAnswer", lf, {".", "?"}, pieces_of(lf, 2), ".?", "No answer\n"},
        {"AReplyStartingOtherwiseStopsWithNoAnswer", lf, {"x."}, pieces_of(lf, 1), "x.", "No answer\n"},
        // Even the end-of-file record's reply counts.
        {"AnUnacceptableReplyToTheEndRecord", after_eof, {".", ".", ".", "!"}, pieces_of(after_eof, 4), "...!",
         "No answer\n"},
        {"LongLinesGoInPiecesOf79EachWithItsOwnReply", kLongLine + kEnd + "\n", {"."},
         {kLongLine.substr(0, 79), kLongLine.substr(79), kEnd + "\n"}, "...", "OK\n"},
        // A piece whose columns 7 and 8 hold "01" by chance is not taken for the end.
        {"RecordsOf40DataBytesGoIn79CharacterPieces", wide, {"."}, pieces_of(wide),
         repeat(".", pieces_of(wide).size()), "OK\n"},
        {"TheLastLineWithoutAnEndingIsSentAndAnswered", no_final_newline, {"."}, lines_of(no_final_newline),
         repeat(".", lines_of(no_final_newline).size()), "OK\n"},
        {"RecordsWithoutAnEndRecordEndWithOKAfterTheLastLine", kRecord + "\n; comment\n", {"."},
         {kRecord, "\n", "; comment\n"}, "...", "OK\n"},
        {"NulsInsideALine", std::string(":0400000012\0 34\0 56E8\n", 22) + kEnd + "\n", {"."},
         {std::string(":0400000012\0 34\0 56E8\n", 22), kEnd + "\n"}, "..", "OK\n"},
        // Only the characters "01" at positions 7-8 end it, not others whose codes add up the same.
        {"SlashAAtPositions7And8", ":000000/A\n" + kRecord + kEnd + "\n", {"."},
         {":000000/A\n", kRecord, kEnd + "\n"}, "...", "OK\n"},
        {"OtherLookAlikesAtPositions7And8", ":000000.Q\n:000000-a\n:000000,q\n" + kRecord + kEnd + "\n", {"."},
         {":000000.Q\n", ":000000-a\n", ":000000,q\n", kRecord, kEnd + "\n"}, ".....", "OK\n"},
        {"TwoLinesAnsweredE", lf, {".", "E", ".", "E", "."}, lines_of(lf), ".E.E" + repeat(".", lf_lines - 4),
         "OK\n2 lines answered E: 2, 4\n"},
        {"OneLineAnsweredEThenAnUnacceptableReply", lf, {"E", "?"}, pieces_of(lf, 2), "E?",
         "No answer\n1 line answered E: 1\n"},
        // Only a piece that starts a line with ':' can be the end-of-file record.
        {"Columns7And8OfTheSecondPieceOf139CharacterRecords", long64, {"."}, pieces_of(long64),
         repeat(".", pieces_of(long64).size()), "OK\n"},
        {"ACommentWith01AtColumns7And8", kRecord + "; note 01 here\n" + kRecord + kEnd + "\n", {"."},
         {kRecord, "; note 01 here\n", kRecord, kEnd + "\n"}, "....", "OK\n"},
        {"AnEndRecordThatContinuesALongLine", ":" + std::string(78, '0') + kEnd + "\n" + kRecord + kEnd + "\n",
         {"."},
         {":" + std::string(78, '0'), kEnd + "\n", kRecord, kEnd + "\n"}, "....", "OK\n"},
        {"TheEndRecordAsTheFirstPieceOfALongLine", kRecord + kLongEnd + kRecord, {"."},
         {kRecord, kLongEnd.substr(0, 79)}, "..", "OK\n"},
        // A reply is what one read finds: what comes with it is shown with it...
        {"DotCrLfAtOnce", after_eof, {".\r\n"}, pieces_of(after_eof, 4), repeat(".\r\n", 4), "OK\n"},
        // ...and what comes after it starts the next line's reply; the second
        // line's own reply then shows in the terminal.
        {"CrLfAfterAPause", after_eof, {Reply(".", "\r\n")}, pieces_of(after_eof, 2), repeat(".\r\n", 2),
         "No answer\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Upload, HexUploadCases, ::testing::ValuesIn(upload_cases()),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

// An escape byte that starts an answer is part of it; one after an answer's
// first byte starts a file request, which the terminal serves once the
// upload is over.
TEST_F(HexUpload, AnAnswerEndsBeforeAnEscapeByteAfterItsFirst)
{
    const in_process::WorkingDirectory here(dir.path());
    dir.write("cfg.txt", "prefix=>\n");
    const std::string request = "\xe0"
                                "A\x07"
                                "cfg.txt";
    const std::string after_eof = file_of("after-eof.hex");
    upload(fixture("after-eof.hex"), {".", ".", ".", "." + request, ""});
    std::vector<std::string> expected = pieces_of(after_eof, 4);
    expected.push_back(std::string("\0\0", 2));  // the request's answer, once the upload is over
    EXPECT_EQ(expected, pieces);
    EXPECT_EQ("....", console());
    EXPECT_EQ("OK\n", messages());
    ASSERT_TRUE(clock.advance(10000));
    EXPECT_EQ("", board_news()) << "the request is served once";
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, AnEscapeByteThatStartsAnAnswerIsTheAnswer)
{
    upload(fixture("after-eof.hex"), {".", "\xe0", ""});
    EXPECT_EQ(pieces_of(file_of("after-eof.hex"), 2), pieces);
    EXPECT_EQ(".\xe0", console());
    EXPECT_EQ("No answer\n", messages());
    ASSERT_TRUE(clock.advance(10000));
    EXPECT_EQ("", board_news()) << "no request was served";
    ASSERT_TRUE(quit());
}

TEST(HexUploadFixtures, TheLastLineOfOneIsTheEndRecordWithoutAnEnding)
{
    EXPECT_EQ(kEnd, lines_of(file_of("no-final-newline.hex")).back());
}

TEST_F(HexUpload, AnEmptyFileSaysNothingWasSent)
{
    const in_process::WorkingDirectory here(dir.path());
    dir.write("app.hex", "");
    upload("app.hex", {"."});
    EXPECT_EQ("app.hex: empty, nothing sent\nOK\n", messages());
    EXPECT_EQ("", board.received());
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, AFileThatCannotBeOpenedPrintsOnlyTheSystemErrorAndTheTerminalRuns)
{
    {
        bench::DescriptorCapture standard_error(STDERR_FILENO, dir.file("stderr"));
        upload(dir.file("missing.hex"), {"."});
    }
    EXPECT_EQ("No such file or directory\n", dir.read("stderr"));
    EXPECT_EQ("", messages());
    board.send("still talking");
    EXPECT_EQ("still talking", keyboard.take_until("still talking"));
    EXPECT_EQ("", board_news());
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, AReadErrorOfTheFileEndsWithFileReadError)
{
    // A regular file whose first read fails: the process's own memory at address 0.
    ASSERT_EQ(0, symlink("/proc/self/mem", dir.file("memory.hex").c_str()));
    upload(dir.file("memory.hex"), {"."});
    EXPECT_EQ("File read error\n", messages());
    EXPECT_EQ("", board.received());
    ASSERT_TRUE(quit());
}

// Input a firmware developer meets on a bad day: the upload ends as designed,
// and the terminal runs on after it.

std::string garbage(size_t size)
{
    std::mt19937 random(12345);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
    }
    return bytes;
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string all;
    for (const std::string& piece : pieces) {
        all += piece;
    }
    return all;
}

TEST_F(HexUpload, BinaryGarbageGoesOutByteForByteNulsIncludedInPiecesOf79AtMost)
{
    const std::string bytes = garbage(4000);
    ASSERT_NE(std::string::npos, bytes.find('\0'));
    upload(dir.write("garbage.hex", bytes), {"."});
    EXPECT_EQ(bytes, joined(pieces));
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), 79u);
    }
    EXPECT_EQ("OK\n", messages());
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, ALineOf100000CharactersGoesOutWholeInPiecesOf79)
{
    const std::string line = ":" + std::string(99999, '7') + "\n";
    upload(dir.write("huge.hex", line), {"."});
    EXPECT_EQ(100000u / 79 + 1, pieces.size());
    EXPECT_EQ(line, joined(pieces));
    EXPECT_EQ("OK\n", messages());
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, ABoardFloodingDotsDuringTheUploadCannotDerailIt)
{
    const std::string dots(64, '.');
    upload(fixture("firmware-lf.hex"), {Reply(dots, dots)});
    EXPECT_EQ(file_of("firmware-lf.hex"), joined(pieces));
    EXPECT_EQ("OK\n", messages());
    ASSERT_TRUE(quit());
}

TEST_F(HexUpload, ABoardFloodingNoiseStopsTheUploadAtTheFirstLineAndTheTerminalRunsOn)
{
    upload(fixture("firmware-lf.hex"), {Reply("noise noise ", "noise ")});
    EXPECT_EQ(std::vector<std::string>{file_of("firmware-lf.hex").substr(0, 44)}, pieces);
    EXPECT_EQ("No answer\n", messages());
    // The terminal then shows the flood and still takes keys.
    board.send("noise ");
    EXPECT_NE(std::string::npos, keyboard.take_until("noise noise noise noise").find("noise noise noise noise"));
    key_through("k");
    ASSERT_TRUE(quit());
}

// A console the person has paused with Ctrl-S, the program's messages on it
// too, as standard error on the same terminal is.
class PausedConsole {
public:
    PausedConsole()
    {
        EXPECT_EQ(0, openpty(&person_, &program_, nullptr, nullptr, nullptr));
        struct termios raw {};
        EXPECT_EQ(0, tcgetattr(program_, &raw));
        raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);  // IXON left on, as the program leaves it
        EXPECT_EQ(0, tcsetattr(program_, TCSANOW, &raw));
        EXPECT_EQ(0, fcntl(program_, F_SETFL, O_NONBLOCK));
        // The terminal takes typed bytes in order but later: once the mark
        // after Ctrl-S can be read, the console is paused.
        type("\x13" "z");
        struct pollfd typed = {program_, POLLIN, 0};
        char mark = 0;
        EXPECT_EQ(1, poll(&typed, 1, 5000));
        EXPECT_EQ(1, read(program_, &mark, 1));
        EXPECT_EQ('z', mark);
    }
    ~PausedConsole()
    {
        close(person_);
        close(program_);
    }
    PausedConsole(const PausedConsole&) = delete;
    PausedConsole& operator=(const PausedConsole&) = delete;

    int program_end() const { return program_; }
    void type(const std::string& keys) { EXPECT_EQ(ssize_t(keys.size()), write(person_, keys.data(), keys.size())); }
    // What the person sees, up to `words` (or all that came within `limit`).
    std::string shown_until(const std::string& words, milliseconds limit = milliseconds(3000))
    {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (shown_.find(words) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
            struct pollfd watch = {person_, POLLIN, 0};
            char bytes[256];
            const ssize_t count = poll(&watch, 1, 5) > 0 ? read(person_, bytes, sizeof bytes) : 0;
            shown_.append(bytes, static_cast<size_t>(std::max<ssize_t>(count, 0)));
        }
        return shown_;
    }

private:
    int person_ = -1;
    int program_ = -1;
    std::string shown_;
};

// The status line waits behind the replies while the console is paused and
// shows after them, instead of being dropped or jumping ahead.
TEST_F(HexUpload, TheStatusLineOnAPausedConsoleShowsAfterTheReplies)
{
    PausedConsole console;
    SerialPort line = std::move(session->port());
    session = std::make_unique<Session>(clock, ConsoleDescriptors{console.program_end(), console.program_end()});
    session->port() = std::move(line);
    upload(fixture("firmware-lf.hex"), {"."});
    EXPECT_EQ(file_of("firmware-lf.hex"), joined(pieces)) << "the upload goes on while paused";
    EXPECT_EQ("", console.shown_until(".", milliseconds(100))) << "shown while paused";
    console.type("\x11");
    EXPECT_EQ(std::string(pieces.size(), '.') + "OK\r\n", console.shown_until("OK\r\n"));
    console.type("\x18");
    ASSERT_TRUE(quit());
}

}  // namespace
