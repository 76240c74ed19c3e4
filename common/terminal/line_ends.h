#pragma once
// Line-end maps: what Enter sends to the board, and how the board's lone CR
// and lone LF are shown. One map function for both ways, driven by named
// flags; the log keeps the board's bytes as they came.

#include <cstddef>
#include <cstdint>
#include <string>

enum LineEndFlag : unsigned {
    kEnterSendsCr = 1u << 0,    // Enter (CR or LF from the keyboard) goes out as CR
    kEnterSendsLf = 1u << 1,    // ... as LF
    kEnterSendsCrLf = 1u << 2,  // ... as CR LF
    kShowLoneCrAsCrLf = 1u << 3,  // a CR from the board not followed by LF shows as CR LF
    kShowLoneLfAsCrLf = 1u << 4,  // a LF from the board not after a CR shows as CR LF
};
constexpr unsigned kEnterFlags = kEnterSendsCr | kEnterSendsLf | kEnterSendsCrLf;
constexpr unsigned kBoardFlags = kShowLoneCrAsCrLf | kShowLoneLfAsCrLf;

// The map of one direction; it remembers the last byte, since whether a CR
// or LF is lone depends on its neighbour.
class LineEndMap {
public:
    explicit LineEndMap(unsigned flags = 0) : flags_(flags) {}
    unsigned flags() const { return flags_; }
    // `bytes` as they are to go on, appended to `out`.
    void map(const uint8_t* bytes, size_t count, std::string& out);
    // The most one byte can become.
    static constexpr size_t kGrowth = 2;

private:
    unsigned flags_;
    bool skip_lf_ = false;   // a CR was shown as CR LF: its LF is already out
    bool after_cr_ = false;  // the last byte was a CR
};

// "cr", "lf", "crlf" for --enter: the flag, 0 for a word that is none.
unsigned enter_flag(const std::string& word);
// "inlcrnl,icrcrnl" for --map (any case): the flags, or 0 when a name is unknown.
unsigned board_map_flags(const std::string& list);
