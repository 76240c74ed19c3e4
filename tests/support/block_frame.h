#pragma once
// Binary block frames as the host sends them to the board:
// 0xFF, load address (16-bit little-endian), count N (16-bit little-endian,
// 1 to 256), N data bytes, checksum (data and checksum add up to 0 mod 256).
// The board answers each frame with one byte: 0 accepted, 1 rejected.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr uint8_t kBlockMarker = 0xFF;
constexpr size_t kMaxBlockSize = 256;
constexpr uint8_t kBlockAccepted = 0;
constexpr uint8_t kBlockRejected = 1;

// The byte that makes `data` add up to 0 modulo 256.
uint8_t block_checksum(const std::vector<uint8_t>& data);

// A whole frame, marker first, with the right checksum.
std::vector<uint8_t> make_block_frame(uint16_t address, const std::vector<uint8_t>& data);

// Takes in one frame byte by byte, after its marker. Whatever count the
// header gives, the receiver takes that many data bytes and a checksum before
// it judges the frame, so a bad count does not leave frame bytes behind.
class BlockReceiver {
public:
    enum class Step { kMore, kAccepted, kRejected };

    // The marker has arrived: a new frame begins.
    void start();
    bool active() const { return active_; }
    // Drops a frame that stopped half-way.
    void abandon() { active_ = false; }
    Step feed(uint8_t byte);

    // The frame just judged.
    uint16_t address() const { return address_; }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    bool active_ = false;
    size_t header_bytes_ = 0;
    uint8_t header_[4] = {};
    size_t count_ = 0;
    uint16_t address_ = 0;
    std::vector<uint8_t> data_;
};

}  // namespace bench
