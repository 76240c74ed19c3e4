#include "upload.h"

#include "comm.h"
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

void report_refusals(const UploadPlan& plan)
{
    std::fputs(plan.refused_summary("linha respondida", "linhas respondidas").c_str(), stderr);
}

void report_empty(const char* path)
{
    const std::string line = std::string(path) + ": vazio, nada enviado\n";
    std::fputs(line.c_str(), stderr);
}

int send_pieces(UploadPlan& plan, HANDLE port, ShownAnswers& shown)
{
    while (plan.next_piece()) {
        const std::string& bytes = plan.piece().bytes;
        write_port(port, bytes.data(), static_cast<DWORD>(bytes.size()));
        const int answer = wait_for_answer(port);
        if (answer == kNoAnswer) {
            shown.show_held();
            std::fputs("N\xE3o responde...\n", stderr);
            return -1;
        }
        shown.add(answer);
        if (plan.answered(static_cast<unsigned char>(answer)) != UploadPlan::Step::kGoOn) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

int envia_hex(const char* path, HANDLE port)
{
    HexFile file(std::fopen(path, "rb"));
    if (!file) {
        std::perror(path);
        return -1;
    }
    const AnswerReads answer_reads(port);
    ShownAnswers shown;
    UploadPlan plan(file.get(), kHexRules);
    const int result = send_pieces(plan, port, shown);
    file.reset();
    shown.show_held();
    if (plan.file_was_empty()) {
        report_empty(path);
    }
    report_refusals(plan);
    return result;
}
