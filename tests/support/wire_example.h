#pragma once
// Worked byte examples as README.md writes them, for tests that play them
// against the real programs.
//
// Every fenced block whose info string is "wire <kind>" is one example. Its
// lines, in order:
//
//   given NAME holds BYTES     the host's working directory holds this file first
//   board → host  BYTES        the board sends these bytes
//   host  → board BYTES        the host must send exactly these bytes next
//   stderr BYTES               the host's standard error shows these bytes
//   silence N s                the host's next bytes come about N seconds later
//   then NAME holds BYTES      afterwards the file holds exactly these bytes
//   then NAME is empty         afterwards the file is there and empty
//   load address 0xHHHH        (blocks) where the image is loaded
//   (...)                      a remark for the reader
//
// BYTES are two-digit hex bytes and "quoted text" with C escapes, one space
// apart; two spaces or more end them, and what follows is a remark.

#include <ostream>
#include <string>
#include <vector>

namespace bench {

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

// Every example in the file at `path`; one of a kind not in `kinds` carries an error.
std::vector<Example> examples_in(const std::string& path, const std::vector<std::string>& kinds);

// Bytes as the examples write them: quoted text when they are all text, else hex.
std::string shown(const std::string& bytes);

void PrintTo(const Example& example, std::ostream* out);

}  // namespace bench
