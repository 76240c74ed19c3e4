#include "scripts/text_pattern.h"

#include "views/hex_view.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// Groups nest at most this deep: the parser and the compiler recurse on
// the pattern's nesting, never on the board's bytes.
constexpr int kMostNesting = 100;

using ByteSet = TextPattern::ByteSet;
using Step = TextPattern::Step;

ByteSet empty_set() { return ByteSet(4, 0); }
void add_byte(ByteSet& set, unsigned byte) { set[byte / 64] |= uint64_t{1} << (byte % 64); }
bool has_byte(const ByteSet& set, unsigned byte) { return (set[byte / 64] >> (byte % 64)) & 1; }
void add_range(ByteSet& set, unsigned low, unsigned high)
{
    for (unsigned byte = low; byte <= high; ++byte) {
        add_byte(set, byte);
    }
}
void invert(ByteSet& set)
{
    for (uint64_t& word : set) {
        word = ~word;
    }
}
void add_all(ByteSet& set, const ByteSet& more)
{
    for (size_t i = 0; i < set.size(); ++i) {
        set[i] |= more[i];
    }
}

struct Node {
    enum Kind { kBytes, kSequence, kEither, kRepeat, kGroup, kLineStart, kLineEnd } kind;
    ByteSet bytes;                              // kBytes
    std::vector<std::unique_ptr<Node>> parts;   // kSequence, kEither; kRepeat's and kGroup's one
    int least = 0;
    int most = -1;                              // kRepeat: -1 without end
    bool fewest = false;                        // kRepeat: X*? and the like
    int group = 0;                              // kGroup: counted from 1 by its (
};

std::unique_ptr<Node> node(Node::Kind kind)
{
    auto made = std::make_unique<Node>();
    made->kind = kind;
    return made;
}

class Parser {
public:
    explicit Parser(const std::string& pattern) : text_(pattern) {}

    std::unique_ptr<Node> whole(std::string& why)
    {
        std::unique_ptr<Node> parsed = either(0);
        if (why_.empty() && at_ < text_.size()) {
            fail(text_[at_] == ')' ? "a ) with no ( before it" : "unexpected character");
        }
        why = why_;
        return why_.empty() ? std::move(parsed) : nullptr;
    }

private:
    bool more() const { return at_ < text_.size() && why_.empty(); }
    char peek() const { return text_[at_]; }
    // Positions count from 1: fail() names the character to be read next,
    // fail_back() the one just read.
    void fail(const std::string& why) { fail_at(at_ + 1, why); }
    void fail_back(const std::string& why) { fail_at(at_, why); }
    void fail_at(size_t position, const std::string& why)
    {
        if (why_.empty()) {
            why_ = why + " at " + std::to_string(position);
        }
    }

    std::unique_ptr<Node> either(int depth)
    {
        auto result = node(Node::kEither);
        result->parts.push_back(sequence(depth));
        while (more() && peek() == '|') {
            ++at_;
            result->parts.push_back(sequence(depth));
        }
        return result;
    }

    std::unique_ptr<Node> sequence(int depth)
    {
        auto result = node(Node::kSequence);
        while (more() && peek() != '|' && peek() != ')') {
            std::unique_ptr<Node> part = atom(depth);
            if (!why_.empty()) {
                break;
            }
            result->parts.push_back(repeated(std::move(part)));
        }
        return result;
    }

    std::unique_ptr<Node> repeated(std::unique_ptr<Node> part)
    {
        int least = 0;
        int most = -1;
        if (!more() || !quantifier(least, most)) {
            return part;
        }
        if (part->kind == Node::kLineStart || part->kind == Node::kLineEnd) {
            fail_back("nothing to repeat");
            return part;
        }
        const bool fewest = more() && peek() == '?';
        at_ += fewest ? 1 : 0;
        if (more() && (peek() == '*' || peek() == '+' || peek() == '?' || counted_at(at_))) {
            fail("a repeat of a repeat");
        }
        auto result = node(Node::kRepeat);
        result->least = least;
        result->most = most;
        result->fewest = fewest;
        result->parts.push_back(std::move(part));
        return result;
    }

    bool quantifier(int& least, int& most)
    {
        switch (peek()) {
        case '*': ++at_; least = 0; most = -1; return true;
        case '+': ++at_; least = 1; most = -1; return true;
        case '?': ++at_; least = 0; most = 1; return true;
        case '{': return counted_at(at_) && counted(least, most);
        default: return false;
        }
    }

    // "{n}", "{n,}", "{n,m}" at `from`; any other "{" is a byte.
    bool counted_at(size_t from) const
    {
        if (from >= text_.size() || text_[from] != '{') {
            return false;
        }
        size_t i = from + 1;
        const size_t digits_start = i;
        while (i < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i]))) {
            ++i;
        }
        if (i == digits_start) {
            return false;
        }
        if (i < text_.size() && text_[i] == ',') {
            ++i;
            while (i < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i]))) {
                ++i;
            }
        }
        return i < text_.size() && text_[i] == '}';
    }

    bool counted(int& least, int& most)
    {
        ++at_;  // {
        least = number();
        most = least;
        if (peek() == ',') {
            ++at_;
            most = std::isdigit(static_cast<unsigned char>(peek())) ? number() : -1;
        }
        ++at_;  // }
        if (least > TextPattern::kMostRepeat || most > TextPattern::kMostRepeat) {
            fail_back("a repeat count over " + std::to_string(TextPattern::kMostRepeat));
        } else if (most >= 0 && most < least) {
            fail_back("a repeat {n,m} with m below n");
        }
        return true;
    }

    int number()
    {
        long value = 0;
        while (std::isdigit(static_cast<unsigned char>(peek()))) {
            value = value > 100000 ? value : value * 10 + (peek() - '0');
            ++at_;
        }
        return static_cast<int>(value);
    }

    std::unique_ptr<Node> atom(int depth)
    {
        const char c = text_[at_++];
        switch (c) {
        case '(': return group(depth);
        case '[': return byte_class();
        case '.': {
            auto any = bytes_node(empty_set());
            invert(any->bytes);
            any->bytes[0] &= ~((uint64_t{1} << '\n') | (uint64_t{1} << '\r'));
            return any;
        }
        case '^': return node(Node::kLineStart);
        case '$': return node(Node::kLineEnd);
        case '\\': {
            ByteSet set = empty_set();
            escape(set, false);
            return bytes_node(set);
        }
        case '*':
        case '+':
        case '?': fail_back("nothing to repeat"); return nullptr;
        default:
            if (c == '{' && counted_at(at_ - 1)) {
                fail_back("nothing to repeat");
                return nullptr;
            }
            ByteSet set = empty_set();
            add_byte(set, static_cast<unsigned char>(c));
            return bytes_node(set);
        }
    }

    std::unique_ptr<Node> bytes_node(const ByteSet& set)
    {
        auto result = node(Node::kBytes);
        result->bytes = set;
        return result;
    }

    std::unique_ptr<Node> group(int depth)
    {
        if (depth >= kMostNesting) {
            fail_back("groups nested over " + std::to_string(kMostNesting) + " deep");
            return nullptr;
        }
        const bool captures = !more() || peek() != '?';
        const int number = captures ? ++groups_ : 0;
        if (!captures) {
            if (at_ + 1 < text_.size() && text_[at_ + 1] == ':') {
                at_ += 2;
            } else {
                fail("(? takes only (?: here; look-arounds are not supported");
                return nullptr;
            }
        }
        std::unique_ptr<Node> inside = either(depth + 1);
        if (!why_.empty()) {
            return nullptr;
        }
        if (!more() || peek() != ')') {
            fail("a ( with no ) after it");
            return nullptr;
        }
        ++at_;
        if (!captures) {
            return inside;
        }
        auto result = node(Node::kGroup);
        result->group = number;
        result->parts.push_back(std::move(inside));
        return result;
    }

    std::unique_ptr<Node> byte_class()
    {
        ByteSet set = empty_set();
        const bool none_of = more() && peek() == '^';
        at_ += none_of ? 1 : 0;
        while (more() && peek() != ']') {
            int low = class_member(set);
            if (low >= 0 && at_ + 1 < text_.size() && peek() == '-' && text_[at_ + 1] != ']') {
                ++at_;
                const int high = class_member(set);
                if (high < 0) {
                    fail_back("a range in [] ends in a class");
                } else if (high < low) {
                    fail_back("a range in [] runs backwards");
                } else {
                    add_range(set, static_cast<unsigned>(low), static_cast<unsigned>(high));
                }
            } else if (low >= 0) {
                add_byte(set, static_cast<unsigned>(low));
            }
        }
        if (!more()) {
            fail("a [ with no ] after it");
            return nullptr;
        }
        ++at_;
        if (none_of) {
            invert(set);
        }
        return bytes_node(set);
    }

    // One byte of a class (its value), or a class such as \d added to `set` (-1).
    int class_member(ByteSet& set)
    {
        const char c = text_[at_++];
        if (c != '\\') {
            return static_cast<unsigned char>(c);
        }
        return escape(set, true);
    }

    // After a \: the byte it means (also added to `set`), or -1 for a class
    // added to `set`.
    int escape(ByteSet& set, bool in_class)
    {
        if (at_ >= text_.size()) {
            fail("a \\ ends the pattern");
            return -1;
        }
        const char c = text_[at_++];
        ByteSet named = empty_set();
        switch (c) {
        case 'd':
        case 'w':
        case 's': add_named_class(c, named); break;
        case 'D':
        case 'W':
        case 'S':
            add_named_class(static_cast<char>(std::tolower(c)), named);
            invert(named);
            break;
        default: {
            const int byte = escaped_byte(c, in_class);
            if (byte >= 0) {
                add_byte(set, static_cast<unsigned>(byte));
            }
            return byte;
        }
        }
        add_all(set, named);
        return -1;
    }

    static void add_named_class(char name, ByteSet& set)
    {
        if (name == 's') {
            for (unsigned space : {' ', '\t', '\n', '\r', '\v', '\f'}) {
                add_byte(set, space);
            }
            return;
        }
        add_range(set, '0', '9');
        if (name == 'w') {
            add_range(set, 'a', 'z');
            add_range(set, 'A', 'Z');
            add_byte(set, '_');
        }
    }

    int escaped_byte(char c, bool in_class)
    {
        switch (c) {
        case 'r': return '\r';
        case 'n': return '\n';
        case 't': return '\t';
        case 'f': return '\f';
        case 'v': return '\v';
        case '0':
            if (more() && std::isdigit(static_cast<unsigned char>(peek()))) {
                fail_back("back-references are not supported");
                return -1;
            }
            return 0;
        case 'x': return hex_byte();
        case 'b':
            if (in_class) {
                return '\b';
            }
            fail_back("\\b is not supported");
            return -1;
        default:
            if (std::isalnum(static_cast<unsigned char>(c))) {
                fail_back(std::isdigit(static_cast<unsigned char>(c)) ? "back-references are not supported"
                                                                   : std::string("unknown escape \\") + c);
                return -1;
            }
            return static_cast<unsigned char>(c);
        }
    }

    int hex_byte()
    {
        int value = 0;
        for (int digit = 0; digit < 2; ++digit) {
            const int digit_value = at_ < text_.size() ? hex_digit_value(static_cast<unsigned char>(text_[at_])) : -1;
            if (digit_value < 0) {
                fail("\\x wants two hex digits");
                return -1;
            }
            value = value * 16 + digit_value;
            ++at_;
        }
        return value;
    }

    std::string text_;
    size_t at_ = 0;
    std::string why_;
    int groups_ = 0;
};

// Thompson's construction: each node becomes states whose loose ends are
// patched to what follows.
class Compiler {
public:
    Compiler(std::vector<Step>& steps, std::vector<ByteSet>& sets) : steps_(steps), sets_(sets) {}

    bool too_large() const { return steps_.size() > TextPattern::kMostStates; }

    // Emits `n` so that it goes on to `after`; returns its entry.
    uint32_t emit_before(const Node& n, uint32_t after)
    {
        if (too_large()) {
            return after;
        }
        switch (n.kind) {
        case Node::kBytes: {
            sets_.push_back(n.bytes);
            return add(Step::kBytes, after, 0, static_cast<uint32_t>(sets_.size() - 1));
        }
        case Node::kLineStart: return add(Step::kLineStart, after);
        case Node::kLineEnd: return add(Step::kLineEnd, after);
        case Node::kSequence: {
            uint32_t entry = after;
            for (size_t i = n.parts.size(); i-- > 0;) {
                entry = emit_before(*n.parts[i], entry);
            }
            return entry;
        }
        case Node::kEither: {
            uint32_t entry = emit_before(*n.parts.back(), after);
            for (size_t i = n.parts.size() - 1; i-- > 0;) {
                const uint32_t way = emit_before(*n.parts[i], after);
                entry = add(Step::kSplit, way, entry);
            }
            return entry;
        }
        case Node::kRepeat: return emit_repeat(n, after);
        case Node::kGroup: return emit_group(n, after);
        }
        return after;
    }

private:
    uint32_t add(Step::Op op, uint32_t next, uint32_t other = 0, uint32_t bytes = 0)
    {
        steps_.push_back(Step{op, next, other, bytes});
        return static_cast<uint32_t>(steps_.size() - 1);
    }

    // A split's first way is the one preferred: once more, or with
    // `fewest` what follows.
    uint32_t emit_repeat(const Node& n, uint32_t after)
    {
        const Node& part = *n.parts[0];
        uint32_t entry = after;
        if (n.most < 0) {
            // loop: split(part -> loop, after)
            const uint32_t loop = add(Step::kSplit, 0, 0);
            const uint32_t again = emit_before(part, loop);
            steps_[loop].next = n.fewest ? after : again;
            steps_[loop].other = n.fewest ? again : after;
            entry = loop;
        } else {
            for (int i = n.least; i < n.most && !too_large(); ++i) {
                const uint32_t one = emit_before(part, entry);
                entry = n.fewest ? add(Step::kSplit, after, one) : add(Step::kSplit, one, after);
            }
        }
        for (int i = 0; i < n.least && !too_large(); ++i) {
            entry = emit_before(part, entry);
        }
        return entry;
    }

    // The first group's bounds are kept (slots 1 and 2); the others are
    // groups only.
    uint32_t emit_group(const Node& n, uint32_t after)
    {
        if (n.group != 1) {
            return emit_before(*n.parts[0], after);
        }
        const uint32_t closed = add(Step::kSave, after, 2);
        return add(Step::kSave, emit_before(*n.parts[0], closed), 1);
    }

    std::vector<Step>& steps_;
    std::vector<ByteSet>& sets_;
};

bool line_end(int byte) { return byte == '\r' || byte == '\n'; }

}  // namespace

TextPattern TextPattern::plain(const std::string& text)
{
    TextPattern pattern;
    pattern.text_ = text;
    pattern.fallback_.assign(text.size() + 1, 0);
    for (size_t i = 1, k = 0; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) {
            k = pattern.fallback_[k];
        }
        k += text[i] == text[k] ? 1 : 0;
        pattern.fallback_[i + 1] = k;
    }
    return pattern;
}

bool TextPattern::compile(const std::string& source, TextPattern& into, std::string& why)
{
    Parser parser(source);
    const std::unique_ptr<Node> tree = parser.whole(why);
    if (!tree) {
        return false;
    }
    TextPattern pattern;
    pattern.is_plain_ = false;
    pattern.steps_.push_back(Step{Step::kMatch, 0, 0, 0});
    Compiler compiler(pattern.steps_, pattern.sets_);
    const uint32_t entry = compiler.emit_before(*tree, 0);
    if (compiler.too_large()) {
        why = "the pattern makes over " + std::to_string(kMostStates) + " states";
        return false;
    }
    // The entry last: restart() and the search begin from the final state.
    pattern.steps_.push_back(Step{Step::kJump, entry, 0, 0});
    pattern.mark_.assign(pattern.steps_.size(), 0);
    pattern.queued_.assign(pattern.steps_.size(), 0);
    pattern.restart();
    into = std::move(pattern);
    return true;
}

void TextPattern::restart()
{
    matched_ = 0;
    if (!is_plain_) {
        at_ = set_for({}, true);
    }
}

int32_t TextPattern::set_for(const std::vector<uint32_t>& states, bool line_start)
{
    std::vector<uint32_t> key(1, line_start ? 1 : 0);
    key.insert(key.end(), states.begin(), states.end());
    const auto found = set_index_.find(key);
    if (found != set_index_.end()) {
        return found->second;
    }
    if (sets_met_.size() == kMostSets) {
        // a pattern with more sets than this pays the states' steps again
        sets_met_.clear();
        set_index_.clear();
        table_begun_afresh_ = true;
    }
    sets_met_.push_back(Set{states, line_start, std::vector<int32_t>(256, kUnknown), -1});
    const int32_t index = static_cast<int32_t>(sets_met_.size() - 1);
    set_index_.emplace(std::move(key), index);
    return index;
}

// Where `byte` takes the automaton from the set it is in, worked out from
// the states the first time.
int32_t TextPattern::follow(uint8_t byte)
{
    const size_t from = static_cast<size_t>(at_);
    const int32_t known = sets_met_[from].next[byte];
    if (known != kUnknown) {
        return known;
    }
    current_ = sets_met_[from].states;
    previous_ = sets_met_[from].line_start ? -1 : 0;
    if (matches_before(byte)) {
        sets_met_[from].next[byte] = kMatchBefore;
        return kMatchBefore;
    }
    step_over(byte);
    std::sort(current_.begin(), current_.end());
    table_begun_afresh_ = false;
    const int32_t to = set_for(current_, byte == '\n');
    if (!table_begun_afresh_) {
        sets_met_[from].next[byte] = to;
    }
    return to;
}

bool TextPattern::matched_here()
{
    Set& set = sets_met_[static_cast<size_t>(at_)];
    if (set.matched < 0) {
        current_ = set.states;
        previous_ = set.line_start ? -1 : 0;
        set.matched = matches_before(-1) ? 1 : 0;
    }
    return set.matched == 1;
}

size_t TextPattern::feed(const uint8_t* bytes, size_t count)
{
    if (is_plain_) {
        if (text_.empty()) {
            return 0;
        }
        for (size_t i = 0; i < count; ++i) {
            while (matched_ > 0 && static_cast<char>(bytes[i]) != text_[matched_]) {
                matched_ = fallback_[matched_];
            }
            matched_ += static_cast<char>(bytes[i]) == text_[matched_] ? 1 : 0;
            if (matched_ == text_.size()) {
                matched_ = 0;
                return i + 1;
            }
        }
        return kNotYet;
    }
    for (size_t i = 0; i < count; ++i) {
        const int32_t next = follow(bytes[i]);
        if (next == kMatchBefore) {
            return i;
        }
        at_ = next;
    }
    return matched_here() ? count : kNotYet;
}

// Every state reached from the waiting ones (and from the start, where a
// match may begin) without a byte, `next_byte` deciding a $ (-1: not come
// yet); true when one is the match.
bool TextPattern::matches_before(int next_byte)
{
    fresh_generation();
    closure_.clear();
    add_closure(static_cast<uint32_t>(steps_.size() - 1), next_byte);
    for (const uint32_t state : current_) {
        add_closure(state, next_byte);
    }
    for (const uint32_t state : closure_) {
        if (steps_[state].op == Step::kMatch) {
            return true;
        }
    }
    return false;
}

// A new mark for the states met from here on.
void TextPattern::fresh_generation()
{
    if (++generation_ == 0) {
        mark_.assign(mark_.size(), 0);
        queued_.assign(queued_.size(), 0);
        generation_ = 1;
    }
}

void TextPattern::add_closure(uint32_t from, int next_byte)
{
    stack_.assign(1, from);
    while (!stack_.empty()) {
        const uint32_t state = stack_.back();
        stack_.pop_back();
        if (mark_[state] == generation_) {
            continue;
        }
        mark_[state] = generation_;
        const Step& step = steps_[state];
        switch (step.op) {
        case Step::kBytes:
        case Step::kMatch: closure_.push_back(state); break;
        case Step::kJump:
        case Step::kSave: stack_.push_back(step.next); break;
        case Step::kSplit:
            stack_.push_back(step.other);
            stack_.push_back(step.next);
            break;
        case Step::kLineStart:
            if (previous_ < 0 || previous_ == '\n') {
                stack_.push_back(step.next);
            }
            break;
        case Step::kLineEnd:
            if (line_end(next_byte)) {
                stack_.push_back(step.next);
            }
            break;
        }
    }
}

void TextPattern::step_over(uint8_t byte)
{
    current_.clear();
    for (const uint32_t state : closure_) {
        const Step& step = steps_[state];
        if (step.op == Step::kBytes && has_byte(sets_[step.bytes], byte) && queued_[step.next] != generation_) {
            queued_[step.next] = generation_;  // each state once
            current_.push_back(step.next);
        }
    }
    previous_ = byte;
}
