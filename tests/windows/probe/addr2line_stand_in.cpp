// Stands in for a Windows addr2line in the wine tests: answers as
// `addr2line -a -f -C -e FILE ADDR...` does, from addr2line.table in the
// current folder, and adds the arguments it got to addr2line.calls, one run
// a line, each argument in brackets.
//
// addr2line.table, one entry a line:
//   0x1c4 FUNCTION FILE:LINE   what the address decodes to
//   warn TEXT                  TEXT on standard error first (as BFD's warnings)
//   exit N                     a message on standard error, then status N
//   hang                       never answers; counts in addr2line.alive while it lives
// An address the table does not have is answered "??" and "??:0".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <windows.h>

namespace {

struct Table {
    std::map<unsigned long long, std::string> answers;  // "FUNCTION\nFILE:LINE"
    std::string warning;
    int exit_status = -1;
    bool hangs = false;
};

Table read_table()
{
    Table table;
    std::ifstream file("addr2line.table");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "warn") {
            std::getline(words >> std::ws, table.warning);
        } else if (first == "exit") {
            words >> table.exit_status;
        } else if (first == "hang") {
            table.hangs = true;
        } else if (!first.empty()) {
            std::string function;
            std::string place;
            words >> function >> place;
            table.answers[std::strtoull(first.c_str(), nullptr, 16)] = function + "\n" + place;
        }
    }
    return table;
}

void record_call(int argc, char* argv[])
{
    std::FILE* calls = std::fopen("addr2line.calls", "ab");
    if (calls == nullptr) {
        return;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(calls, "%s[%s]", i > 1 ? " " : "", argv[i]);
    }
    std::fputs("\n", calls);
    std::fclose(calls);
}

[[noreturn]] void hang()
{
    for (unsigned long count = 1;; ++count) {
        if (std::FILE* alive = std::fopen("addr2line.alive", "wb")) {
            std::fprintf(alive, "%lu\n", count);
            std::fclose(alive);
        }
        Sleep(50);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    record_call(argc, argv);
    const Table table = read_table();
    if (!table.warning.empty()) {
        std::fprintf(stderr, "%s\n", table.warning.c_str());
    }
    if (table.exit_status >= 0) {
        std::fputs("addr2line: stand-in told to fail\n", stderr);
        return table.exit_status;
    }
    if (table.hangs) {
        hang();
    }
    int at = 1;
    const char* elf = nullptr;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        if (std::strcmp(argv[at], "-e") == 0 && at + 1 < argc) {
            elf = argv[++at];
        } else if (std::strcmp(argv[at], "-a") != 0 && std::strcmp(argv[at], "-f") != 0 &&
                   std::strcmp(argv[at], "-C") != 0) {
            std::fprintf(stderr, "addr2line: unrecognized option '%s'\n", argv[at]);
            return 1;
        }
    }
    std::FILE* image = elf != nullptr ? std::fopen(elf, "rb") : nullptr;
    if (image == nullptr) {
        std::fprintf(stderr, "addr2line: '%s': No such file\n", elf != nullptr ? elf : "a.out");
        return 1;
    }
    std::fclose(image);
    for (; at < argc; ++at) {
        const unsigned long long address = std::strtoull(argv[at], nullptr, 16);
        const auto answer = table.answers.find(address);
        std::printf("0x%08llx\n%s\n", address, answer != table.answers.end() ? answer->second.c_str() : "??\n??:0");
    }
    return 0;
}
