// A pattern's matches on a line, with where they and their first group
// are. Two passes over the line:
//   - from its end back, for each place, the states from which a match can
//     still be made with the bytes that follow (find_live_states);
//   - then from its start, the states stepped together over the bytes
//     (Pike's way), each way through them carrying where its match began,
//     kept in the order the pattern prefers them, and only while it can
//     still make a match: so the first way to reach the match is the match,
//     and a search ends at its match's end, never looking ahead of it for a
//     longer one that can't come. No way is followed twice at a byte and no
//     byte is looked at by two searches, so the whole line costs a few
//     steps of each state per byte, whatever the pattern.

#include "scripts/text_pattern.h"

namespace {

bool line_end(int byte) { return byte == '\r' || byte == '\n'; }

bool has_byte(const TextPattern::ByteSet& set, unsigned byte) { return (set[byte / 64] >> (byte % 64)) & 1; }

bool line_start_at(const std::string& line, size_t at) { return at == 0 || line[at - 1] == '\n'; }

bool line_end_at(const std::string& line, size_t at)
{
    return at == line.size() || line_end(static_cast<unsigned char>(line[at]));
}

}  // namespace

std::vector<TextPattern::LineMatch> TextPattern::matches_in_line(const std::string& line)
{
    std::vector<LineMatch> found;
    if (is_plain_) {
        for (size_t at = 0; !text_.empty() && (at = line.find(text_, at)) != std::string::npos; at += text_.size()) {
            found.push_back({at, at + text_.size()});
        }
        return found;
    }
    if (may_match(line)) {
        find_live_states(line);
        LineMatch match{0, 0};
        for (size_t from = 0; from <= line.size() && leftmost_match(line, from, match);
             from = match.end > match.start ? match.end : match.end + 1) {
            found.push_back(match);
        }
    }
    restart();
    return found;
}

// The expect's automaton, a look-up a byte: false when no match is on the
// line. It takes the line's end for a \n, which only finds more.
bool TextPattern::may_match(const std::string& line)
{
    restart();
    if (feed(reinterpret_cast<const uint8_t*>(line.data()), line.size()) != kNotYet) {
        return true;
    }
    const uint8_t end = '\n';
    return feed(&end, 1) != kNotYet;
}

bool TextPattern::is_live(size_t at, uint32_t state) const
{
    return (live_[at * live_words_ + state / 64] >> (state % 64)) & 1;
}

// From the line's end back: at each place, the match, each state whose
// byte is the next one and leads to a live state after it, then every
// state that reaches one of those without a byte (as ^ and $ allow there).
void TextPattern::find_live_states(const std::string& line)
{
    const size_t count = steps_.size();
    if (reached_from_offset_.empty()) {
        std::vector<std::vector<uint32_t>> from(count);
        for (uint32_t state = 0; state < count; ++state) {
            const Step& step = steps_[state];
            if (step.op == Step::kBytes) {
                byte_states_.push_back(state);
            } else if (step.op != Step::kMatch) {
                from[step.next].push_back(state);
            }
            if (step.op == Step::kSplit) {
                from[step.other].push_back(state);
            }
        }
        for (const std::vector<uint32_t>& states : from) {
            reached_from_offset_.push_back(static_cast<uint32_t>(reached_from_.size()));
            reached_from_.insert(reached_from_.end(), states.begin(), states.end());
        }
        reached_from_offset_.push_back(static_cast<uint32_t>(reached_from_.size()));
    }
    live_words_ = (count + 63) / 64;
    live_.assign((line.size() + 1) * live_words_, 0);
    for (size_t at = line.size() + 1; at-- > 0;) {
        uint64_t* row = &live_[at * live_words_];
        const auto make_live = [this, row](uint32_t state) {
            row[state / 64] |= uint64_t{1} << (state % 64);
            live_work_.push_back(state);
        };
        live_work_.clear();
        make_live(0);  // the match
        for (const uint32_t state : byte_states_) {
            const Step& step = steps_[state];
            if (at < line.size() && has_byte(sets_[step.bytes], static_cast<unsigned char>(line[at])) &&
                is_live(at + 1, step.next)) {
                make_live(state);
            }
        }
        while (!live_work_.empty()) {
            const uint32_t state = live_work_.back();
            live_work_.pop_back();
            for (uint32_t i = reached_from_offset_[state]; i < reached_from_offset_[state + 1]; ++i) {
                const uint32_t before = reached_from_[i];
                const Step::Op op = steps_[before].op;
                const bool allowed = (op != Step::kLineStart || line_start_at(line, at)) &&
                                     (op != Step::kLineEnd || line_end_at(line, at));
                if (allowed && !is_live(at, before)) {
                    make_live(before);
                }
            }
        }
    }
}

// The match that starts leftmost at `from` or after, and of those the one
// the pattern prefers. A new way begins at each byte until a match is met;
// the ways the pattern prefers less than the one met end there, the others
// go on, each sure to make a match of its own, which then replaces it.
bool TextPattern::leftmost_match(const std::string& line, size_t from, LineMatch& match)
{
    const uint32_t start = static_cast<uint32_t>(steps_.size() - 1);
    size_t at = from;
    while (at <= line.size() && !is_live(at, start)) {
        ++at;
    }
    if (at > line.size()) {
        return false;
    }
    bool matched = false;
    threads_.clear();
    fresh_generation();
    for (;; ++at) {
        if (!matched && at <= line.size()) {
            add_thread(threads_, Thread{start, {at, kNone, kNone}}, at);
        }
        if (threads_.empty()) {
            break;
        }
        fresh_generation();
        next_threads_.clear();
        for (const Thread& thread : threads_) {
            const Step& step = steps_[thread.state];
            if (step.op == Step::kMatch) {
                match = {thread.slots[0], at, thread.slots[1], thread.slots[2]};
                matched = true;
                break;
            }
            if (has_byte(sets_[step.bytes], static_cast<unsigned char>(line[at]))) {
                add_thread(next_threads_, Thread{step.next, thread.slots}, at + 1);
            }
        }
        threads_.swap(next_threads_);
    }
    return matched;
}

// `from` and every live state it reaches without a byte at `at`, in the
// order the pattern prefers them; a state already met at `at` is met by a
// way preferred more, and is not followed again.
void TextPattern::add_thread(std::vector<Thread>& into, const Thread& from, size_t at)
{
    thread_stack_.assign(1, from);
    while (!thread_stack_.empty()) {
        Thread thread = thread_stack_.back();
        thread_stack_.pop_back();
        if (mark_[thread.state] == generation_ || !is_live(at, thread.state)) {
            continue;
        }
        mark_[thread.state] = generation_;
        const Step& step = steps_[thread.state];
        switch (step.op) {
        case Step::kBytes:
        case Step::kMatch: into.push_back(thread); break;
        case Step::kSave: thread.slots[step.other] = at; [[fallthrough]];
        case Step::kJump:
        case Step::kLineStart:  // live: where it holds
        case Step::kLineEnd:
            thread.state = step.next;
            thread_stack_.push_back(thread);
            break;
        case Step::kSplit:
            thread_stack_.push_back({step.other, thread.slots});
            thread_stack_.push_back({step.next, thread.slots});
            break;
        }
    }
}
