#include "loaders/upload_driver.h"

namespace {

constexpr size_t kMostSaid = 160;

// An answer as a message shows it: printable ASCII as it is, the rest as \xNN.
std::string shown_answer(const std::string& answer)
{
    std::string text;
    for (const char c : answer) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

// Piece by piece until the plan or the board ends it.
UploadEnd send_pieces(UploadPlan& plan, UploadLink& link, UploadConsole& console, std::string& answer)
{
    while (plan.next_piece()) {
        link.send(plan.piece().bytes);
        answer = is_end_of_file_record(plan.piece()) ? link.wait_last_answer() : link.wait_answer();
        if (answer.empty()) {
            return UploadEnd::kNoAnswer;
        }
        console.show_answer(answer);
        const unsigned char first = static_cast<unsigned char>(answer[0]);
        const UploadPlan::Step step = plan.answered(first);
        // Where such an answer merely ends the upload, it still isn't the loader's yes.
        if (step == UploadPlan::Step::kFailed || (step == UploadPlan::Step::kDone && !is_loader_answer(first))) {
            return UploadEnd::kUnacceptableAnswer;
        }
        if (step == UploadPlan::Step::kDone) {
            return UploadEnd::kReachedEnd;
        }
    }
    if (plan.not_a_record_line() != 0) {
        return UploadEnd::kNotARecord;
    }
    return plan.read_failed() ? UploadEnd::kFileReadError : UploadEnd::kReachedEnd;
}

UploadOutcome outcome_of(UploadEnd end, const UploadPlan& plan)
{
    switch (end) {
    case UploadEnd::kNoAnswer:
    case UploadEnd::kUnacceptableAnswer:
        return UploadOutcome::kNoAnswer;
    case UploadEnd::kFileReadError:
    case UploadEnd::kNotARecord:
        return UploadOutcome::kFileUnreadable;
    case UploadEnd::kReachedEnd:
        break;
    }
    return plan.refused_lines().empty() ? UploadOutcome::kAccepted : UploadOutcome::kRefusedLines;
}

void tell_end(const UploadPlan& plan, UploadEnd end, const char* path, const UploadWords& words,
              const std::string& last_answer, UploadConsole& console)
{
    if (plan.file_was_empty()) {
        console.say(std::string(path) + words.empty_file + "\n");
    }
    const char* closing = words.closing[static_cast<size_t>(end)];
    if (closing != nullptr) {
        console.say(std::string(closing) + "\n");
    }
    if (end == UploadEnd::kNotARecord && words.not_a_record != nullptr) {
        char line[kMostSaid];
        std::snprintf(line, sizeof line, words.not_a_record, plan.not_a_record_line());
        console.say(std::string(line) + "\n");
    }
    if (end == UploadEnd::kUnacceptableAnswer && words.other_answer != nullptr) {
        char line[kMostSaid];
        std::snprintf(line, sizeof line, words.other_answer, shown_answer(last_answer.substr(0, 1)).c_str());
        console.say(std::string(line) + "\n");
    }
    const std::string refused = plan.refused_summary(words.line_refused, words.lines_refused);
    if (!refused.empty()) {
        console.say(refused);
    }
}

}  // namespace

UploadResult upload_hex(std::FILE* file, const char* path, const UploadRules& rules, const UploadWords& words,
                        UploadLink& link, UploadConsole& console)
{
    UploadPlan plan(file, rules);
    std::string last_answer;
    const UploadEnd end = send_pieces(plan, link, console, last_answer);
    tell_end(plan, end, path, words, last_answer, console);
    return {end, outcome_of(end, plan)};
}
