#include "upload.h"

#include "comm.h"
#include "console_line.h"
#include "console_text.h"
#include "upload_plan.h"

#include <algorithm>
#include <conio.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr size_t kPieceSize = 255;
constexpr int kNoAnswer = -1;
constexpr DWORD kShowEveryMilliseconds = 20;

bool answers_on_standard_output = false;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using HexFile = std::unique_ptr<FILE, FileCloser>;

// While the upload runs, a read of one byte waits for the board's answer:
// up to 5 s, ended by the answer's first byte whatever the system timer's tick.
class AnswerReads {
public:
    explicit AnswerReads(HANDLE port) : port_(port) { use_answer_reads(port_); }
    ~AnswerReads() { use_terminal_reads(port_); }
    AnswerReads(const AnswerReads&) = delete;
    AnswerReads& operator=(const AnswerReads&) = delete;

private:
    HANDLE port_;
};

// The answers on the console. Under Wine each console write is a round trip
// to another process, dearer than a line's whole exchange with the board, so
// answers that come within 20 ms of the last shown are held and go out
// together; a slower board sees each at once. All are out when the upload
// ends or gives up.
class ShownAnswers {
public:
    ShownAnswers() = default;
    ~ShownAnswers() { show_held(); }
    ShownAnswers(const ShownAnswers&) = delete;
    ShownAnswers& operator=(const ShownAnswers&) = delete;

    void add(int answer)
    {
        held_.push_back(static_cast<char>(answer));
        if (GetTickCount() - last_shown_ >= kShowEveryMilliseconds) {
            show_held();
        }
    }

    // One console write for the lot; a NUL answer, which would end the
    // text, goes out on its own.
    void show_held()
    {
        if (answers_on_standard_output) {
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
    std::string held_;
    DWORD last_shown_ = GetTickCount() - kShowEveryMilliseconds;
};

// The board has restarted into its loader by now, so only a long silence
// means it isn't there.
int wait_for_answer(HANDLE port)
{
    unsigned char answer = 0;
    return read_port(port, &answer, 1) == 1 ? answer : kNoAnswer;
}

// The line is the first byte's to judge: "." asks for the next piece,
// anything else ends the upload, a record that isn't one is never sent.
constexpr UploadRules kHexRules = {kPieceSize, true, false, false};

// Standard error shares the console with the answers shown there: a message
// ends the line they were on. Answers on standard output keep their line.
void say_after_answers(const std::string& message)
{
    print_latin1(stderr, message.c_str());  // "Não" readable on a console
    if (!answers_on_standard_output) {
        shown_on_console(message.data(), message.size());
    }
}

void report_refusals(const UploadPlan& plan)
{
    say_after_answers(plan.refused_summary("linha respondida", "linhas respondidas"));
}

void report_empty(const char* path)
{
    const std::string line = std::string(path) + ": vazio, nada enviado\n";
    say_after_answers(line);
}

// `last_answer`: the answer that ended the upload, kNoAnswer when none did.
int send_pieces(UploadPlan& plan, HANDLE port, ShownAnswers& shown, int& last_answer)
{
    last_answer = kNoAnswer;
    while (plan.next_piece()) {
        const std::string& bytes = plan.piece().bytes;
        write_port(port, bytes.data(), static_cast<DWORD>(bytes.size()));
        const int answer = wait_for_answer(port);
        if (answer == kNoAnswer) {
            shown.show_held();
            say_after_answers("N\xE3o responde...\n");
            return -1;
        }
        shown.add(answer);
        if (plan.answered(static_cast<unsigned char>(answer)) != UploadPlan::Step::kGoOn) {
            last_answer = answer;
            return 0;
        }
    }
    return 0;
}

UploadOutcome outcome_of(int result, int last_answer, const UploadPlan& plan)
{
    if (result < 0) {
        return UploadOutcome::kNoAnswer;
    }
    if (plan.read_failed()) {
        return UploadOutcome::kFileUnreadable;
    }
    if (!plan.refused_lines().empty()) {
        return UploadOutcome::kRefusedLines;
    }
    const bool loader_answer = last_answer == kNoAnswer || last_answer == '.';
    return loader_answer ? UploadOutcome::kAccepted : UploadOutcome::kNoAnswer;
}

// The upload as both entries run it: the result as envia_hex gives it, and
// `outcome` as upload-only mode tells it.
int send_hex_file(const char* path, HANDLE port, UploadOutcome& outcome)
{
    HexFile file(std::fopen(path, "rb"));
    if (!file) {
        std::perror(path);
        outcome = UploadOutcome::kFileUnreadable;
        return -1;
    }
    const AnswerReads answer_reads(port);
    ShownAnswers shown;
    UploadPlan plan(file.get(), kHexRules);
    int last_answer = kNoAnswer;
    const int result = send_pieces(plan, port, shown, last_answer);
    file.reset();
    shown.show_held();
    if (plan.file_was_empty()) {
        report_empty(path);
    }
    report_refusals(plan);
    outcome = outcome_of(result, last_answer, plan);
    return result;
}

}  // namespace

void show_answers_on_standard_output() { answers_on_standard_output = true; }

int envia_hex(const char* path, HANDLE port)
{
    UploadOutcome outcome = UploadOutcome::kAccepted;
    return send_hex_file(path, port, outcome);
}

UploadOutcome upload_hex_file(const char* path, HANDLE port)
{
    UploadOutcome outcome = UploadOutcome::kAccepted;
    send_hex_file(path, port, outcome);
    return outcome;
}
