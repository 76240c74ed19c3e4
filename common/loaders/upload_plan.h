#pragma once
// How a HEX file goes to the board's loader, whichever program sends it: the
// file is cut into pieces (a line, or its next `piece_size` bytes when it is
// longer), every byte of the file is sent as it is (a NUL too), and the first
// byte of the board's answer to each piece says whether the upload goes on.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct HexPiece {
    std::string bytes;         // as in the file, its line ending included
    bool starts_line = false;  // the first piece of its line
    bool ends_file = false;    // the file ended inside it (a last line without ending)
    unsigned line = 0;         // the file's line it belongs to, from 1
};

// What each program makes of the answers.
struct UploadRules {
    size_t piece_size;            // quorvel 79, quorvane 255
    bool stops_at_non_record;     // a line that doesn't start with ':' ends the upload unsent
    bool refusal_goes_on;         // "E" lets the next piece go, like "."
    bool other_answer_is_failure; // an answer neither "." nor "E" fails the upload
};

// Only the characters "01" at positions 7 and 8 of a record that starts its
// line mark the end; the rest of a long line may hold them by chance.
bool is_end_of_file_record(const HexPiece& piece);

// The loader's own answers: "." (accepted) and "E" (refused).
bool is_loader_answer(unsigned char first);

class UploadPlan {
public:
    enum class Step { kGoOn, kDone, kFailed };

    UploadPlan(std::FILE* file, const UploadRules& rules);

    // Reads the next piece to send into piece(); false when the upload ends
    // before it (the file's end, a read error, a line that isn't a record).
    bool next_piece();
    const HexPiece& piece() const { return piece_; }

    // What the answer (its first byte) to the piece just sent means.
    Step answered(unsigned char first);

    bool read_failed() const { return read_failed_; }
    // The line that ended the upload unsent for not being a record, 0 when none did.
    unsigned not_a_record_line() const { return not_a_record_line_; }
    // The file held nothing at all, so nothing was sent.
    bool file_was_empty() const { return file_empty_; }

    // Lines answered "E" (each once, in order) and as text: "4, 9".
    const std::vector<unsigned>& refused_lines() const { return refused_; }
    std::string refused_lines_text() const;
    // The closing line about them in the program's words, "" when there are
    // none: "2 lines answered E: 4, 9\n" from "line answered", "lines answered".
    std::string refused_summary(const char* one_line, const char* lines) const;

private:
    bool read_piece();

    std::FILE* file_;
    UploadRules rules_;
    HexPiece piece_;
    unsigned next_line_ = 1;
    bool next_starts_line_ = true;
    bool any_byte_ = false;
    bool read_failed_ = false;
    bool file_empty_ = false;
    unsigned not_a_record_line_ = 0;
    std::vector<unsigned> refused_;
};
