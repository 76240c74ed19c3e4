// The upload's planning on its own: how a file is cut into pieces, which
// piece ends the upload, what the answers mean, and which lines were
// answered "E", for quorvel's rules and quorvane's.

#include "loaders/upload_plan.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr UploadRules kQuorvel = {
    .piece_size = 79, .stops_at_non_record = false, .refusal_goes_on = true, .other_answer_is_failure = true};
constexpr UploadRules kQuorvane = {
    .piece_size = 255, .stops_at_non_record = true, .refusal_goes_on = false, .other_answer_is_failure = false};

// A file holding `content`, gone when the test ends.
struct MemoryFile {
    explicit MemoryFile(const std::string& content) : file(std::tmpfile())
    {
        std::fwrite(content.data(), 1, content.size(), file);
        std::rewind(file);
    }
    ~MemoryFile() { std::fclose(file); }
    std::FILE* file;
};

// Plays an upload: every piece sent is answered with the next of `answers`
// (the last one repeated). Returns the pieces sent; `last` gets the last step.
std::vector<std::string> play(UploadPlan& plan, const std::string& answers, UploadPlan::Step& last)
{
    std::vector<std::string> sent;
    last = UploadPlan::Step::kDone;
    while (plan.next_piece()) {
        sent.push_back(plan.piece().bytes);
        const char answer = answers[std::min(sent.size(), answers.size()) - 1];
        last = plan.answered(static_cast<unsigned char>(answer));
        if (last != UploadPlan::Step::kGoOn) {
            break;
        }
    }
    return sent;
}

const std::string kRecord = ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n";

}  // namespace

TEST(UploadPlan, OnlyTheCharacters01EndTheUpload)
{
    struct Case {
        const char* record;
        bool ends;
    };
    // 16 x high + low = 817 for each of these, yet only "01" is the end record.
    const Case cases[] = {
        {":00000001FF\n", true}, {":000000/A\n", false}, {":000000.Q\n", false},
        {":000000-a\n", false},  {":000000,q\n", false}, {"x00000001FF\n", false},
        {":0000001\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        MemoryFile file(std::string(c.record) + kRecord);
        UploadPlan plan(file.file, kQuorvel);
        UploadPlan::Step last;
        const std::vector<std::string> sent = play(plan, ".", last);
        EXPECT_EQ(c.ends ? 1u : 2u, sent.size());
        EXPECT_EQ(c.ends ? UploadPlan::Step::kDone : UploadPlan::Step::kGoOn, last);
    }
}

TEST(UploadPlan, PiecesHoldEveryByteOfTheFileNulsIncluded)
{
    const std::string nul_line(":0400000012\0 34\0 56E8\n", 22);
    const std::string long_line = ":" + std::string(299, 'A') + "\n";
    struct Case {
        const char* name;
        UploadRules rules;
        std::string content;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"NULs inside a line", kQuorvel, nul_line + kRecord, {nul_line, kRecord}},
        {"a file that starts with NUL", kQuorvel, std::string("\0\0:00\n", 6), {std::string("\0\0:00\n", 6)}},
        {"300 characters at 79", kQuorvel, long_line,
         {long_line.substr(0, 79), long_line.substr(79, 79), long_line.substr(158, 79), long_line.substr(237)}},
        {"300 characters at 255", kQuorvane, long_line, {long_line.substr(0, 255), long_line.substr(255)}},
        {"a last line without its ending", kQuorvel, kRecord + ":00000001FF", {kRecord, ":00000001FF"}},
        {"quorvane stops at a line that isn't a record", kQuorvane, kRecord + "; note\n" + kRecord, {kRecord}},
        {"quorvel sends it", kQuorvel, kRecord + "; note\n", {kRecord, "; note\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file(c.content);
        UploadPlan plan(file.file, c.rules);
        UploadPlan::Step last;
        EXPECT_EQ(c.pieces, play(plan, ".", last));
        EXPECT_FALSE(plan.file_was_empty());
        EXPECT_FALSE(plan.read_failed());
    }
}

TEST(UploadPlan, AnEmptyFileIsToldApartFromOneThatSendsNothing)
{
    struct Case {
        const char* content;
        UploadRules rules;
        bool empty;
    };
    const Case cases[] = {{"", kQuorvel, true}, {"", kQuorvane, true}, {"; note\n", kQuorvane, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        MemoryFile file(c.content);
        UploadPlan plan(file.file, c.rules);
        EXPECT_FALSE(plan.next_piece());
        EXPECT_EQ(c.empty, plan.file_was_empty());
    }
}

TEST(UploadPlan, WhatAnAnswerMeansToEachProgram)
{
    using Step = UploadPlan::Step;
    struct Case {
        const char* name;
        UploadRules rules;
        std::string answers;
        size_t sent;
        Step last;
        std::string refused;
    };
    const std::string file = kRecord + kRecord + kRecord + ":00000001FF\n" + kRecord;
    const Case cases[] = {
        {"quorvel: dots to the end record", kQuorvel, ".", 4, Step::kDone, ""},
        {"quorvel: E goes on", kQuorvel, ".E.E", 4, Step::kDone, "2, 4"},
        {"quorvel: another answer fails", kQuorvel, "..?", 3, Step::kFailed, ""},
        {"quorvel: even the end record's", kQuorvel, "...!", 4, Step::kFailed, ""},
        {"quorvane: E ends", kQuorvane, ".E", 2, Step::kDone, "2"},
        {"quorvane: another answer ends", kQuorvane, ".?", 2, Step::kDone, ""},
        {"quorvane: the end record ends whatever its answer", kQuorvane, "...E", 4, Step::kDone, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile memory(file);
        UploadPlan plan(memory.file, c.rules);
        Step last;
        EXPECT_EQ(c.sent, play(plan, c.answers, last).size());
        EXPECT_EQ(c.last, last);
        EXPECT_EQ(c.refused, plan.refused_lines_text());
        EXPECT_EQ(c.refused.empty() ? "" : "x E: " + c.refused + "\n",
                  plan.refused_summary("x", "x").substr(c.refused.empty() ? 0 : 2));
    }
}

TEST(UploadPlan, ALongLineAnsweredEInSeveralPiecesCountsOnce)
{
    const std::string long_line = ":" + std::string(199, 'A') + "\n";
    MemoryFile file(kRecord + long_line + kRecord + long_line);
    UploadPlan plan(file.file, kQuorvel);
    UploadPlan::Step last;
    EXPECT_EQ(8u, play(plan, ".EEE.EEE", last).size());
    EXPECT_EQ((std::vector<unsigned>{2, 4}), plan.refused_lines());
    EXPECT_EQ("2, 4", plan.refused_lines_text());
    EXPECT_EQ("2 lines answered E: 2, 4\n", plan.refused_summary("line answered", "lines answered"));
}
