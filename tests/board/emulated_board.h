#pragma once
// An emulated board (quorvel-avrboard unless EMULATED_BOARD names another)
// running a firmware, and the real quorvel on its port at 115200 baud.

#include "intel_hex.h"
#include "modem_record.h"
#include "program_run.h"
#include "temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace emulated {

using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Drops the CRs of the console's text: the board ends lines with CR LF and
// the console's output processing makes LF into CR LF again.
inline std::string without_cr(std::string text)
{
    std::string kept;
    for (const char c : text) {
        if (c != '\r') {
            kept.push_back(c);
        }
    }
    return kept;
}

inline std::string hex_byte(uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 0xF]};
}

inline std::string from_environment(const char* name, const char* otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}


class EmulatedBoard : public ::testing::Test {
protected:
    // Powers the emulated board on with `firmware` and starts quorvel on its port.
    // `board_arguments` go before the firmware's name.
    void start(const std::string& firmware, const std::vector<std::string>& arguments,
               const std::vector<std::string>& board_arguments = {})
    {
        RunOptions board_options;
        board_options.argv = {from_environment("EMULATED_BOARD", AVRBOARD_PATH), "--modem-record",
                              dir.file("modem.record")};
        board_options.argv.insert(board_options.argv.end(), board_arguments.begin(), board_arguments.end());
        board_options.argv.push_back(firmware);
        board = std::make_unique<ProgramRun>(board_options);
        ASSERT_TRUE(board->wait_out("\n", seconds(5))) << board->err();
        start_quorvel(arguments);
    }

    // A quorvel (again) on the running board's port.
    void start_quorvel(const std::vector<std::string>& arguments, bool errors_on_console = false)
    {
        const std::string port = board->out().substr(0, board->out().find('\n'));
        RunOptions options;
        options.argv = {QUORVEL_PATH, port, "b=115200"};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env = {"LD_PRELOAD=" + modem_recorder_library(), "MODEM_RECORD=" + dir.file("modem.record")};
        options.working_directory = dir.path();
        options.errors_on_console = errors_on_console;
        run.reset();
        run = std::make_unique<ProgramRun>(options);
    }

    bool console_shows(const std::string& text, milliseconds timeout = milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (without_cr(run->console()).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return true;
    }

    // Types a line for the logger and waits for quorvel to have written it.
    void type_logged_line(const std::string& text, const std::string& progress)
    {
        run->type(text + "\r");
        ASSERT_TRUE(console_shows(text + "\n")) << run->console();
        ASSERT_TRUE(run->wait_err(progress, seconds(5))) << run->err();
    }

    int quit()
    {
        run->type("\x18");
        return run->wait_exit(seconds(5));
    }

    TempDir dir;
    std::unique_ptr<ProgramRun> board;
    std::unique_ptr<ProgramRun> run;
};

}  // namespace emulated
