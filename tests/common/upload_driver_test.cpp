// The upload both programs run, over a scripted board: what goes out, what
// the user sees, and how it ends, for quorvel's rules and words and for
// quorvane's.

#include "temp_dir.h"
#include "loaders/upload_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Answers each piece with the next scripted answer; silent once they run out.
class ScriptedBoard : public UploadLink {
public:
    explicit ScriptedBoard(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    void send(const std::string& piece) override { received.push_back(piece); }
    std::string wait_answer() override
    {
        return received.size() <= answers_.size() ? answers_[received.size() - 1] : "";
    }

    std::vector<std::string> received;

private:
    std::vector<std::string> answers_;
};

// One screen for the answers and the messages, as a console shows them.
class Screen : public UploadConsole {
public:
    void show_answer(const std::string& answer) override { text += answer; }
    void say(const std::string& line) override { text += line; }

    std::string text;
};

struct Program {
    const char* name;
    UploadRules rules;
    UploadWords words;
};

const Program kQuorvel = {"quorvel",
                          {79, false, true, true},
                          {": empty, nothing sent",
                           "line answered",
                           "lines answered",
                           {"OK", "File read error", "No answer", "No answer"}}};
const Program kQuorvane = {"quorvane",
                           {255, true, false, false},
                           {": vazio, nada enviado",
                            "linha respondida",
                            "linhas respondidas",
                            {nullptr, nullptr, "N\xE3o responde...", nullptr, nullptr},
                            "line %u is not a record"}};

const std::string kData1 = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
const std::string kData2 = ":10001000101112131415161718191A1B1C1D1E1F68\r\n";
const std::string kEnd = ":00000001FF\r\n";

struct Case {
    const char* name;
    const Program& program;
    std::string file;
    std::vector<std::string> answers;
    std::vector<std::string> sent;
    std::string screen;
    UploadEnd end;
    UploadOutcome outcome;
};

using End = UploadEnd;
using Outcome = UploadOutcome;

TEST(UploadDriver, SendsJudgesShowsAndTellsHowItEnded)
{
    const std::string comment = "; built today\r\n";
    const std::string long_line = ":" + std::string(299, '0') + "\r\n";
    const Case cases[] = {
        {"all dots to the end record", kQuorvel, kData1 + kData2 + kEnd + kData1, {".", ".", "."},
         {kData1, kData2, kEnd}, "...OK\n", End::kReachedEnd, Outcome::kAccepted},
        {"all dots to the end record", kQuorvane, kData1 + kData2 + kEnd + kData1, {".", ".", "."},
         {kData1, kData2, kEnd}, "...", End::kReachedEnd, Outcome::kAccepted},
        {"an E line goes on, told after the status", kQuorvel, kData1 + kData2 + kEnd, {".", "E", "."},
         {kData1, kData2, kEnd}, ".E.OK\n1 line answered E: 2\n", End::kReachedEnd, Outcome::kRefusedLines},
        {"an E line ends it", kQuorvane, kData1 + kData2 + kEnd, {".", "E", "."}, {kData1, kData2},
         ".E1 linha respondida E: 2\n", End::kReachedEnd, Outcome::kRefusedLines},
        {"lines answered E, then silence", kQuorvel, kData1 + kData2 + kEnd, {"E", "E"}, {kData1, kData2, kEnd},
         "EENo answer\n2 lines answered E: 1, 2\n", End::kNoAnswer, Outcome::kNoAnswer},
        {"no answer", kQuorvel, kData1 + kData2 + kEnd, {"."}, {kData1, kData2}, ".No answer\n", End::kNoAnswer,
         Outcome::kNoAnswer},
        {"no answer", kQuorvane, kData1 + kData2 + kEnd, {"."}, {kData1, kData2}, ".N\xE3o responde...\n",
         End::kNoAnswer, Outcome::kNoAnswer},
        {"the end record's answer judged too", kQuorvel, kData1 + kEnd, {".", "!"}, {kData1, kEnd},
         ".!No answer\n", End::kUnacceptableAnswer, Outcome::kNoAnswer},
        {"any answer ends at the end record, only a dot accepts", kQuorvane, kData1 + kEnd, {".", "!"},
         {kData1, kEnd}, ".!", End::kUnacceptableAnswer, Outcome::kNoAnswer},
        {"an answer neither dot nor E", kQuorvane, kData1 + kData2 + kEnd, {"?"}, {kData1}, "?",
         End::kUnacceptableAnswer, Outcome::kNoAnswer},
        {"a whole answer shown, its first byte judged", kQuorvel, kData1 + kEnd, {".\r\n", "x."}, {kData1, kEnd},
         ".\r\nx.No answer\n", End::kUnacceptableAnswer, Outcome::kNoAnswer},
        {"a line that starts with something else is sent", kQuorvel, kData1 + comment + kEnd, {".", ".", "."},
         {kData1, comment, kEnd}, "...OK\n", End::kReachedEnd, Outcome::kAccepted},
        {"a line that starts with something else ends it unsent, told by its number", kQuorvane,
         kData1 + comment + kEnd, {"."}, {kData1}, ".line 2 is not a record\n", End::kNotARecord,
         Outcome::kFileUnreadable},
        {"a blank line after the records ends it unsent", kQuorvane, kData1 + kData2 + "\r\n" + kEnd, {".", "."},
         {kData1, kData2}, "..line 3 is not a record\n", End::kNotARecord, Outcome::kFileUnreadable},
        {"a continuation piece is sent whatever it starts with", kQuorvane, long_line + kEnd, {".", ".", "."},
         {long_line.substr(0, 255), long_line.substr(255), kEnd}, "...", End::kReachedEnd, Outcome::kAccepted},
        {"the file's end without end record", kQuorvel, kData1 + kData2, {".", "."}, {kData1, kData2}, "..OK\n",
         End::kReachedEnd, Outcome::kAccepted},
        {"a last line without ending", kQuorvane, kData1 + ":00000001FF", {".", "."}, {kData1, ":00000001FF"},
         "..", End::kReachedEnd, Outcome::kAccepted},
        {"empty file", kQuorvel, "", {}, {}, "app.hex: empty, nothing sent\nOK\n", End::kReachedEnd,
         Outcome::kAccepted},
        {"empty file", kQuorvane, "", {}, {}, "app.hex: vazio, nada enviado\n", End::kReachedEnd,
         Outcome::kAccepted},
    };
    bench::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program.name) + ": " + c.name);
        const std::string path = dir.write("app.hex", c.file);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        ScriptedBoard board(c.answers);
        Screen screen;
        const UploadResult result = upload_hex(file, "app.hex", c.program.rules, c.program.words, board, screen);
        std::fclose(file);
        EXPECT_EQ(c.sent, board.received);
        EXPECT_EQ(c.screen, screen.text);
        EXPECT_EQ(c.end, result.end);
        EXPECT_EQ(c.outcome, result.outcome);
    }
}

// A stream that can't be read from: every read fails rather than ending.
TEST(UploadDriver, AFileThatCanNotBeReadEndsWithTheReadErrorAndSendsNothing)
{
    bench::TempDir dir;
    for (const Program* program : {&kQuorvel, &kQuorvane}) {
        SCOPED_TRACE(program->name);
        std::FILE* file = std::fopen(dir.file("out.hex").c_str(), "wb");
        ASSERT_NE(nullptr, file);
        ScriptedBoard board({"."});
        Screen screen;
        const UploadResult result = upload_hex(file, "out.hex", program->rules, program->words, board, screen);
        std::fclose(file);
        EXPECT_TRUE(board.received.empty());
        EXPECT_EQ(program == &kQuorvel ? "File read error\n" : "", screen.text);
        EXPECT_EQ(UploadEnd::kFileReadError, result.end);
        EXPECT_EQ(UploadOutcome::kFileUnreadable, result.outcome);
    }
}

}  // namespace
