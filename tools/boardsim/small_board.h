#pragma once
// A small board with a line loader, as firmware for a board on a pty. Its
// loader, its file requests and its block frames are the board kit's
// (board/), so what the simulator does on the line is what the kit does.
//
// After a restart the loader answers each HEX line with "." (a right record)
// or "E" and keeps the image it loads. After the end-of-file record it starts
// a small program that echoes keys, shows a host file (Ctrl-F), saves the
// typed line to a host file (Ctrl-W) through the host's file service, and
// tells what the image holds (Ctrl-T). Binary block frames are taken in
// either state.
//
// The firmware runs on a thread of its own, reading the line as a board's
// main loop reads its UART; reset (DTR) comes from another thread.

#include "pty_line.h"
#include "qv_board.h"
#include "qv_files.h"
#include "qv_frames.h"
#include "qv_loader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace boardsim {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kShowFileKey = 0x06;   // Ctrl-F
constexpr uint8_t kSaveLineKey = 0x17;   // Ctrl-W
constexpr uint8_t kTellImageKey = 0x14;  // Ctrl-T

struct BoardSettings {
    std::string read_name = "hello.txt";  // host file that Ctrl-F shows
    std::string write_name = "note.txt";  // host file that Ctrl-W writes
    milliseconds piece_gap{200};          // a line without an ending is answered after this quiet
    milliseconds program_delay{300};      // from the end-of-file record to the program's start
    milliseconds kept_image_wait{2000};   // after a restart, a kept image runs unless a record comes
    milliseconds answer_wait{5000};       // how long the program waits for each byte of the host's reply
    milliseconds frame_wait{1000};        // a block frame that stalls this long is dropped
    std::function<void(const std::string&)> log;  // events for the person who runs the board
};

class SmallBoard {
public:
    enum class Mode { kLoader, kHeldInReset, kProgram };

    // Powers the board on `line`: it starts in its loader, silent.
    SmallBoard(ptyboard::PtyLine& line, BoardSettings settings);
    ~SmallBoard();  // powers it off
    SmallBoard(const SmallBoard&) = delete;
    SmallBoard& operator=(const SmallBoard&) = delete;

    // DTR asserted: the board stops and loses what the line brings until it
    // is dropped. Returns once the board is held.
    void hold_in_reset();
    // DTR dropped: the board restarts in its loader and greets. The image
    // stays. Returns once it has greeted.
    void restart();

    Mode mode() const;
    std::map<uint32_t, uint8_t> image() const;  // address -> byte

private:
    enum class Reset { kNone, kHold, kRestart };

    void run();
    bool take_reset();
    void loader_step();
    void loader_line_done(int result);
    void receive_frame();
    void program_step();
    void start_program();
    void key(uint8_t byte);
    void tell_image();
    using HostOpen = int (*)(const qv_files*, const char*, uint8_t*);
    bool open_on_host(HostOpen open, const qv_files& files, const std::string& name);
    void show_file();
    void save_line();

    void say(const std::string& text);
    void log(const std::string& text) const;
    void set_mode(Mode mode);
    void begin_image_if_first();
    int keep(uint32_t address, const uint8_t* bytes, uint16_t count, bool from_loader);

    static void link_send(void* context, uint8_t byte);
    static int link_receive(void* context, uint16_t timeout_ms);
    static int store_record(void* context, uint32_t address, const uint8_t* bytes, uint16_t count);
    static int store_block(void* context, uint32_t address, const uint8_t* bytes, uint16_t count);

    ptyboard::PtyLine& line_;
    const BoardSettings settings_;
    qv_link link_{};

    // Reset requests from the DTR side, and the firmware's word that it took them.
    std::mutex reset_mutex_;
    std::condition_variable reset_done_;
    std::atomic<Reset> reset_{Reset::kNone};
    unsigned resets_taken_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex state_mutex_;
    Mode mode_ = Mode::kLoader;
    std::map<uint32_t, uint8_t> image_;
    bool image_complete_ = false;  // loaded up to its end-of-file record

    // Loader
    qv_loader loader_{};
    std::string line_text_;        // the line being received, for the log
    Clock::time_point last_byte_{};
    bool first_record_ = true;     // the first record after a restart starts a new image
    bool program_pending_ = false; // the end-of-file record came: the program starts soon
    Clock::time_point program_at_{};
    bool kept_image_pending_ = false;  // restarted with a whole image: it runs unless a record comes
    Clock::time_point kept_image_at_{};

    qv_frame frame_{};

    // Program
    std::string typed_;  // what has been typed since the last Enter

    std::thread thread_;
};

}  // namespace boardsim
