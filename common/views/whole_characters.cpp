#include "views/whole_characters.h"

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;
constexpr size_t kLongestCharacter = 4;

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// How many bytes a UTF-8 character that begins with `lead` has; 0 when it
// can't begin one (a continuation, or a byte no character begins with).
size_t character_length(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// A character begun in the last few bytes and not yet ended.
bool character_unfinished(const uint8_t* bytes, size_t count, size_t& start)
{
    for (size_t back = 1; back <= kLongestCharacter && back <= count; ++back) {
        const uint8_t byte = bytes[count - back];
        if (is_continuation(byte)) {
            continue;
        }
        start = count - back;
        return back < character_length(byte);
    }
    return false;
}

enum class Sequence { whole, unfinished };

// Control strings (OSC, DCS, APC, PM, SOS) run to BEL or ESC backslash.
bool is_string_introducer(uint8_t byte) { return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X'; }

Sequence string_after(const uint8_t* at, const uint8_t* end)
{
    for (; at < end; ++at) {
        if (*at == kBell || (*at == kEscape && at + 1 < end && at[1] == '\\')) {
            return Sequence::whole;
        }
    }
    return Sequence::unfinished;
}

// CSI: parameters 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E;
// any other byte breaks it, and it is not waited for.
Sequence csi_after(const uint8_t* at, const uint8_t* end)
{
    for (; at < end; ++at) {
        if (*at >= 0x40 && *at <= 0x7E) {
            return Sequence::whole;
        }
        if (*at < 0x20 || *at > 0x3F) {
            return Sequence::whole;
        }
    }
    return Sequence::unfinished;
}

// ESC, intermediates 0x20-0x2F (as in ESC ( B), and one final byte.
Sequence short_after(const uint8_t* at, const uint8_t* end)
{
    while (at < end && *at >= 0x20 && *at <= 0x2F) {
        ++at;
    }
    return at == end ? Sequence::unfinished : Sequence::whole;
}

Sequence sequence_from(const uint8_t* escape, const uint8_t* end)
{
    const uint8_t* after = escape + 1;
    if (after == end) {
        return Sequence::unfinished;
    }
    if (*after == '[') {
        return csi_after(after + 1, end);
    }
    if (is_string_introducer(*after)) {
        return string_after(after + 1, end);
    }
    return short_after(after, end);
}

}  // namespace

size_t unfinished_tail(const uint8_t* bytes, size_t count, size_t most)
{
    // The earliest sequence still open wins: an OSC cut inside its closing
    // ESC backslash is held from its own ESC, not from the closing one.
    const size_t window = count < most ? count : most;
    for (size_t at = count - window; at < count; ++at) {
        if (bytes[at] == kEscape && sequence_from(bytes + at, bytes + count) == Sequence::unfinished) {
            return at;
        }
    }
    size_t start = count;
    return character_unfinished(bytes, count, start) ? start : count;
}

void WholeCharacters::put(const uint8_t* bytes, size_t count)
{
    held_.append(reinterpret_cast<const char*>(bytes), count);
    const auto* all = reinterpret_cast<const uint8_t*>(held_.data());
    const size_t whole = unfinished_tail(all, held_.size(), kMostHeld);
    if (whole > 0) {
        next_.put(all, whole);
        held_.erase(0, whole);
    }
}

size_t WholeCharacters::room() const
{
    const size_t room = next_.room();
    if (room == kNoLimit) {
        return room;
    }
    return room > held_.size() ? room - held_.size() : 0;
}

void WholeCharacters::let_go()
{
    if (!held_.empty()) {
        next_.put(reinterpret_cast<const uint8_t*>(held_.data()), held_.size());
        held_.clear();
    }
}

void WholeCharacters::pause()
{
    let_go();
    next_.pause();
}
