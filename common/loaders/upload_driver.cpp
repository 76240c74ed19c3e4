#include "loaders/upload_driver.h"

namespace {

constexpr size_t kMostSaid = 160;

// Piece by piece until the plan or the board ends it.
UploadEnd send_pieces(UploadPlan& plan, UploadLink& link, UploadConsole& console)
{
    while (plan.next_piece()) {
        link.send(plan.piece().bytes);
        const std::string answer =
            is_end_of_file_record(plan.piece()) ? link.wait_last_answer() : link.wait_answer();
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
              UploadConsole& console)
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
    const UploadEnd end = send_pieces(plan, link, console);
    tell_end(plan, end, path, words, console);
    return {end, outcome_of(end, plan)};
}
