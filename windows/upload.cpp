#include "upload.h"

#include "comm.h"

#include <algorithm>
#include <conio.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kLineBufferSize = 256;  // pieces of at most 255 characters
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

// Reads the next piece of the file: a line, or its next 255 characters when
// it is longer. Returns false at the end of the file; `ends_line` tells
// whether the piece holds the line's end.
bool read_piece(FILE* file, char (&piece)[kLineBufferSize], bool& ends_line)
{
    // Zeroed first, so a '\n' found anywhere is the one fgets stopped at.
    std::memset(piece, 0, sizeof piece);
    if (std::fgets(piece, sizeof piece, file) == nullptr) {
        return false;
    }
    ends_line = std::memchr(piece, '\n', sizeof piece) != nullptr;
    return true;
}

// Record type "01" at positions 7 and 8.
bool is_end_of_file_record(const char* line)
{
    return std::strlen(line) >= 9 && line[7] == '0' && line[8] == '1';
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
    char piece[kLineBufferSize];
    bool starts_line = true;
    for (;;) {
        bool ends_line = false;
        if (!read_piece(file.get(), piece, ends_line)) {
            return 0;
        }
        // Only a line's first piece can tell that it isn't a record, or that
        // it is the end-of-file record; the rest of a long line goes like any
        // piece, whatever it holds.
        if (starts_line && piece[0] != ':') {
            return 0;
        }
        write_port(port, piece, static_cast<DWORD>(std::strlen(piece)));
        const int answer = wait_for_answer(port);
        if (answer == kNoAnswer) {
            file.reset();
            shown.show_held();
            std::fputs("N\xE3o responde...\n", stderr);
            return -1;
        }
        shown.add(answer);
        if ((starts_line && is_end_of_file_record(piece)) || answer != '.') {
            return 0;
        }
        starts_line = ends_line;
    }
}
