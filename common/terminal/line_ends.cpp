#include "terminal/line_ends.h"

#include <cctype>

namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

void put_enter(unsigned flags, uint8_t key, std::string& out)
{
    if ((flags & kEnterSendsCrLf) != 0) {
        out += "\r\n";
    } else if ((flags & kEnterSendsCr) != 0) {
        out += static_cast<char>(kCr);
    } else if ((flags & kEnterSendsLf) != 0) {
        out += static_cast<char>(kLf);
    } else {
        out += static_cast<char>(key);
    }
}

}  // namespace

void LineEndMap::map(const uint8_t* bytes, size_t count, std::string& out)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        const bool skip = skip_lf_ && byte == kLf;
        const bool lone_lf = byte == kLf && !after_cr_;
        skip_lf_ = false;
        after_cr_ = byte == kCr;
        if (skip) {
            continue;
        }
        if ((byte == kCr || byte == kLf) && (flags_ & kEnterFlags) != 0) {
            put_enter(flags_, byte, out);
        } else if (byte == kCr && (flags_ & kShowLoneCrAsCrLf) != 0) {
            out += "\r\n";
            skip_lf_ = true;
        } else if (lone_lf && (flags_ & kShowLoneLfAsCrLf) != 0) {
            out += "\r\n";
        } else {
            out += static_cast<char>(byte);
        }
    }
}

unsigned enter_flag(const std::string& word)
{
    if (word == "cr") {
        return kEnterSendsCr;
    }
    if (word == "lf") {
        return kEnterSendsLf;
    }
    if (word == "crlf") {
        return kEnterSendsCrLf;
    }
    return 0;
}

unsigned board_map_flags(const std::string& list)
{
    unsigned flags = 0;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = list.find(',', start) == std::string::npos ? list.size() : list.find(',', start);
        std::string name = list.substr(start, end - start);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (name == "icrcrnl") {
            flags |= kShowLoneCrAsCrLf;
        } else if (name == "inlcrnl") {
            flags |= kShowLoneLfAsCrLf;
        } else {
            return 0;
        }
        start = end + 1;
    }
    return flags;
}
