#include "fake_bootloaders.h"

namespace fake {

namespace {

constexpr uint8_t kInSync = 0x14;
constexpr uint8_t kOk = 0x10;
constexpr uint8_t kFailed = 0x11;
constexpr uint8_t kNoSync = 0x15;
constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;

uint8_t xor_of(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum ^= bytes[i];
    }
    return sum;
}

}  // namespace

// AVR061: each command ends in CRC_EOP (0x20); its answer is STK_INSYNC ... STK_OK.
bool Stk500v1::step(std::deque<uint8_t>& out)
{
    const auto ok = [&out](std::vector<uint8_t> between) {
        out.push_back(kInSync);
        out.insert(out.end(), between.begin(), between.end());
        out.push_back(kOk);
    };
    // An answer held back arrives now, ahead of the next one.
    for (; held_answers_ > 0; --held_answers_) {
        ok({});
    }
    switch (at(0)) {
    case 0x30:  // GET_SYNC
        if (!have(2)) {
            return false;
        }
        drop(2);
        if (late_syncs > 0) {
            --late_syncs;
            ++held_answers_;
        } else if (!deaf_to_sync()) {
            ok({});
        }
        return true;
    case 0x75:  // READ_SIGN
        if (!have(2)) {
            return false;
        }
        drop(2);
        ok({signature_[0], signature_[1], signature_[2]});
        return true;
    case 0x50:
    case 0x51:  // ENTER, LEAVE_PROGMODE
        if (!have(2)) {
            return false;
        }
        left = at(0) == 0x51;
        drop(2);
        ok({});
        return true;
    case 0x55:  // LOAD_ADDRESS, a word address, low byte first
        if (!have(4)) {
            return false;
        }
        address_ = static_cast<uint32_t>(at(1) | at(2) << 8) * 2;
        drop(4);
        ok({});
        return true;
    case 0x64: {  // PROG_PAGE
        if (!have(4)) {
            return false;
        }
        const size_t length = static_cast<size_t>(at(1) << 8 | at(2));
        if (!have(5 + length)) {
            return false;
        }
        std::vector<uint8_t> data(in_.begin() + 4, in_.begin() + 4 + static_cast<long>(length));
        drop(5 + length);
        if (!counts_write()) {
            return true;
        }
        if (refuse_writes) {
            out.push_back(kInSync);
            out.push_back(kFailed);
            return true;
        }
        write_flash(address_, data.data(), data.size());
        ok({});
        return true;
    }
    case 0x74: {  // READ_PAGE
        if (!have(5)) {
            return false;
        }
        const size_t length = static_cast<size_t>(at(1) << 8 | at(2));
        drop(5);
        std::vector<uint8_t> data;
        for (size_t i = 0; i < length; ++i) {
            data.push_back(read_flash(address_ + static_cast<uint32_t>(i)));
        }
        ok(data);
        return true;
    }
    default:
        drop(1);
        out.push_back(kNoSync);
        return true;
    }
}

void Stk500v2::answer(uint8_t sequence, const std::vector<uint8_t>& body, std::deque<uint8_t>& out)
{
    std::vector<uint8_t> frame = {0x1B, sequence, static_cast<uint8_t>(body.size() >> 8),
                                  static_cast<uint8_t>(body.size() & 0xFF), 0x0E};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(xor_of(frame, 0, frame.size()));
    out.insert(out.end(), frame.begin(), frame.end());
}

// AVR068: 0x1B, sequence, size (2, MSB first), 0x0E, body, XOR of all.
bool Stk500v2::step(std::deque<uint8_t>& out)
{
    if (at(0) != 0x1B) {
        drop(1);
        return true;
    }
    if (!have(5)) {
        return false;
    }
    const size_t size = static_cast<size_t>(at(2) << 8 | at(3));
    if (!have(6 + size)) {
        return false;
    }
    const std::vector<uint8_t> frame(in_.begin(), in_.begin() + static_cast<long>(6 + size));
    drop(6 + size);
    if (frame[4] != 0x0E || xor_of(frame, 0, frame.size()) != 0) {
        return true;  // a bad frame is not answered
    }
    const uint8_t sequence = frame[1];
    const std::vector<uint8_t> body(frame.begin() + 5, frame.end() - 1);
    switch (body[0]) {
    case 0x01:  // SIGN_ON
        if (!deaf_to_sync()) {
            answer(sequence, {0x01, 0x00, 8, 'A', 'V', 'R', 'I', 'S', 'P', '_', '2'}, out);
        }
        break;
    case 0x1B:  // READ_SIGNATURE_ISP: the byte named by the third command byte
        answer(sequence, {0x1B, 0x00, signature_[body[4] % 3], 0x00}, out);
        break;
    case 0x10: answer(sequence, {0x10, 0x00}, out); break;
    case 0x11:
        left = true;
        answer(sequence, {0x11, 0x00}, out);
        break;
    case 0x06: {  // LOAD_ADDRESS: a word address, MSB first; bit 31 for > 64 KiB
        const uint32_t word = static_cast<uint32_t>(body[1] << 24 | body[2] << 16 | body[3] << 8 | body[4]);
        extended_seen = extended_seen || (word & 0x80000000U) != 0;
        address_ = (word & 0x7FFFFFFFU) * 2;
        ++addresses_loaded;
        answer(sequence, {0x06, 0x00}, out);
        break;
    }
    case 0x13: {  // PROGRAM_FLASH_ISP: count, mode, delay, 3 commands, 2 polls, data
        const size_t count = static_cast<size_t>(body[1] << 8 | body[2]);
        if (!counts_write()) {
            break;
        }
        if (refuse_writes) {
            answer(sequence, {0x13, 0xC0}, out);  // STATUS_CMD_FAILED
            break;
        }
        write_flash(address_, body.data() + 10, count);
        address_ += static_cast<uint32_t>(count);
        answer(sequence, {0x13, 0x00}, out);
        break;
    }
    case 0x14: {  // READ_FLASH_ISP
        const size_t count = static_cast<size_t>(body[1] << 8 | body[2]);
        std::vector<uint8_t> reply = {0x14, 0x00};
        for (size_t i = 0; i < count; ++i) {
            reply.push_back(read_flash(address_ + static_cast<uint32_t>(i)));
        }
        reply.push_back(0x00);
        address_ += static_cast<uint32_t>(count);
        answer(sequence, reply, out);
        break;
    }
    default: answer(sequence, {body[0], 0xC9}, out); break;  // STATUS_CMD_UNKNOWN
    }
    return true;
}

bool Stm32::take_address(std::deque<uint8_t>& out)
{
    std::vector<uint8_t> bytes(in_.begin(), in_.begin() + 5);
    drop(5);
    if (xor_of(bytes, 0, 4) != bytes[4]) {
        out.push_back(kNack);
        state_ = State::command;
        return false;
    }
    address_ = static_cast<uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
    out.push_back(kAck);
    return true;
}

// AN3155: 0x7F first, then a command and its complement, each step ACKed.
bool Stm32::step(std::deque<uint8_t>& out)
{
    switch (state_) {
    case State::autobaud:
        if (at(0) == 0x7F && !deaf_to_sync()) {
            out.push_back(kAck);
            state_ = State::command;
        }
        drop(1);
        return true;
    case State::command: {
        if (!have(2)) {
            return false;
        }
        command_ = at(0);
        const bool whole = static_cast<uint8_t>(at(0) ^ at(1)) == 0xFF;
        drop(2);
        if (!whole) {
            out.push_back(kNack);
            return true;
        }
        out.push_back(kAck);
        switch (command_) {
        case 0x00: {  // Get: version and the commands taken
            const std::vector<uint8_t> list = {0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31,
                                               static_cast<uint8_t>(extended_erase_ ? 0x44 : 0x43)};
            out.push_back(static_cast<uint8_t>(list.size() - 1));
            out.insert(out.end(), list.begin(), list.end());
            out.push_back(kAck);
            break;
        }
        case 0x02:  // Get ID
            out.insert(out.end(), {0x01, static_cast<uint8_t>(product_id_ >> 8),
                                   static_cast<uint8_t>(product_id_ & 0xFF), kAck});
            break;
        case 0x11:
        case 0x31:
        case 0x21: state_ = State::address; break;
        case 0x43:
        case 0x44: state_ = State::erase_list; break;
        default: out.back() = kNack; break;
        }
        return true;
    }
    case State::address:
        if (!have(5)) {
            return false;
        }
        if (take_address(out)) {
            state_ = command_ == 0x11 ? State::read_count : command_ == 0x31 ? State::write_data : State::command;
            if (command_ == 0x21) {
                went_to = address_;
                left = true;
            }
        }
        return true;
    case State::read_count: {
        if (!have(2)) {
            return false;
        }
        const size_t count = at(0) + 1U;
        const bool whole = static_cast<uint8_t>(at(0) ^ at(1)) == 0xFF;
        drop(2);
        state_ = State::command;
        if (!whole) {
            out.push_back(kNack);
            return true;
        }
        out.push_back(kAck);
        for (size_t i = 0; i < count; ++i) {
            out.push_back(read_flash(address_ + static_cast<uint32_t>(i)));
        }
        return true;
    }
    case State::write_data: {
        const size_t count = at(0) + 1U;
        if (!have(count + 2)) {
            return false;
        }
        const std::vector<uint8_t> bytes(in_.begin(), in_.begin() + static_cast<long>(count + 2));
        drop(count + 2);
        state_ = State::command;
        if (!counts_write()) {
            return true;
        }
        const uint32_t page = (address_ - base) / page_bytes_;
        if (refuse_writes || xor_of(bytes, 0, count + 1) != bytes[count + 1] || erased_pages.count(page) == 0) {
            out.push_back(kNack);
            return true;
        }
        write_flash(address_, bytes.data() + 1, count);
        out.push_back(kAck);
        return true;
    }
    case State::erase_list: {
        const size_t width = extended_erase_ ? 2 : 1;
        if (!have(width)) {
            return false;
        }
        const size_t pages = (extended_erase_ ? (at(0) << 8 | at(1)) : at(0)) + 1U;
        const size_t whole = width + pages * width + 1;
        if (!have(whole)) {
            return false;
        }
        const std::vector<uint8_t> bytes(in_.begin(), in_.begin() + static_cast<long>(whole));
        drop(whole);
        state_ = State::command;
        if (xor_of(bytes, 0, whole - 1) != bytes[whole - 1]) {
            out.push_back(kNack);
            return true;
        }
        for (size_t i = 0; i < pages; ++i) {
            const size_t at_byte = width + i * width;
            const uint32_t page = extended_erase_ ? static_cast<uint32_t>(bytes[at_byte] << 8 | bytes[at_byte + 1])
                                                  : bytes[at_byte];
            erased_pages.insert(page);
            for (uint32_t b = 0; b < page_bytes_; ++b) {
                flash.at(page * page_bytes_ + b) = 0xFF;
            }
        }
        out.push_back(kAck);
        return true;
    }
    default: return false;
    }
}

}  // namespace fake
