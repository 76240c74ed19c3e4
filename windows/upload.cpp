#include "upload.h"

#include "console_line.h"
#include "console_text.h"
#include "upload_driver.h"

#include <algorithm>
#include <conio.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr size_t kPieceSize = 255;
constexpr DWORD kShowEveryMilliseconds = 20;

// The line is the first byte's to judge: "." asks for the next piece,
// anything else ends the upload, a record that isn't one is never sent.
constexpr UploadRules kHexRules = {kPieceSize, true, false, false};

// Only a board that says nothing is told of, when the upload ends.
const UploadWords kHexWords = {": vazio, nada enviado",
                               "linha respondida",
                               "linhas respondidas",
                               {nullptr, nullptr, "N\xE3o responde...", nullptr}};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using HexFile = std::unique_ptr<FILE, FileCloser>;

// While the upload runs, a read of one byte waits for the board's answer:
// up to 5 s, ended by the answer's first byte whatever the system timer's tick.
class AnswerReads {
public:
    explicit AnswerReads(CommPort& port) : port_(port) { port_.use_answer_reads(); }
    ~AnswerReads() { port_.use_terminal_reads(); }
    AnswerReads(const AnswerReads&) = delete;
    AnswerReads& operator=(const AnswerReads&) = delete;

private:
    CommPort& port_;
};

// The answers on the console. Under Wine each console write is a round trip
// to another process, dearer than a line's whole exchange with the board, so
// answers that come within 20 ms of the last shown are held and go out
// together; a slower board sees each at once. All are out when the upload
// ends or gives up.
class ShownAnswers {
public:
    explicit ShownAnswers(bool on_standard_output) : on_standard_output_(on_standard_output) {}
    ~ShownAnswers() { show_held(); }
    ShownAnswers(const ShownAnswers&) = delete;
    ShownAnswers& operator=(const ShownAnswers&) = delete;

    void add(const std::string& answer)
    {
        held_ += answer;
        if (GetTickCount() - last_shown_ >= kShowEveryMilliseconds) {
            show_held();
        }
    }

    // One console write for the lot; a NUL answer, which would end the
    // text, goes out on its own.
    void show_held()
    {
        if (on_standard_output_) {
            std::fwrite(held_.data(), 1, held_.size(), stdout);
            std::fflush(stdout);
            shown_on_standard_output(held_.data(), held_.size());
            held_.clear();
            return;
        }
        shown_on_console(held_.data(), held_.size());
        size_t start = 0;
        while (start < held_.size()) {
            const size_t nul = std::min(held_.find('\0', start), held_.size());
            _cputs(held_.substr(start, nul - start).c_str());
            if (nul < held_.size()) {
                _putch(0);
            }
            start = nul + 1;
        }
        held_.clear();
        last_shown_ = GetTickCount();
    }

private:
    bool on_standard_output_;
    std::string held_;
    DWORD last_shown_ = GetTickCount() - kShowEveryMilliseconds;
};

// The upload over the COM port, its answers on the console (or standard
// output) and its messages on standard error.
class PortUpload : public UploadLink, public UploadConsole {
public:
    PortUpload(CommPort& port, bool answers_on_standard_output)
        : port_(port), answer_reads_(port), shown_(answers_on_standard_output),
          answers_on_standard_output_(answers_on_standard_output)
    {
    }

    void send(const std::string& piece) override { port_.write(piece.data(), static_cast<DWORD>(piece.size())); }

    // The board has restarted into its loader by now, so only a long silence
    // means it isn't there.
    std::string wait_answer() override
    {
        char answer = 0;
        return port_.read(&answer, 1) == 1 ? std::string(1, answer) : std::string();
    }

    void show_answer(const std::string& answer) override { shown_.add(answer); }

    // Standard error shares the console with the answers shown there: a
    // message ends the line they were on. Answers on standard output keep
    // their line.
    void say(const std::string& line) override
    {
        shown_.show_held();
        print_latin1(stderr, line.c_str());  // "Não" readable on a console
        if (!answers_on_standard_output_) {
            shown_on_console(line.data(), line.size());
        }
    }

private:
    CommPort& port_;
    AnswerReads answer_reads_;
    ShownAnswers shown_;
    bool answers_on_standard_output_;
};

// The upload as both entries run it: the result as envia_hex gives it, and
// `outcome` as upload-only mode tells it.
int send_hex_file(const char* path, CommPort& port, bool answers_on_standard_output, UploadOutcome& outcome)
{
    HexFile file(std::fopen(path, "rb"));
    if (!file) {
        std::perror(path);
        outcome = UploadOutcome::kFileUnreadable;
        return -1;
    }
    PortUpload upload(port, answers_on_standard_output);
    const UploadResult result = upload_hex(file.get(), path, kHexRules, kHexWords, upload, upload);
    outcome = result.outcome;
    return result.end == UploadEnd::kNoAnswer ? -1 : 0;
}

}  // namespace

int envia_hex(const char* path, HANDLE handle)
{
    CommPort port(handle);
    UploadOutcome outcome = UploadOutcome::kAccepted;
    const int result = send_hex_file(path, port, false, outcome);
    port.release();  // the caller's handle stays open
    return result;
}

UploadOutcome upload_hex_file(Session& session, const char* path)
{
    UploadOutcome outcome = UploadOutcome::kAccepted;
    send_hex_file(path, session.port(), session.answers_on_standard_output(), outcome);
    return outcome;
}
