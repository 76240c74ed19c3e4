// The README's worked byte examples, run through the real quorvel.
//
// Every fenced block of README.md whose info string is "wire <kind>" is one
// example. Its lines, in order:
//
//   given NAME holds BYTES     the host's working directory holds this file first
//   board → host  BYTES        the board sends these bytes
//   host  → board BYTES        the host must send exactly these bytes next
//   stderr BYTES               the host's standard error shows these bytes
//   silence N s                the host's next bytes come about N seconds later
//   then NAME holds BYTES      afterwards the file holds exactly these bytes
//   load address 0xHHHH        (blocks) where the image is loaded
//   (...)                      a remark for the reader
//
// BYTES are two-digit hex bytes and "quoted text" with C escapes, one space
// apart; two spaces or more end them, and what follows is a remark.
//
// Kinds: "upload" runs quorvel with the given .hex/.ihx file named on its
// command line; "files" runs quorvel with no upload and plays requests to its
// file service; "blocks" sends the given image with the block upload.

#include "quorvel_session.h"

#include "serial.h"
#include "upload.h"

#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

constexpr milliseconds kHostStepWait(15000);  // long enough for a request that times out
constexpr milliseconds kQuiet(150);           // anything sent beyond a step shows within this

struct FileContent {
    std::string name;
    std::string bytes;
};

struct Step {
    enum class Kind { kBoardSends, kHostSends, kStderr, kSilence };
    Kind kind;
    std::string bytes;
    int line;
    int seconds = 0;  // kSilence
};

struct Example {
    std::string kind;
    int line = 0;  // of the opening fence
    std::vector<FileContent> given;
    std::vector<FileContent> then;
    std::vector<Step> steps;
    long load_address = -1;
    std::string error;  // why the block could not be read; empty when it could
};

void PrintTo(const Example& example, std::ostream* out)
{
    *out << "README.md line " << example.line << " (" << example.kind << ")";
}

bool is_text(const std::string& bytes)
{
    for (unsigned char byte : bytes) {
        if ((byte < 0x20 || byte >= 0x7F) && byte != '\r' && byte != '\n' && byte != '\t') {
            return false;
        }
    }
    return !bytes.empty();
}

// Bytes as the examples write them: quoted text when they are all text, else hex.
std::string shown(const std::string& bytes)
{
    if (is_text(bytes)) {
        std::string quoted = "\"";
        for (char c : bytes) {
            switch (c) {
            case '\r': quoted += "\\r"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            default: quoted += c; break;
            }
        }
        return quoted + "\"";
    }
    std::string hex;
    char one[4];
    for (unsigned char byte : bytes) {
        std::snprintf(one, sizeof one, "%02X ", byte);
        hex += one;
    }
    return hex.empty() ? "(nothing)" : hex.substr(0, hex.size() - 1);
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes the leading words `words` off `line`, each followed by blanks.
bool take_words(const std::string& line, const std::vector<std::string>& words, std::string& rest)
{
    size_t at = 0;
    for (const std::string& word : words) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos || line.compare(at, word.size(), word) != 0) {
            return false;
        }
        at += word.size();
        if (at < line.size() && line[at] != ' ') {
            return false;
        }
    }
    rest = trim(line.substr(at));
    return true;
}

int hex_digit(char c)
{
    if (std::isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// One "quoted" token from `at` (on the opening quote); leaves `at` after it.
std::string quoted(const std::string& field, size_t& at)
{
    std::string bytes;
    for (++at; at < field.size() && field[at] != '"'; ++at) {
        if (field[at] != '\\') {
            bytes += field[at];
            continue;
        }
        if (++at == field.size()) {
            throw std::runtime_error("a \\ ends the text");
        }
        switch (field[at]) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'x': {
            const int high = at + 2 < field.size() ? hex_digit(field[at + 1]) : -1;
            const int low = high >= 0 ? hex_digit(field[at + 2]) : -1;
            if (low < 0) {
                throw std::runtime_error("\\x needs two hex digits");
            }
            bytes += static_cast<char>(high * 16 + low);
            at += 2;
            break;
        }
        default:
            throw std::runtime_error(std::string("unknown escape \\") + field[at]);
        }
    }
    if (at == field.size()) {
        throw std::runtime_error("text without its closing quote");
    }
    ++at;
    return bytes;
}

// BYTES at the start of `field`; two blanks or the end of the line end them.
std::string parse_bytes(const std::string& field)
{
    std::string bytes;
    size_t at = 0;
    while (at < field.size()) {
        if (field[at] == '"') {
            bytes += quoted(field, at);
        } else {
            const size_t end = std::min(field.find(' ', at), field.size());
            const std::string token = field.substr(at, end - at);
            if (token.size() != 2 || hex_digit(token[0]) < 0 || hex_digit(token[1]) < 0) {
                throw std::runtime_error("\"" + token + "\" is neither a hex byte nor quoted text");
            }
            bytes += static_cast<char>(hex_digit(token[0]) * 16 + hex_digit(token[1]));
            at = end;
        }
        if (at >= field.size() || field.compare(at, 2, "  ") == 0) {
            break;
        }
        if (field[at] != ' ') {
            throw std::runtime_error("bytes must be one space apart");
        }
        ++at;
    }
    if (bytes.empty()) {
        throw std::runtime_error("no bytes");
    }
    return bytes;
}

FileContent parse_file(const std::string& rest)
{
    std::string bytes;
    const size_t name_end = rest.find(' ');
    if (name_end == std::string::npos || !take_words(rest.substr(name_end), {"holds"}, bytes)) {
        throw std::runtime_error("expected: NAME holds BYTES");
    }
    return {rest.substr(0, name_end), parse_bytes(bytes)};
}

void parse_line(const std::string& line, int number, Example& example)
{
    std::string rest;
    if (line.empty() || line[0] == '(') {
        return;
    }
    if (take_words(line, {"board", "→", "host"}, rest)) {
        example.steps.push_back({Step::Kind::kBoardSends, parse_bytes(rest), number});
    } else if (take_words(line, {"host", "→", "board"}, rest)) {
        example.steps.push_back({Step::Kind::kHostSends, parse_bytes(rest), number});
    } else if (take_words(line, {"stderr"}, rest)) {
        example.steps.push_back({Step::Kind::kStderr, parse_bytes(rest), number});
    } else if (take_words(line, {"silence"}, rest)) {
        rest = rest.substr(0, rest.find("  "));  // a remark may follow
        size_t digits = 0;
        const int seconds = std::stoi(rest, &digits);
        if (seconds < 1 || trim(rest.substr(digits)) != "s") {
            throw std::runtime_error("expected: silence N s");
        }
        example.steps.push_back({Step::Kind::kSilence, "", number, seconds});
    } else if (take_words(line, {"given"}, rest)) {
        example.given.push_back(parse_file(rest));
    } else if (take_words(line, {"then"}, rest)) {
        example.then.push_back(parse_file(rest));
    } else if (take_words(line, {"load", "address"}, rest) && rest.rfind("0x", 0) == 0) {
        example.load_address = std::stol(rest.substr(2, 4), nullptr, 16);
    } else {
        throw std::runtime_error("a line of no known form");
    }
}

std::vector<Example> examples_in(const std::string& path)
{
    std::ifstream file(path);
    std::vector<Example> examples;
    std::string line;
    int number = 0;
    bool inside = false;
    while (std::getline(file, line)) {
        ++number;
        std::string kind;
        if (!inside && take_words(line, {"```wire"}, kind)) {
            inside = true;
            examples.push_back(Example{});
            examples.back().kind = kind;
            examples.back().line = number;
            if (kind != "upload" && kind != "files" && kind != "blocks") {
                examples.back().error = "unknown kind \"" + kind + "\"";
            }
        } else if (inside && trim(line) == "```") {
            inside = false;
        } else if (inside && examples.back().error.empty()) {
            try {
                parse_line(trim(line), number, examples.back());
            } catch (const std::exception& problem) {
                examples.back().error = "line " + std::to_string(number) + ": " + problem.what();
            }
        }
    }
    return examples;
}

std::string readme_path()
{
    return README_PATH;
}

std::vector<Example> readme_examples()
{
    return examples_in(readme_path());
}

bool is_hex_name(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && (name.substr(dot) == ".hex" || name.substr(dot) == ".ihx");
}

// Points a descriptor at a file for the length of a call.
class Capture {
public:
    Capture(int fd, const std::string& path) : fd_(fd), saved_(dup(fd))
    {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd_);
        close(file);
    }
    ~Capture()
    {
        dup2(saved_, fd_);
        close(saved_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

private:
    int fd_;
    int saved_;
};

class ReadmeExample : public QuorvelSession, public ::testing::WithParamInterface<Example> {
protected:
    void start_host(const Example& example)
    {
        for (const FileContent& file : example.given) {
            dir.write(file.name, file.bytes);
        }
        if (example.kind == "upload") {
            std::vector<std::string> uploads;
            for (const FileContent& file : example.given) {
                if (is_hex_name(file.name)) {
                    uploads.push_back(file.name);
                }
            }
            ASSERT_EQ(1u, uploads.size()) << "an upload example gives one .hex or .ihx file";
            start({uploads[0]});
        } else if (example.kind == "files") {
            start({});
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
        sd = open(board.port_path().c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(sd, 0);
        block_upload = std::thread([this, image, address] {
            Capture terminal(STDIN_FILENO, dir.file("terminal"));
            Capture errors(STDERR_FILENO, dir.file("errors"));
            envia_arquivo(image.c_str(), static_cast<int>(address));
        });
    }

    std::string host_errors() const
    {
        return run ? run->err() : dir.read("errors");
    }

    bool wait_host_errors(const std::string& needle)
    {
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
        while (host_errors().find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    void TearDown() override
    {
        if (block_upload.joinable()) {
            block_upload.join();
            close(sd);
            sd = -1;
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
    size_t seen = 0;
    // A silence: the host's next bytes must come neither early nor very late.
    int silence_seconds = 0;
    auto silence_from = std::chrono::steady_clock::now();
    for (const Step& step : example.steps) {
        SCOPED_TRACE("README.md line " + std::to_string(step.line));
        switch (step.kind) {
        case Step::Kind::kBoardSends:
            board.send(step.bytes);
            break;
        case Step::Kind::kHostSends: {
            board.wait_for_count(seen + step.bytes.size(), kHostStepWait);
            if (silence_seconds > 0) {
                const long waited_ms = static_cast<long>(
                    std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - silence_from).count());
                EXPECT_GE(waited_ms, silence_seconds * 1000L - 1000) << "the host answered early";
                EXPECT_LE(waited_ms, silence_seconds * 1000L + 3000) << "the host answered late";
                silence_seconds = 0;
            }
            std::this_thread::sleep_for(kQuiet);
            const std::string sent = board.received().substr(seen);
            ASSERT_EQ(shown(step.bytes), shown(sent));
            seen += sent.size();
            break;
        }
        case Step::Kind::kStderr:
            EXPECT_TRUE(wait_host_errors(step.bytes))
                << "standard error lacks " << shown(step.bytes) << "; it holds " << shown(host_errors());
            break;
        case Step::Kind::kSilence:
            silence_seconds = step.seconds;
            silence_from = std::chrono::steady_clock::now();
            break;
        }
    }
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ("(nothing)", shown(board.received().substr(seen))) << "the host sent more than the example shows";
    if (block_upload.joinable()) {
        block_upload.join();
    }
    for (const FileContent& file : example.then) {
        EXPECT_EQ(shown(file.bytes), shown(dir.read(file.name))) << file.name;
    }
    if (run) {
        EXPECT_EQ(0, quit());
    }
}

std::string example_name(const ::testing::TestParamInfo<Example>& info)
{
    return info.param.kind + "_at_line_" + std::to_string(info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, ::testing::ValuesIn(readme_examples()), example_name);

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
    const std::vector<Example> examples = examples_in(scratch.write("README.md", text));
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
    ASSERT_EQ(1u, good.then.size());
    EXPECT_EQ("hi", good.then[0].bytes);
    for (size_t i = 1; i < examples.size(); ++i) {
        EXPECT_NE("", examples[i].error) << "block " << i;
    }
}

}  // namespace
