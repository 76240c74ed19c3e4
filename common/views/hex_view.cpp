#include "views/hex_view.h"

#include <cstdio>

namespace {

constexpr size_t kMiddle = HexView::kBytesPerLine / 2;

char shown_character(uint8_t byte)
{
    return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
}

}  // namespace

void HexView::begin_line(std::string& out)
{
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08llx ", static_cast<unsigned long long>(offset_));
    out += offset;
}

void HexView::end_line(std::string& out)
{
    for (size_t missing = characters_.size(); missing < kBytesPerLine; ++missing) {
        out += missing == kMiddle ? "    " : "   ";
    }
    out += "  |" + characters_ + "|\n";
    characters_.clear();
}

std::string HexView::show(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t at = 0; at < count; ++at) {
        if (characters_.empty()) {
            begin_line(out);
        }
        if (characters_.size() == kMiddle) {
            out += ' ';
        }
        out += ' ';
        out += kDigits[bytes[at] >> 4];
        out += kDigits[bytes[at] & 0x0F];
        characters_ += shown_character(bytes[at]);
        ++offset_;
        if (characters_.size() == kBytesPerLine) {
            end_line(out);
        }
    }
    return out;
}

std::string HexView::finish_line()
{
    std::string out;
    if (!characters_.empty()) {
        end_line(out);
    }
    return out;
}

int hex_digit_value(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = c | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}
