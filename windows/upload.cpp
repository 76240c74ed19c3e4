#include "upload.h"

#include "comm.h"

#include <conio.h>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kLineBufferSize = 256;
constexpr int kAnswerPolls = 5000;
constexpr DWORD kPollMilliseconds = 1;
constexpr int kNoAnswer = -1;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using HexFile = std::unique_ptr<FILE, FileCloser>;

// The board has restarted into its loader by now, so only a long silence
// means it isn't there. The counter is tested before it is decremented:
// 5001 reads in all.
int wait_for_answer(HANDLE port)
{
    int polls = kAnswerPolls;
    for (;;) {
        Sleep(kPollMilliseconds);
        unsigned char answer = 0;
        if (read_port(port, &answer, 1) == 1) {
            return answer;
        }
        if (polls-- == 0) {
            return kNoAnswer;
        }
    }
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
    char line[kLineBufferSize];
    for (;;) {
        if (std::fgets(line, sizeof line, file.get()) == nullptr || line[0] != ':') {
            return 0;
        }
        write_port(port, line, static_cast<DWORD>(std::strlen(line)));
        const int answer = wait_for_answer(port);
        if (answer == kNoAnswer) {
            file.reset();
            std::fputs("N\xE3o responde...\n", stderr);
            return -1;
        }
        _putch(answer);
        if (is_end_of_file_record(line) || answer != '.') {
            return 0;
        }
    }
}
