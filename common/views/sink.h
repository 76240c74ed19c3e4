#pragma once
// Where the board's plain bytes go: the console today; a log, timestamps or
// a hex view are sinks of their own, added to the pipeline beside it.

#include <cstddef>
#include <cstdint>

class Sink {
public:
    static constexpr size_t kNoLimit = static_cast<size_t>(-1);
    virtual ~Sink() = default;
    // Takes `count` bytes: never more than room() said a moment before,
    // except text from before a board's restart, which does not wait, and
    // an escape byte that turned out to be text with the byte after it.
    virtual void put(const uint8_t* bytes, size_t count) = 0;
    // How many bytes put() may be given now. A full sink holds the line
    // unread, so that nothing is dropped on the way.
    virtual size_t room() const { return kNoLimit; }
    // The board has paused: a sink holding a part line back shows it now.
    virtual void pause() {}
    virtual bool waits_for_pause() const { return false; }
};
