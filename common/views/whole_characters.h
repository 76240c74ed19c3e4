#pragma once
// A console shows a UTF-8 character or an escape sequence right only when
// it gets it whole in one write: Windows' console (and wine's) decodes each
// write on its own, so a character cut between two reads of the line shows
// as U+FFFD and the tail of a cut sequence as text. The tail of a piece that
// begins such a thing and does not end it is held until the rest comes; it
// goes as it is when the rest turns out not to be the rest (an invalid
// byte), when more than kMostHeld bytes would be held, or when the board
// pauses. No byte is changed, dropped or reordered.

#include "views/sink.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where an unfinished UTF-8 character or escape sequence begins at the end
// of `bytes`; `count` when the bytes end whole. A sequence begun more than
// `most` bytes before the end is not waited for.
size_t unfinished_tail(const uint8_t* bytes, size_t count, size_t most);

class WholeCharacters : public Sink {
public:
    // An OSC window title of a long path fits; a board that never ends its
    // sequence costs at most this much held.
    static constexpr size_t kMostHeld = 256;

    explicit WholeCharacters(Sink& next) : next_(next) {}
    void put(const uint8_t* bytes, size_t count) override;
    size_t room() const override;
    void pause() override;
    bool waits_for_pause() const override { return !held_.empty() || next_.waits_for_pause(); }

private:
    void let_go();

    Sink& next_;
    std::string held_;
};
