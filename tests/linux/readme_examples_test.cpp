// The README's worked byte examples (see wire_example.h), run through
// quorvel. Kinds: "upload" uploads the given .hex/.ihx file and "files"
// plays requests to the file service, both on a session in-process, on a
// clock the test moves (the first of each also to the whole program: the
// upload named on its command line, the requests with no upload); "blocks"
// sends the given image with the block upload. Examples of quorvane are
// played under wine elsewhere.

#include "descriptor_capture.h"
#include "quorvel_session.h"
#include "session_in_process.h"
#include "wire_dialogue.h"
#include "wire_example.h"

#include "settings/extencao.h"
#include "session.h"
#include "upload.h"

#include <climits>
#include <fcntl.h>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

std::string readme_path()
{
    return README_PATH;
}

const std::vector<std::string> kKinds = {"upload", "files", "blocks", "quorvane"};

// quorvel's own examples.
std::vector<Example> readme_examples()
{
    std::vector<Example> mine;
    for (const Example& example : examples_in(readme_path(), kKinds)) {
        if (example.kind != "quorvane") {
            mine.push_back(example);
        }
    }
    return mine;
}

// The examples played to the whole program: all but the file service's
// and the uploads', which need no start-up and are played in-process; the
// first one of each is also played to the whole program.
std::vector<Example> whole_program_examples()
{
    std::vector<Example> chosen;
    std::map<std::string, bool> kind_chosen;
    for (const Example& example : readme_examples()) {
        const bool in_process = example.kind == "files" || example.kind == "upload";
        if (!in_process || !kind_chosen[example.kind]) {
            chosen.push_back(example);
            kind_chosen[example.kind] = true;
        }
    }
    return chosen;
}

std::vector<Example> examples_of_kind(const std::string& kind)
{
    std::vector<Example> chosen;
    for (const Example& example : readme_examples()) {
        if (example.kind == kind) {
            chosen.push_back(example);
        }
    }
    return chosen;
}

std::vector<Example> file_service_examples()
{
    return examples_of_kind("files");
}

std::vector<Example> upload_examples()
{
    return examples_of_kind("upload");
}

// The one .hex or .ihx file an upload example gives; "" when not one.
std::string upload_file_of(const Example& example)
{
    std::vector<std::string> uploads;
    for (const FileContent& file : example.given) {
        if (is_hex_file_name(file.name.c_str())) {
            uploads.push_back(file.name);
        }
    }
    return uploads.size() == 1 ? uploads[0] : "";
}

// Bytes the example says a file holds, as they are there now.
void expect_files_hold(const TempDir& dir, const Example& example)
{
    for (const FileContent& file : example.then) {
        EXPECT_EQ(0, access(dir.file(file.name).c_str(), F_OK)) << file.name << " is not there";
        EXPECT_EQ(shown(file.bytes), shown(dir.read(file.name))) << file.name;
    }
}

class ReadmeExample : public QuorvelSession, public ::testing::WithParamInterface<Example> {
protected:
    void start_host(const Example& example)
    {
        for (const FileContent& file : example.given) {
            dir.write(file.name, file.bytes);
        }
        if (example.kind == "upload") {
            const std::string upload = upload_file_of(example);
            ASSERT_NE("", upload) << "an upload example gives one .hex or .ihx file";
            start({upload});
        } else if (example.kind == "files") {
            start_attached({});
            ASSERT_TRUE(wait_reset_done());
        } else {
            ASSERT_EQ(1u, example.given.size()) << "a blocks example gives its image";
            ASSERT_GE(example.load_address, 0) << "a blocks example gives its load address";
            start_block_upload(dir.file(example.given[0].name), example.load_address);
        }
    }

    // The block upload has no caller in quorvel: it runs here on its own thread.
    void start_block_upload(const std::string& image, long address)
    {
        const int line = open(board.port_path().c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(line, 0);
        block_upload = std::thread([this, image, address, line] {
            DescriptorCapture terminal(STDIN_FILENO, dir.file("terminal"));
            DescriptorCapture errors(STDERR_FILENO, dir.file("errors"));
            SystemClock clock;
            ::Session session(clock);
            session.port() = SerialPort(line);
            envia_arquivo(session, image.c_str(), static_cast<int>(address));
        });
    }

    std::string host_errors() const
    {
        return run ? run->err() : dir.read("errors");
    }

    void TearDown() override
    {
        if (block_upload.joinable()) {
            block_upload.join();
        }
    }

    std::thread block_upload;
};

TEST_P(ReadmeExample, IsWhatQuorvelSendsAndAnswers)
{
    const Example& example = GetParam();
    ASSERT_EQ("", example.error);
    ASSERT_FALSE(example.steps.empty());
    start_host(example);
    if (HasFatalFailure()) {
        return;
    }
    play_dialogue(board, example, [this] { return host_errors(); });
    if (HasFatalFailure()) {
        return;
    }
    if (block_upload.joinable()) {
        block_upload.join();
    }
    expect_files_hold(dir, example);
    if (run) {
        EXPECT_EQ(0, quit());
    }
}

std::string example_name(const ::testing::TestParamInfo<Example>& info)
{
    return info.param.kind + "_at_line_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, ::testing::ValuesIn(whole_program_examples()), example_name);

// Examples against the session in-process: the names the board gives are
// taken from the working directory, here the test's own.
class ReadmeInProcessExample : public in_process::SessionInProcess, public ::testing::WithParamInterface<Example> {
protected:
    // Plays the example to the terminal loop, after `first` has run where
    // the program runs what comes before the loop.
    void play(const std::function<void()>& first = {})
    {
        const Example& example = GetParam();
        ASSERT_EQ("", example.error);
        ASSERT_FALSE(example.steps.empty());
        for (const FileContent& file : example.given) {
            dir.write(file.name, file.bytes);
        }
        start_loop(first);
        DialogueTimes times;
        times.move_clock = [this](int milliseconds) { return clock.advance(milliseconds); };
        play_dialogue(board, example, [this] { return errors.received(); }, times);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(quit());
        expect_files_hold(dir, example);
    }

    in_process::WorkingDirectory here_{dir.path()};
};

class ReadmeFileServiceExample : public ReadmeInProcessExample {};

TEST_P(ReadmeFileServiceExample, IsWhatTheSessionAnswers)
{
    play();
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeFileServiceExample, ::testing::ValuesIn(file_service_examples()),
                         example_name);

// The upload's examples, as the program runs the upload after its start-up,
// then the terminal.
class ReadmeUploadExample : public ReadmeInProcessExample {};

TEST_P(ReadmeUploadExample, IsWhatTheSessionSendsAndAnswers)
{
    const std::string upload = upload_file_of(GetParam());
    ASSERT_NE("", upload) << "an upload example gives one .hex or .ihx file";
    play([this, upload] { envia_hex(*session, upload.c_str()); });
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeUploadExample, ::testing::ValuesIn(upload_examples()), example_name);

// What the README says of Ctrl-S and Ctrl-Q: the console's flow control keeps
// them, so they never reach quorvel nor the board.
class ReadmeKeys : public QuorvelSession {};

TEST_F(ReadmeKeys, CtrlSAndCtrlQStayWithTheConsole)
{
    start_attached({});
    ASSERT_TRUE(wait_reset_done());
    ASSERT_TRUE(run->wait_console_raw(milliseconds(5000)));
    run->type("a\x13" "b\x11" "c");
    EXPECT_TRUE(board.wait_for("abc", milliseconds(3000)));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ("abc", board.received());
    board.send("shown");
    EXPECT_TRUE(run->wait_console("shown", milliseconds(3000))) << "Ctrl-Q let the output go on";
    EXPECT_EQ(0, quit());
}

TEST(ReadmeExamples, CoverEveryProtocol)
{
    std::map<std::string, int> kinds;
    for (const Example& example : readme_examples()) {
        ++kinds[example.kind];
    }
    EXPECT_GE(kinds["upload"], 1) << readme_path();
    EXPECT_GE(kinds["files"], 1) << readme_path();
    EXPECT_GE(kinds["blocks"], 1) << readme_path();
}

// The reader of the examples, on blocks made for it.
TEST(ReadmeExamples, ReadBytesAndRejectWhatTheyCannotRead)
{
    TempDir scratch;
    const std::string text =
        "```wire files\n"
        "given  a.txt holds \"hi\\r\\n\" 00 FF\n"
        "board → host    E0 41 05 \"a.txt\"   A, 5, \"a.txt\" 01\n"
        "(a remark)\n"
        "silence 5 s   and then some\n"
        "host  → board   00 00\n"
        "stderr          \"\\x0A\"\n"
        "then   a.txt holds 68 69\n"
        "then   b.txt is empty   as it should be\n"
        "```\n"
        "```wire files\n"
        "host  → board   00 0\n"
        "```\n"
        "```wire files\n"
        "board sends     00\n"
        "```\n"
        "```wire files\n"
        "silence 5\n"
        "```\n"
        "```wire teleport\n"
        "```\n"
        "```wire files\n"
        "board → host    \"open\n"
        "```\n";
    const std::vector<Example> examples = examples_in(scratch.write("README.md", text), kKinds);
    ASSERT_EQ(6u, examples.size());
    const Example& good = examples[0];
    EXPECT_EQ("", good.error);
    ASSERT_EQ(1u, good.given.size());
    EXPECT_EQ("a.txt", good.given[0].name);
    EXPECT_EQ(std::string("hi\r\n\0\xFF", 6), good.given[0].bytes);
    ASSERT_EQ(4u, good.steps.size());
    EXPECT_EQ("E0 41 05 61 2E 74 78 74", shown(good.steps[0].bytes));
    EXPECT_EQ(3, good.steps[0].line);
    EXPECT_EQ(Step::Kind::kSilence, good.steps[1].kind);
    EXPECT_EQ(5, good.steps[1].seconds);
    EXPECT_EQ("00 00", shown(good.steps[2].bytes));
    EXPECT_EQ(Step::Kind::kStderr, good.steps[3].kind);
    EXPECT_EQ("\n", good.steps[3].bytes);
    ASSERT_EQ(2u, good.then.size());
    EXPECT_EQ("hi", good.then[0].bytes);
    EXPECT_EQ("b.txt", good.then[1].name);
    EXPECT_EQ("", good.then[1].bytes);
    for (size_t i = 1; i < examples.size(); ++i) {
        EXPECT_NE("", examples[i].error) << "block " << i;
    }
}

}  // namespace
