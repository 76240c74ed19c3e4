#pragma once
// A small board with a line loader, as firmware for the simulated board.
//
// After a restart the loader answers each HEX line with "." (a right record)
// or "E" and keeps the image it loads. After the end-of-file record it starts
// a small program that echoes keys, shows a host file (Ctrl-F), saves the
// typed line to a host file (Ctrl-W) through the host's file service, and
// tells what the image holds (Ctrl-T). Binary block frames are taken in
// either state.

#include "block_frame.h"
#include "sim_board.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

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
    milliseconds answer_wait{5000};       // how long the program waits for the host's file service
    milliseconds frame_wait{1000};        // a block frame that stalls this long is dropped
    std::function<void(const std::string&)> log;  // events for the person who runs the board
};

class SmallBoard : public bench::Firmware {
public:
    enum class Mode { kLoader, kHeldInReset, kProgram };

    explicit SmallBoard(BoardSettings settings);

    void on_byte(bench::SimBoard& board, uint8_t byte) override;
    void on_idle(bench::SimBoard& board) override;

    // DTR asserted: the board stops and ignores the line until it is dropped.
    void hold_in_reset();
    // DTR dropped: the board restarts in its loader and greets. The image stays.
    void restart(bench::SimBoard& board);

    Mode mode() const;
    std::map<uint32_t, uint8_t> image() const;  // address -> byte

private:
    enum class FileStep { kNone, kOpening, kReading, kWriting, kClosing };
    enum class FileJob { kShow, kSave };

    void tick(bench::SimBoard& board, Clock::time_point now);
    void loader_byte(bench::SimBoard& board, uint8_t byte);
    void finish_piece(bench::SimBoard& board);
    void load_record(const std::string& piece, bench::SimBoard& board);
    void frame_byte(bench::SimBoard& board, uint8_t byte);
    void program_byte(bench::SimBoard& board, uint8_t byte);
    void start_program(bench::SimBoard& board);
    void key(bench::SimBoard& board, uint8_t byte);
    void tell_image(bench::SimBoard& board);

    void start_file_job(bench::SimBoard& board, FileJob job);
    void reply_byte(bench::SimBoard& board, uint8_t byte);
    void file_reply(bench::SimBoard& board);
    void end_file_job(bench::SimBoard& board, const std::string& message);
    void request(bench::SimBoard& board, FileStep step, const std::string& bytes);

    void log(const std::string& text) const;

    const BoardSettings settings_;
    mutable std::mutex mutex_;
    Mode mode_ = Mode::kLoader;

    // Loader
    std::string piece_;
    Clock::time_point last_byte_{};
    bool first_record_ = true;  // the first record after a restart starts a new image
    uint32_t base_ = 0;         // from extended address records
    bool program_pending_ = false;  // the end-of-file record came: the program starts soon
    Clock::time_point program_at_{};
    bool kept_image_pending_ = false;  // restarted with a whole image: it runs unless a record comes
    Clock::time_point kept_image_at_{};

    std::map<uint32_t, uint8_t> image_;
    bool image_complete_ = false;  // loaded up to its end-of-file record

    // Block frames
    bench::BlockReceiver frame_;
    Clock::time_point frame_byte_at_{};

    // Program
    std::string line_;  // what has been typed since the last Enter
    FileJob job_ = FileJob::kShow;
    FileStep step_ = FileStep::kNone;
    std::string reply_;
    Clock::time_point reply_due_{};
    std::string file_text_;
    size_t written_ = 0;
    uint8_t job_error_ = 0;  // first non-zero status the host answered
};

}  // namespace boardsim
