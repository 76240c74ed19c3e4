// The kit's firmware built for an MCU and run in an emulated board, against
// the real quorvel at 115200 baud: the logger example (file service,
// terminal both ways) and a loader that keeps a HEX file in RAM and shows it
// back (upload, paste, burst). Built for an ATmega328P and run in
// quorvel-avrboard (simavr) unless the environment names another board and
// its firmware (EMULATED_BOARD, LOGGER_ELF, RAM_LOADER_ELF: what
// scripts/board-qemu-cortex-m0.sh does for the nRF51 under qemu).

#include "emulated_board.h"

using namespace emulated;

// The logger asks for its configuration as it starts, also when it was
// powered on before quorvel opened the port: the request of that first start
// must not be answered to the start that follows the reset.
TEST_F(EmulatedBoard, LoggerReadsItsConfigurationAndLogsTypedLines)
{
    dir.write("logger.cfg", "lines=2\nprefix=> \n");
    start(from_environment("LOGGER_ELF", AVR_LOGGER_ELF), {});
    ASSERT_TRUE(console_shows("logger: type lines for log.txt, an empty one ends\n")) << run->console();
    EXPECT_EQ(std::string::npos, run->console().find("no logger.cfg")) << run->console();
    // The next line only once the last one is written: the board reads
    // the write's answer from the same line as the keys.
    type_logged_line("first line", "\rN = 13");
    type_logged_line("second", "\rN = 22");
    ASSERT_TRUE(console_shows("logger: lines logged: 2\n")) << run->console();
    EXPECT_EQ("> first line\n> second\n", dir.read("log.txt"));

    // Ctrl-R restarts it: it reads its configuration again and logs anew.
    run->type("\x12");
    ASSERT_TRUE(console_shows("lines logged: 2\n\nlogger: type lines for log.txt, an empty one ends\n"))
        << run->console();
    type_logged_line("again", "\rN = 8");
    run->type("\r");
    ASSERT_TRUE(console_shows("logger: lines logged: 1\n")) << run->console();
    EXPECT_EQ("> again\n", dir.read("log.txt"));
    EXPECT_EQ(0, quit());
    EXPECT_EQ(std::string::npos, run->console().find("no logger.cfg")) << run->console();
    EXPECT_NE(std::string::npos, run->err().find("\rLeu 18\n\rN = 13\rN = 22\nBoard reset\n\rLeu 18\n\rN = 8\n"))
        << run->err();
}

TEST_F(EmulatedBoard, RamLoaderTakesAHexFileThenEchoesPastedKeysAndSendsABurst)
{
    // 32 records of 16 bytes at 0x0100, every byte value once or twice.
    std::vector<uint8_t> image;
    std::string hex;
    for (int record = 0; record < 32; ++record) {
        std::vector<uint8_t> data;
        for (int i = 0; i < 16; ++i) {
            data.push_back(static_cast<uint8_t>((record * 16 + i) * 37 + 11));
        }
        hex += make_hex_record(kHexData, static_cast<uint16_t>(0x0100 + record * 16), data);
        image.insert(image.end(), data.begin(), data.end());
    }
    hex += make_hex_record(kHexEndOfFile, 0, {});
    dir.write("app.hex", hex);

    std::string shown = "image 0x0100-0x0300:";
    for (size_t i = 0; i < image.size(); ++i) {
        shown += (i % 32 == 0 ? "\n" : "") + hex_byte(image[i]);
    }
    shown += "\nend of image\n";

    start(from_environment("RAM_LOADER_ELF", AVR_RAM_LOADER_ELF), {"app.hex"});
    ASSERT_TRUE(run->wait_err("OK\n", seconds(10))) << run->err() << run->console();
    EXPECT_TRUE(console_shows(std::string(33, '.') + "\n" + shown)) << run->console();

    // Pasted keys, many times the UART's buffer: each one echoed, in order.
    std::string pasted;
    for (int i = 0; i < 1500; ++i) {
        pasted.push_back(static_cast<char>('!' + i % 90));
    }
    run->type(pasted);
    EXPECT_TRUE(console_shows(shown + pasted, seconds(5))) << without_cr(run->console()).substr(shown.size());

    std::string burst;
    for (int line = 1; line <= 100; ++line) {
        burst += "burst line 0x" + hex_byte(static_cast<uint8_t>(line)) + " of a hundred\n";
    }
    run->type("\x02");
    EXPECT_TRUE(console_shows(pasted + burst, seconds(5)));
    EXPECT_EQ(0, quit());
    EXPECT_EQ(without_cr(run->console()).find(shown + pasted + burst) + (shown + pasted + burst).size(),
              without_cr(run->console()).size())
        << "nothing more";
}
