#pragma once
// The HEX upload itself, the same in both programs: the pieces of the file go
// to the board one at a time, each answer is shown and judged, and the upload
// ends with the program's closing words. Each program brings its link to the
// board, where the answers and its messages show, its piece rules and its
// words.

#include "loaders/upload_outcome.h"
#include "loaders/upload_plan.h"

#include <cstddef>
#include <cstdio>
#include <string>

// How long the board is given to answer a piece (or a block) of an upload.
constexpr int kAnswerWaitMilliseconds = 5000;

// The board's end of an upload.
class UploadLink {
public:
    virtual ~UploadLink() = default;
    virtual void send(const std::string& piece) = 0;
    // The board's answer to what was just sent, as much of it as the
    // program's one wait brings; empty when none came in time.
    virtual std::string wait_answer() = 0;
    // The answer to the end-of-file record. A link that can bring more than
    // one byte brings only the first here: what follows is the board's
    // program starting, left for the terminal, to show whole after the
    // closing words.
    virtual std::string wait_last_answer() { return wait_answer(); }
};

// The user's end of an upload.
class UploadConsole {
public:
    virtual ~UploadConsole() = default;
    // An answer, shown as it came.
    virtual void show_answer(const std::string& answer) = 0;
    // One of the program's own lines, its ending included.
    virtual void say(const std::string& line) = 0;
};

// How an upload ended.
enum class UploadEnd {
    kReachedEnd,          // end-of-file record, the file's end, or an answer that ends it
    kFileReadError,       // the file could not be read to its end
    kNoAnswer,            // the board said nothing in time
    kUnacceptableAnswer,  // the last answer was neither "." nor "E"
    kNotARecord,          // a line that is not a record ended it unsent, the rest of the file with it
};
constexpr size_t kUploadEnds = 5;

// What a program says about an upload, in its own language and encoding.
struct UploadWords {
    const char* empty_file;     // after the file's name: ": empty, nothing sent"
    const char* line_refused;   // "line answered" in "1 line answered E: 4"
    const char* lines_refused;  // "lines answered" in "2 lines answered E: 4, 9"
    // The line that closes the upload, by UploadEnd, without its "\n";
    // nullptr where the program says nothing.
    const char* closing[kUploadEnds];
    // With UploadEnd::kNotARecord, "%u" the line: "line %u is not a record".
    const char* not_a_record = nullptr;
    // With UploadEnd::kUnacceptableAnswer, "%s" the answer as text.
    const char* other_answer = nullptr;
};

struct UploadResult {
    UploadEnd end;
    UploadOutcome outcome;
};

// Sends the open HEX `file` (named `path` in messages) with `rules`, and
// tells, in this order, an empty file, the closing line and the lines
// answered "E". The caller opens and closes the file.
UploadResult upload_hex(std::FILE* file, const char* path, const UploadRules& rules, const UploadWords& words,
                        UploadLink& link, UploadConsole& console);
