#pragma once
// What the terminal does on the host side besides moving bytes, the same in
// both programs: the keys that act once they have gone to the board, and a
// line that goes away and comes back. How each program waits stays its own.

#include <cstdint>
#include <string>
#include <vector>

constexpr int kCtrlR = 0x12;
constexpr int kCtrlU = 0x15;
constexpr int kCtrlX = 0x18;

enum class KeyAction { kNone, kLeave, kResetBoard, kAskForUpload };

// What `key` does after it has been sent to the board. Ctrl-U asks for a
// file only in a program that `asks_for_uploads`; elsewhere it is a key
// like any other.
KeyAction key_action(int key, bool asks_for_uploads);

// What a program says, in its own language and encoding, each a whole line;
// "%s" stands for the line's name.
struct TerminalWords {
    const char* board_reset;  // after a Ctrl-R pulse
    const char* reset_failed; // instead, when DTR could not be raised on "%s"
    const char* line_gone;    // once, when the line goes away
    const char* line_back;    // when it has been opened again
    const char* waiting;      // once, when it is not there at the start (--wait)
};

// A line that went away (a USB adapter pulled out) is said to be gone once,
// then looked for under its name about twice a second until it opens again,
// and said to be back. Time is passed in.
class LineWatch {
public:
    static constexpr int64_t kLookEveryMilliseconds = 500;

    explicit LineWatch(const TerminalWords& words) : words_(words) {}

    // The line went away at `now`: what to say. The first look is due a
    // moment later, when a pulled adapter has had time to leave for good.
    std::string lost(const std::string& name, int64_t now);

    bool look_due(int64_t now) const { return now >= next_look_; }
    int64_t next_look() const { return next_look_; }

    // A look at `now` found the line open again or not: what to say, "" when
    // it is still away (the next look is then due in kLookEveryMilliseconds).
    std::string looked(const std::string& name, bool found, int64_t now);

private:
    const TerminalWords& words_;
    int64_t next_look_ = 0;
};

// `words` with "%s" replaced by `name`, wherever it stands.
std::string with_name(const char* words, const std::string& name);
// `words` with each "%s" replaced by the next of `values`, in order.
std::string filled(const char* words, const std::vector<std::string>& values);
