// The STM32 system bootloader simulation held to its protocol: what it
// answers to each command, right and wrong, byte for byte; and its flash,
// which takes writes only where erased and tells how long it was busy.

#include "chip_memory.h"
#include "system_bootloader.h"

#include <gtest/gtest.h>

using namespace stm32boot;
using std::chrono::microseconds;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t A = kAck;
constexpr uint8_t N = kNack;

// A command byte and its complement.
Bytes command(uint8_t code)
{
    return {code, static_cast<uint8_t>(~code)};
}

// Four address bytes, MSB first, and their XOR.
Bytes address(uint32_t value)
{
    Bytes bytes = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                   static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    bytes.push_back(bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3]);
    return bytes;
}

// N - 1, the data and the XOR of both.
Bytes data_block(const Bytes& data)
{
    Bytes bytes = {static_cast<uint8_t>(data.size() - 1)};
    uint8_t sum = bytes[0];
    for (const uint8_t byte : data) {
        bytes.push_back(byte);
        sum ^= byte;
    }
    bytes.push_back(sum);
    return bytes;
}

Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Exchange {
    Bytes answer;
    microseconds busy{0};
};

// Feeds every byte; what came back, and the time spent busy.
Exchange feed(SystemBootloader& bootloader, const Bytes& bytes)
{
    Exchange exchange;
    for (const uint8_t byte : bytes) {
        const Reply reply = bootloader.feed(byte);
        exchange.answer.insert(exchange.answer.end(), reply.bytes.begin(), reply.bytes.end());
        exchange.busy += reply.busy;
    }
    return exchange;
}

class SystemBootloaderTest : public ::testing::Test {
protected:
    explicit SystemBootloaderTest(bool extended = false) : chip(with_erase(extended)), memory(chip), bootloader(memory)
    {
        feed(bootloader, {kSync});
    }

    static ChipModel with_erase(bool extended)
    {
        ChipModel model = kStm32f103;
        model.extended_erase = extended;
        return model;
    }

    Bytes answer(const Bytes& bytes) { return feed(bootloader, bytes).answer; }

    Bytes read(uint32_t at, uint8_t count)
    {
        const Bytes reply = answer(command(0x11) + address(at) + Bytes{static_cast<uint8_t>(count - 1),
                                                                       static_cast<uint8_t>(~(count - 1))});
        return reply.size() == 3u + count ? Bytes(reply.begin() + 3, reply.end()) : Bytes{};
    }

    ChipModel chip;
    ChipMemory memory;
    SystemBootloader bootloader;
};

class ExtendedEraseTest : public SystemBootloaderTest {
protected:
    ExtendedEraseTest() : SystemBootloaderTest(true) {}
};

}  // namespace

TEST(SystemBootloaderSync, OnlyA7FSetsTheRateAndItIsAnsweredOnce)
{
    ChipMemory memory(kStm32f103);
    SystemBootloader bootloader(memory);
    EXPECT_EQ(Bytes{}, feed(bootloader, {0x00, 0x55, 0xFF}).answer) << "no rate to measure: no answer";
    EXPECT_FALSE(bootloader.synced());
    EXPECT_EQ(Bytes{A}, feed(bootloader, {kSync}).answer);
    EXPECT_TRUE(bootloader.synced());
    // A second 0x7F is a command byte now, and 0x7F with 0x7F no command.
    EXPECT_EQ(Bytes{N}, feed(bootloader, {kSync, kSync}).answer);
}

TEST_F(SystemBootloaderTest, TheInformationCommands)
{
    const struct {
        const char* name;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {"Get", command(0x00), {A, 7, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, A}},
        {"Get Version", command(0x01), {A, 0x22, 0x00, 0x00, A}},
        {"Get ID", command(0x02), {A, 0x01, 0x04, 0x10, A}},
        {"complement wrong", {0x00, 0x00}, {N}},
        {"no such command", command(0x73), {N}},
        {"Extended Erase on a chip with Erase", command(0x44), {N}},
        {"after a NACK, the next command", command(0x02), {A, 0x01, 0x04, 0x10, A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, answer(c.sent));
    }
}

TEST_F(SystemBootloaderTest, ReadMemoryChecksAddressAndCount)
{
    const struct {
        const char* name;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {"four bytes of erased flash", command(0x11) + address(0x08000000) + Bytes{0x03, 0xFC},
         {A, A, A, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"the option bytes, each with its complement", command(0x11) + address(0x1FFFF800) + Bytes{0x03, 0xFC},
         {A, A, A, 0xA5, 0x5A, 0xFF, 0x00}},
        {"address checksum wrong", command(0x11) + Bytes{0x08, 0x00, 0x00, 0x00, 0x00}, {A, N}},
        {"address in no memory", command(0x11) + address(0x30000000), {A, N}},
        {"count's complement wrong", command(0x11) + address(0x08000000) + Bytes{0x03, 0x03}, {A, A, N}},
        {"256 bytes that run past the flash", command(0x11) + address(0x0801FF80) + Bytes{0xFF, 0x00}, {A, A, N}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, answer(c.sent));
    }
    EXPECT_EQ(Bytes(256, 0xFF), read(0x0801FF00, 255) + read(0x0801FFFF, 1));
}

TEST_F(SystemBootloaderTest, WriteMemoryTakesWholeWordsOnlyWhereErased)
{
    const Bytes word = {0x11, 0x22, 0x33, 0x44};
    const struct {
        const char* name;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {"a word into erased flash", command(0x31) + address(0x08000400) + data_block(word), {A, A, A}},
        {"the same word again: not erased", command(0x31) + address(0x08000400) + data_block(word), {A, A, N}},
        {"clearing it to 0 is allowed", command(0x31) + address(0x08000400) + data_block({0, 0, 0, 0}), {A, A, A}},
        {"an address off a word", command(0x31) + address(0x08000402), {A, N}},
        {"three bytes", command(0x31) + address(0x08000800) + data_block({1, 2, 3}), {A, A, N}},
        {"data checksum wrong", command(0x31) + address(0x08000800) + Bytes{0x03, 1, 2, 3, 4, 0x00}, {A, A, N}},
        {"the bootloader's own RAM", command(0x31) + address(0x20000100), {A, N}},
        {"RAM above it", command(0x31) + address(0x20000200) + data_block(word), {A, A, A}},
        {"the system memory", command(0x31) + address(0x1FFFF000), {A, N}},
        {"past the flash's end", command(0x31) + address(0x0801FFFC) + data_block(Bytes(8, 0)), {A, A, N}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, answer(c.sent));
    }
    EXPECT_EQ((Bytes{0, 0, 0, 0}), read(0x08000400, 4));
    EXPECT_EQ(word, read(0x20000200, 4));
    EXPECT_EQ(Bytes(4, 0xFF), read(0x08000800, 4)) << "nothing of a refused block is written";
}

TEST_F(SystemBootloaderTest, ProgrammingAndErasingTakeTheChipsTime)
{
    const Exchange write = feed(bootloader, command(0x31) + address(0x08000000) + data_block(Bytes(256, 0x5A)));
    EXPECT_EQ((Bytes{A, A, A}), write.answer);
    EXPECT_EQ(kStm32f103.halfword_program_time * 128, write.busy);

    const Exchange erase = feed(bootloader, command(0x43) + Bytes{0x02, 0x00, 0x05, 0x7F, 0x02 ^ 0x05 ^ 0x7F});
    EXPECT_EQ((Bytes{A, A}), erase.answer);
    EXPECT_EQ(kStm32f103.page_erase_time * 3, erase.busy);
    EXPECT_EQ(Bytes(4, 0xFF), read(0x08000000, 4));
}

TEST_F(SystemBootloaderTest, EraseTakesPageNumbersOrAllOfFlash)
{
    auto fill = [this](uint32_t at) { answer(command(0x31) + address(at) + data_block({1, 2, 3, 4})); };
    fill(0x08000000);
    fill(0x08000400);
    fill(0x0801FC00);
    const struct {
        const char* name;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {"pages 0 and 128: no page 128, so nothing erased",
         command(0x43) + Bytes{0x01, 0x00, 0x80, 0x01 ^ 0x00 ^ 0x80}, {A, N}},
        {"checksum wrong", command(0x43) + Bytes{0x00, 0x01, 0x00}, {A, N}},
        {"page 1", command(0x43) + Bytes{0x00, 0x01, 0x01}, {A, A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, answer(c.sent));
    }
    EXPECT_EQ((Bytes{1, 2, 3, 4}), read(0x08000000, 4));
    EXPECT_EQ(Bytes(4, 0xFF), read(0x08000400, 4));
    EXPECT_EQ((Bytes{A, N}), answer(command(0x43) + Bytes{0xFF, 0xFF})) << "the global erase's checksum is 0x00";
    EXPECT_EQ((Bytes{A, A}), answer(command(0x43) + Bytes{0xFF, 0x00}));
    EXPECT_EQ(Bytes(4, 0xFF), read(0x08000000, 4));
    EXPECT_EQ(Bytes(4, 0xFF), read(0x0801FC00, 4));
}

TEST_F(ExtendedEraseTest, ExtendedEraseTakesTwoByteNumbersAndSpecialErases)
{
    EXPECT_EQ((Bytes{A, 7, 0x22, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44, A}), answer(command(0x00)));
    EXPECT_EQ(Bytes{N}, answer(command(0x43)));
    answer(command(0x31) + address(0x08000000) + data_block({1, 2, 3, 4}));
    answer(command(0x31) + address(0x0801FC00) + data_block({1, 2, 3, 4}));
    const struct {
        const char* name;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {"bank 1: this chip has one bank", command(0x44) + Bytes{0xFF, 0xFE, 0x01}, {A, N}},
        {"page 127 with a wrong checksum", command(0x44) + Bytes{0x00, 0x00, 0x00, 0x7F, 0x00}, {A, N}},
        {"page 127", command(0x44) + Bytes{0x00, 0x00, 0x00, 0x7F, 0x7F}, {A, A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, answer(c.sent));
    }
    EXPECT_EQ(Bytes(4, 0xFF), read(0x0801FC00, 4));
    EXPECT_EQ((Bytes{1, 2, 3, 4}), read(0x08000000, 4));
    EXPECT_EQ((Bytes{A, A}), answer(command(0x44) + Bytes{0xFF, 0xFF, 0x00})) << "mass erase";
    EXPECT_EQ(Bytes(4, 0xFF), read(0x08000000, 4));
}

TEST_F(SystemBootloaderTest, GoJumpsIntoFlashOrRamOnly)
{
    EXPECT_EQ((Bytes{A, N}), answer(command(0x21) + address(0x1FFFF000)));
    EXPECT_FALSE(bootloader.jumped());
    EXPECT_EQ((Bytes{A, A}), answer(command(0x21) + address(0x08000000)));
    EXPECT_TRUE(bootloader.jumped());
    EXPECT_EQ(0x08000000u, bootloader.go_address());
    EXPECT_EQ(Bytes{}, answer(command(0x02))) << "the bootloader no longer listens";
    bootloader.restart();
    EXPECT_EQ(Bytes{A}, answer({kSync}));
}

TEST(ChipMemory, AStuckBitReadsOneWhateverIsWritten)
{
    ChipMemory memory(kStm32f103);
    memory.stick_bit(0x08000102, 0x01);
    EXPECT_EQ(WriteResult::kWritten, memory.write(0x08000100, {0x00, 0x10, 0x20, 0x30}));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x10, 0x21, 0x30}), memory.read(0x08000100, 4).value());
}
