#pragma once
// What an expect waits for, looked for in the board's bytes as they come:
// a plain text, or a regular expression run as an automaton (a set of
// states stepped once per byte, never a backtracking search), so its time
// is linear in the bytes and its memory fixed by the pattern, whatever the
// board sends. Fed a piece at a time, it never looks at a byte twice. Each
// set of states met is kept with where each byte takes it (a table of at
// most kMostSets sets, begun afresh when full), so a byte usually costs one
// look-up.
//
// The regular expressions (bytes, not characters):
//   x             a byte; \ before any of  ^ $ \ . * + ? ( ) [ ] { } | /  and other punctuation takes it as it is
//   .             any byte but \r and \n
//   [abc] [a-z]   one of; [^...] none of; \d \w \s, \xNN and the escapes below work inside
//   \d \D \w \W \s \S   digit, word byte [A-Za-z0-9_], space [ \t\r\n\v\f], and their opposites
//   \r \n \t \f \v \0 \xNN   those bytes
//   ^  $          the start of what the expect looks at, or of a line (after \n); the end of a line (before \r or \n)
//   XY  X|Y  (X)  (?:X)      one after the other, either, a group
//   X*  X+  X?  X{n}  X{n,}  X{n,m}   repeats (n, m up to 1000); a ? after one takes as few as it can
// An expect is met where the first match ends, so `\d+` is met by one digit
// (and a ? after a repeat changes nothing there). A line's matches are the
// leftmost, and of those the one the pattern prefers: alternatives in order,
// repeats taking as many as they can (with ?, as few).
// Back-references, look-arounds and \b are refused: they are not regular.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TextPattern {
public:
    static constexpr size_t kNotYet = static_cast<size_t>(-1);
    // The most states a pattern may make (each byte costs one step of each).
    static constexpr size_t kMostStates = 10000;
    static constexpr int kMostRepeat = 1000;
    static constexpr size_t kMostSets = 1024;

    // A plain text, matched as it is.
    static TextPattern plain(const std::string& text);
    // A regular expression of the syntax above; false with `why` when it is
    // not one.
    static bool compile(const std::string& pattern, TextPattern& into, std::string& why);

    // Looks at nothing seen yet: the next byte is the first.
    void restart();
    // Looks through `count` more bytes: how many of them were taken when a
    // match ended among them (the match's last byte included), kNotYet when
    // none has.
    size_t feed(const uint8_t* bytes, size_t count);

    // A match on a line: its first byte and the byte past its last, and the
    // same of its first group, kNone where that group took no part.
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct LineMatch {
        size_t start;
        size_t end;
        size_t group_start = kNone;
        size_t group_end = kNone;
        bool operator==(const LineMatch&) const = default;
    };
    // Every match on `line`, left to right, none overlapping; an empty one
    // is taken once and the search goes on a byte after it. `line` is
    // whole: ^ holds at its start and $ at its end. All of them cost a few
    // steps of the states per byte of the line, never a backtracking
    // search, and a line with no match a look-up per byte; the memory is a
    // bit per state and byte. What the expect looked at before is forgotten
    // (restart()).
    std::vector<LineMatch> matches_in_line(const std::string& line);

    struct Step {
        enum Op : uint8_t { kBytes, kSplit, kJump, kLineStart, kLineEnd, kMatch, kSave } op;
        uint32_t next = 0;
        uint32_t other = 0;   // kSplit's second way; kSave's slot
        uint32_t bytes = 0;   // kBytes: its set
    };
    using ByteSet = std::vector<uint64_t>;  // 4 words: 256 bits

private:
    // A set of states waiting for the next byte, and where each byte takes it.
    struct Set {
        std::vector<uint32_t> states;  // sorted
        bool line_start;               // the byte before was \n, or there was none
        std::vector<int32_t> next;     // 256 of: kUnknown, kMatchBefore or a set's index
        int8_t matched = -1;           // a match ends here: -1 not known yet
    };
    static constexpr int32_t kUnknown = -1;
    static constexpr int32_t kMatchBefore = -2;
    int32_t set_for(const std::vector<uint32_t>& states, bool line_start);
    int32_t follow(uint8_t byte);
    bool matched_here();

    void fresh_generation();
    bool matches_before(int next_byte);
    void add_closure(uint32_t from, int next_byte);
    void step_over(uint8_t byte);

    // Plain text: its failure function, the length matched so far.
    std::string text_;
    std::vector<size_t> fallback_;
    size_t matched_ = 0;
    bool is_plain_ = true;

    // Regular expression: its states and byte sets, and where it stands.
    std::vector<Step> steps_;
    std::vector<ByteSet> sets_;
    std::vector<uint32_t> current_;   // states waiting for the next byte
    std::vector<uint32_t> closure_;   // what they reach without a byte
    std::vector<uint32_t> stack_;
    std::vector<uint32_t> mark_;      // closure generation each state was added in
    std::vector<uint32_t> queued_;    // generation each state was last made to wait in
    uint32_t generation_ = 0;
    int previous_ = -1;               // the byte before, -1 at the start
    std::vector<Set> sets_met_;
    std::map<std::vector<uint32_t>, int32_t> set_index_;  // a set's line_start, then its states
    bool table_begun_afresh_ = false;
    int32_t at_ = 0;                  // the set the automaton is in

    // A line's matches: each way through the states still open, with where
    // its match and its first group began and ended (slots 0, 1, 2).
    struct Thread {
        uint32_t state;
        std::array<size_t, 3> slots;
    };
    bool may_match(const std::string& line);
    void find_live_states(const std::string& line);
    bool is_live(size_t at, uint32_t state) const;
    bool leftmost_match(const std::string& line, size_t from, LineMatch& match);
    void add_thread(std::vector<Thread>& into, const Thread& from, size_t at);
    std::vector<Thread> threads_;
    std::vector<Thread> next_threads_;
    std::vector<Thread> thread_stack_;
    // The states that reach each state without a byte, each one's from
    // its offset on; the states that take a byte.
    std::vector<uint32_t> reached_from_;
    std::vector<uint32_t> reached_from_offset_;
    std::vector<uint32_t> byte_states_;
    // For each place on the line, a bit for each state from which a match
    // can still be made with what follows.
    std::vector<uint64_t> live_;
    size_t live_words_ = 0;
    std::vector<uint32_t> live_work_;
};
