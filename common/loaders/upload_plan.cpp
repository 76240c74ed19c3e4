#include "loaders/upload_plan.h"

namespace {

constexpr char kAccepted = '.';
constexpr char kRefused = 'E';
constexpr size_t kRecordTypeAt = 7;

}  // namespace

bool is_end_of_file_record(const HexPiece& piece)
{
    const std::string& text = piece.bytes;
    return piece.starts_line && text.size() >= kRecordTypeAt + 2 && text[0] == ':' && text[kRecordTypeAt] == '0' &&
           text[kRecordTypeAt + 1] == '1';
}

bool is_loader_answer(unsigned char first)
{
    return first == kAccepted || first == kRefused;
}

UploadPlan::UploadPlan(std::FILE* file, const UploadRules& rules) : file_(file), rules_(rules) {}

// As fgets cuts them, but byte by byte, so a NUL is a byte like any other.
bool UploadPlan::read_piece()
{
    piece_.bytes.clear();
    piece_.starts_line = next_starts_line_;
    piece_.ends_file = false;
    piece_.line = next_line_;
    while (piece_.bytes.size() < rules_.piece_size) {
        const int byte = std::fgetc(file_);
        if (byte == EOF) {
            piece_.ends_file = true;
            break;
        }
        piece_.bytes.push_back(static_cast<char>(byte));
        if (byte == '\n') {
            break;
        }
    }
    const bool ended_line = !piece_.bytes.empty() && piece_.bytes.back() == '\n';
    next_starts_line_ = ended_line;
    next_line_ += ended_line ? 1 : 0;
    any_byte_ = any_byte_ || !piece_.bytes.empty();
    if (std::ferror(file_)) {
        read_failed_ = true;
        return false;
    }
    file_empty_ = !any_byte_;
    return !piece_.bytes.empty();
}

bool UploadPlan::next_piece()
{
    if (!read_piece()) {
        return false;
    }
    if (rules_.stops_at_non_record && piece_.starts_line && piece_.bytes[0] != ':') {
        not_a_record_line_ = piece_.line;
        return false;
    }
    return true;
}

UploadPlan::Step UploadPlan::answered(unsigned char first)
{
    const bool refused = first == kRefused;
    if (refused && (refused_.empty() || refused_.back() != piece_.line)) {
        refused_.push_back(piece_.line);
    }
    if (!is_loader_answer(first)) {
        return rules_.other_answer_is_failure ? Step::kFailed : Step::kDone;
    }
    if (is_end_of_file_record(piece_) || piece_.ends_file) {
        return Step::kDone;
    }
    return refused && !rules_.refusal_goes_on ? Step::kDone : Step::kGoOn;
}

std::string UploadPlan::refused_lines_text() const
{
    std::string text;
    for (unsigned line : refused_) {
        text += (text.empty() ? "" : ", ") + std::to_string(line);
    }
    return text;
}

std::string UploadPlan::refused_summary(const char* one_line, const char* lines) const
{
    if (refused_.empty()) {
        return "";
    }
    return std::to_string(refused_.size()) + " " + (refused_.size() == 1 ? one_line : lines) + " E: " +
           refused_lines_text() + "\n";
}
