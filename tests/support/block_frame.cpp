/*
 * Builds block frames and takes them apart again, with one checksum function for both directions.
 * A receiver is started once the marker has gone by, then fed four header bytes, the data and the
 * checksum in turn.
 */
#include "block_frame.h"

namespace bench {

uint8_t block_checksum(const std::vector<uint8_t>& data)
{
    uint8_t sum = 0;
    for (uint8_t byte : data) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // Data 01 02 03 adds up to 6 and gives 0xFA, as 6 + 250 = 256. Empty data gives 0.
    return static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> make_block_frame(uint16_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> frame;
    frame.reserve(data.size() + 6);
    for (uint8_t byte : {kBlockMarker, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>(data.size() >> 8)}) {
        frame.push_back(byte);
    }
    for (uint8_t byte : data) {
        frame.push_back(byte);
    }
    frame.push_back(block_checksum(data));
    return frame;
}

void BlockReceiver::start()
{
    active_ = true;
    header_bytes_ = 0;
    count_ = 0;
    data_.clear();
}

BlockReceiver::Step BlockReceiver::feed(uint8_t byte)
{
    if (header_bytes_ < sizeof header_) {
        header_[header_bytes_++] = byte;
        if (header_bytes_ == sizeof header_) {
            // Low byte first: 34 12 is address 0x1234.
            address_ = static_cast<uint16_t>(header_[0] | header_[1] << 8);
            count_ = static_cast<size_t>(header_[2] | header_[3] << 8);
        }
        return Step::kMore;
    }
    // With a count of 0 this is skipped, and the first byte after the header is taken as the
    // checksum.
    if (data_.size() < count_) {
        data_.push_back(byte);
        return Step::kMore;
    }
    active_ = false;
    // The count is judged only here, so up to 65535 data bytes may have been stored for a frame
    // that is then rejected.
    const bool count_ok = count_ >= 1 && count_ <= kMaxBlockSize;
    return count_ok && byte == block_checksum(data_) ? Step::kAccepted : Step::kRejected;
}

}  // namespace bench
