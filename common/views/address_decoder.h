#pragma once
// Crash addresses the board prints, decoded from its ELF: each address found
// on a line (after a PC/LR/RA label, in a backtrace, or by the user's
// pattern) that lies in the ELF's code is looked up with the toolchain's
// addr2line, one run for all the new addresses of a piece of the board's
// bytes, and remembered. The decoded lines are shown under the board's.

#include "scripts/text_pattern.h"
#include "views/elf_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs a program to its end: the platform's.
class ToolRunner {
public:
    static constexpr int kMostMilliseconds = 5000;  // then it is ended: the relay waits for it
    virtual ~ToolRunner() = default;
    // Runs `program` with `arguments`, its standard output in `output`.
    // False with `why` when it could not start, ran past kMostMilliseconds
    // or did not end with status 0.
    virtual bool run(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                     std::string& why) = 0;
};

// What the decoder says, in each program's language: each is followed by
// what the text names.
struct DecodeWords {
    const char* unreadable;  // "can't be read: addresses are not decoded"
    const char* not_elf;     // "is not an ELF file: addresses are not decoded"
    const char* no_tool;     // "is for a machine with no known addr2line (give --addr2line): ..."
    const char* tool_failed; // "could not run"
    const char* not_decoded; // ": addresses are not decoded from now on"
    const char* board_runs;  // "the board runs build"
    const char* elf_is;      // ", the ELF"
    const char* is_build;    // "is build"
    const char* mismatch;    // ": its addresses are not this firmware's"
    const char* no_build_id; // "(none)"
};
extern const DecodeWords kEnglishDecodeWords;
extern const DecodeWords kPortugueseDecodeWords;  // Latin-1

struct DecodeSetup {
    std::string elf;        // the ELF's path
    std::string addr2line;  // empty: the ELF's toolchain's
    std::string pattern;    // empty: the labels; else a TextPattern, its first group the address
};

// An address a line names. A return address (LR, RA, a backtrace's) is
// looked up one byte before it: the call, not the line after it.
struct LineAddress {
    uint64_t value;
    bool returns_to;
    // Thumb code's addresses carry bit 0 set (an ARM LR always does): the
    // instruction is at the even address, the call before it.
    uint64_t looked_up(bool thumb = false) const
    {
        const uint64_t at = thumb ? value & ~uint64_t{1} : value;
        return returns_to && at > 0 ? at - 1 : at;
    }
    bool operator==(const LineAddress& other) const
    {
        return value == other.value && returns_to == other.returns_to;
    }
};

// The addresses a line names, in order: the default labels' or those of
// `pattern`'s matches (taken as they are).
std::vector<LineAddress> addresses_on_line(const std::string& line, TextPattern* pattern);

class AddressDecoder {
public:
    // The most looked up at once, and remembered, and shown under one line.
    static constexpr size_t kMostBatch = 64;
    static constexpr size_t kMostRemembered = 4096;
    static constexpr size_t kMostPerLine = 8;
    // What is looked at of a long line.
    static constexpr size_t kMostLine = 512;
    // The longest decoded line.
    static constexpr size_t kMostDecoded = 200;

    // Reads the ELF (a regular file only); what is wrong with it is said
    // once through `say`.
    AddressDecoder(const DecodeSetup& setup, ToolRunner& runner, const char* program, const DecodeWords& words,
                   std::function<void(const std::string&)> say);

    bool active() const { return active_; }
    // What each line shows under it (without line ends), in order; the
    // addresses of all of them looked up in one run.
    std::vector<std::vector<std::string>> decode(const std::vector<std::string>& lines);
    // The most one line's decoded text takes, its line ends included.
    static constexpr size_t kMostUnderLine = kMostPerLine * (kMostDecoded + 2);

private:
    void look_up(const std::vector<uint64_t>& addresses);
    void check_build_id(const std::string& line);
    void stop(const std::string& why);

    DecodeSetup setup_;
    ToolRunner& runner_;
    std::string program_;
    const DecodeWords& words_;
    std::function<void(const std::string&)> say_;
    ElfImage image_;
    std::string tool_;
    std::unique_ptr<TextPattern> pattern_;
    bool active_ = false;
    std::map<uint64_t, std::string> known_;  // "" for an address addr2line did not know
    std::string board_build_id_;
};
