// The README's worked examples of quorvane's upload (kind "quorvane", see
// wire_example.h), played under wine: quorvane.exe uploads the given .hex or
// .ihx file named on its command line, and the simulated board answers.

#include "quorvane_run.h"
#include "wire_dialogue.h"
#include "wire_example.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using bench::Example;
using bench::FileContent;

namespace {

const std::vector<std::string> kKinds = {"upload", "files", "blocks", "quorvane"};

std::vector<Example> quorvane_examples()
{
    std::vector<Example> mine;
    for (const Example& example : bench::examples_in(README_PATH, kKinds)) {
        if (example.kind == "quorvane") {
            mine.push_back(example);
        }
    }
    return mine;
}

bool is_hex_name(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && (name.substr(dot) == ".hex" || name.substr(dot) == ".ihx");
}

class ReadmeExample : public ::testing::TestWithParam<Example> {
protected:
    bench::SimBoard board;
    wine::PortLink com1{1, board.port_path()};
    bench::TempDir dir;
};

TEST_P(ReadmeExample, IsWhatQuorvaneSendsAndAnswers)
{
    const Example& example = GetParam();
    ASSERT_EQ("", example.error);
    std::string upload;
    for (const FileContent& file : example.given) {
        dir.write(file.name, file.bytes);
        if (is_hex_name(file.name)) {
            upload = file.name;
        }
    }
    ASSERT_NE("", upload) << "a quorvane example gives its .hex or .ihx file";
    wine::Quorvane quorvane(dir, {{upload, "--attach"}, false});  // the reset is not in the dialogue
    bench::DialogueTimes times;
    times.first_host_step = wine::kStartTimeout + milliseconds(5000);  // wine starts
    times.quiet = milliseconds(500);  // wine is slower to show a byte sent too many
    play_dialogue(board, example, [&quorvane] { return quorvane.run().err(); }, times);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout));
    quorvane.run().type("\x18");
    EXPECT_TRUE(board.wait_for("\x18", wine::kStepTimeout));
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
}

std::string example_name(const ::testing::TestParamInfo<Example>& info)
{
    return "at_line_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, ::testing::ValuesIn(quorvane_examples()), example_name);

TEST(ReadmeExamples, ShowQuorvanesUpload)
{
    EXPECT_FALSE(quorvane_examples().empty()) << README_PATH;
}

}  // namespace
