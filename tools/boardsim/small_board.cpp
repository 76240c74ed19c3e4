#include "small_board.h"

#include "file_request.h"
#include "intel_hex.h"

#include <cstdarg>
#include <cstdio>

namespace boardsim {

using bench::SimBoard;

namespace {

constexpr uint8_t kReadChunk = 128;    // bytes asked for by each 'R'
constexpr size_t kShowLimit = 4096;    // Ctrl-F shows at most this much of the file
constexpr size_t kLineLimit = 254;     // the saved line and its "\n" fit one 'W'
constexpr size_t kNameLimit = 255;     // a request's payload
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// A received line as it can be shown in a log: no line ending, odd bytes escaped.
std::string printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\n' || c == '\r') {
            continue;
        }
        text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : format("\\x%02X", c);
    }
    return text;
}

// A byte 0xE0 on its way to the host would start a file request there.
std::string without_escape(std::string text)
{
    for (char& c : text) {
        if (static_cast<uint8_t>(c) == bench::kFileServiceEscape) {
            c = '?';
        }
    }
    return text;
}

void send_byte(SimBoard& board, uint8_t byte)
{
    board.send(std::string(1, static_cast<char>(byte)));
}

}  // namespace

SmallBoard::SmallBoard(BoardSettings settings) : settings_(std::move(settings)) {}

SmallBoard::Mode SmallBoard::mode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

std::map<uint32_t, uint8_t> SmallBoard::image() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
}

void SmallBoard::log(const std::string& text) const
{
    if (settings_.log) {
        settings_.log(text);
    }
}

void SmallBoard::hold_in_reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = Mode::kHeldInReset;
    program_pending_ = false;
    kept_image_pending_ = false;
}

void SmallBoard::restart(SimBoard& board)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = Mode::kLoader;
    piece_.clear();
    frame_.abandon();
    first_record_ = true;
    base_ = 0;
    program_pending_ = false;
    line_.clear();
    step_ = FileStep::kNone;
    log("DTR pulse: the board restarts");
    if (image_complete_) {
        kept_image_pending_ = true;
        kept_image_at_ = Clock::now() + settings_.kept_image_wait;
        board.send(format("\r\nboardsim loader 1.0: send an Intel HEX file, or the kept image runs in %g s\r\n",
                          static_cast<double>(settings_.kept_image_wait.count()) / 1000));
    } else {
        board.send("\r\nboardsim loader 1.0: send an Intel HEX file\r\n");
    }
}

void SmallBoard::on_byte(SimBoard& board, uint8_t byte)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    tick(board, now);
    if (mode_ == Mode::kHeldInReset) {
        return;
    }
    if (frame_.active()) {
        frame_byte(board, byte);
    } else if (mode_ == Mode::kLoader) {
        loader_byte(board, byte);
    } else {
        program_byte(board, byte);
    }
}

void SmallBoard::on_idle(SimBoard& board)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tick(board, Clock::now());
}

// Everything that happens because time has passed.
void SmallBoard::tick(SimBoard& board, Clock::time_point now)
{
    if (frame_.active() && now - frame_byte_at_ >= settings_.frame_wait) {
        frame_.abandon();
        log("block frame dropped: it stopped half-way");
    }
    if (mode_ == Mode::kLoader) {
        if (!piece_.empty() && now - last_byte_ >= settings_.piece_gap) {
            finish_piece(board);
        }
        if ((program_pending_ && now >= program_at_) || (kept_image_pending_ && now >= kept_image_at_)) {
            start_program(board);
        }
    }
    if (mode_ == Mode::kProgram && step_ != FileStep::kNone && now >= reply_due_) {
        end_file_job(board, "[no answer from the host's file service]\r\n");
    }
}

void SmallBoard::loader_byte(SimBoard& board, uint8_t byte)
{
    kept_image_pending_ = false;
    if (piece_.empty() && byte == bench::kBlockMarker) {
        frame_.start();
        frame_byte_at_ = Clock::now();
        return;
    }
    piece_.push_back(static_cast<char>(byte));
    last_byte_ = Clock::now();
    if (byte == '\n') {
        finish_piece(board);
    }
}

void SmallBoard::finish_piece(SimBoard& board)
{
    const std::string piece = std::move(piece_);
    piece_.clear();
    const bench::HexRecord record = bench::parse_hex_record(piece);
    if (!record.valid) {
        board.send("E");
        log("HEX line rejected: " + printable(piece));
        return;
    }
    if (first_record_) {
        image_.clear();
        image_complete_ = false;
        base_ = 0;
        first_record_ = false;
    }
    switch (record.type) {
    case bench::kHexData:
        for (size_t i = 0; i < record.data.size(); ++i) {
            image_[base_ + ((record.address + i) & 0xFFFF)] = record.data[i];
        }
        break;
    case bench::kHexSegmentBase:
        base_ = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) << 4;
        break;
    case bench::kHexLinearBase:
        base_ = static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) << 16;
        break;
    case bench::kHexEndOfFile:
        image_complete_ = true;
        program_pending_ = true;
        program_at_ = Clock::now() + settings_.program_delay;
        break;
    default:  // start addresses: nothing to run them on
        break;
    }
    board.send(".");
}

void SmallBoard::frame_byte(SimBoard& board, uint8_t byte)
{
    frame_byte_at_ = Clock::now();
    const bench::BlockReceiver::Step step = frame_.feed(byte);
    if (step == bench::BlockReceiver::Step::kMore) {
        return;
    }
    const std::vector<uint8_t>& data = frame_.data();
    if (step == bench::BlockReceiver::Step::kAccepted) {
        for (size_t i = 0; i < data.size(); ++i) {
            image_[(frame_.address() + i) & 0xFFFF] = data[i];
        }
        send_byte(board, bench::kBlockAccepted);
        log(format("block of %zu bytes at 0x%04X accepted", data.size(), frame_.address()));
    } else {
        send_byte(board, bench::kBlockRejected);
        log(format("block of %zu bytes at 0x%04X rejected", data.size(), frame_.address()));
    }
}

void SmallBoard::start_program(SimBoard& board)
{
    mode_ = Mode::kProgram;
    program_pending_ = false;
    kept_image_pending_ = false;
    line_.clear();
    step_ = FileStep::kNone;
    std::string where;
    if (!image_.empty()) {
        where = format(" at 0x%04X-0x%04X", image_.begin()->first, image_.rbegin()->first);
    }
    board.send(format("\r\nboardsim program: image of %zu bytes%s runs.\r\n", image_.size(), where.c_str()) +
               "Type to echo; Ctrl-F shows " + settings_.read_name + ", Ctrl-W saves the typed line to " +
               settings_.write_name + ", Ctrl-T tells the image.\r\n");
}

void SmallBoard::program_byte(SimBoard& board, uint8_t byte)
{
    if (step_ != FileStep::kNone) {
        reply_byte(board, byte);
    } else if (byte == bench::kBlockMarker) {
        frame_.start();
        frame_byte_at_ = Clock::now();
    } else {
        key(board, byte);
    }
}

void SmallBoard::key(SimBoard& board, uint8_t byte)
{
    switch (byte) {
    case kShowFileKey:
        start_file_job(board, FileJob::kShow);
        return;
    case kSaveLineKey:
        start_file_job(board, FileJob::kSave);
        return;
    case kTellImageKey:
        tell_image(board);
        return;
    case '\r':
    case '\n':
        board.send("\r\n");
        line_.clear();
        return;
    case kBackspace:
    case kDelete:
        // One character back, however many bytes of UTF-8 it took.
        while (!line_.empty() && (static_cast<uint8_t>(line_.back()) & 0xC0) == 0x80) {
            line_.pop_back();
        }
        if (!line_.empty()) {
            line_.pop_back();
            board.send("\b \b");
        }
        return;
    default:
        break;
    }
    if (byte < 0x20) {
        return;  // other control keys (Ctrl-R, Ctrl-X ...) are the host's
    }
    if (line_.size() >= kLineLimit) {
        send_byte(board, '\a');
        return;
    }
    line_.push_back(static_cast<char>(byte));
    if (byte != bench::kFileServiceEscape) {
        send_byte(board, byte);
    }
}

void SmallBoard::tell_image(SimBoard& board)
{
    if (image_.empty()) {
        board.send("\r\n[image: empty]\r\n");
        return;
    }
    unsigned sum = 0;
    for (const auto& entry : image_) {
        sum += entry.second;
    }
    board.send(format("\r\n[image: %zu bytes at 0x%04X-0x%04X, sum 0x%04X]\r\n", image_.size(),
                      image_.begin()->first, image_.rbegin()->first, sum & 0xFFFF));
}

void SmallBoard::start_file_job(SimBoard& board, FileJob job)
{
    job_ = job;
    job_error_ = 0;
    file_text_.clear();
    written_ = 0;
    const std::string& name = job == FileJob::kShow ? settings_.read_name : settings_.write_name;
    // The host's progress text begins with "\r": give it a line of its own.
    board.send("\r\n");
    if (name.size() > kNameLimit) {
        board.send("[file name too long for a request]\r\n");
        return;
    }
    request(board, FileStep::kOpening, bench::file_request(job == FileJob::kShow ? 'A' : 'B', name));
}

void SmallBoard::request(SimBoard& board, FileStep step, const std::string& bytes)
{
    step_ = step;
    reply_.clear();
    reply_due_ = Clock::now() + settings_.answer_wait;
    board.send(bytes);
}

void SmallBoard::reply_byte(SimBoard& board, uint8_t byte)
{
    reply_.push_back(static_cast<char>(byte));
    if (reply_.size() < 2) {
        return;
    }
    const size_t data = step_ == FileStep::kReading ? static_cast<uint8_t>(reply_[1]) : 0;
    if (reply_.size() == 2 + data) {
        file_reply(board);
    }
}

// One whole reply from the host: go on with the job's next request.
void SmallBoard::file_reply(SimBoard& board)
{
    const uint8_t status = static_cast<uint8_t>(reply_[0]);
    const uint8_t count = static_cast<uint8_t>(reply_[1]);
    const std::string& name = job_ == FileJob::kShow ? settings_.read_name : settings_.write_name;
    if (status != 0 && job_error_ == 0) {
        job_error_ = status;
    }
    switch (step_) {
    case FileStep::kOpening:
        if (status != 0) {
            end_file_job(board, format("[can't open %s on the host: error %u]\r\n", name.c_str(), status));
        } else if (job_ == FileJob::kShow) {
            request(board, FileStep::kReading, bench::read_request(kReadChunk));
        } else {
            request(board, FileStep::kWriting, bench::file_request('W', line_ + "\n"));
        }
        return;
    case FileStep::kReading:
        file_text_ += reply_.substr(2);
        if (count == kReadChunk && file_text_.size() < kShowLimit) {
            request(board, FileStep::kReading, bench::read_request(kReadChunk));
        } else {
            request(board, FileStep::kClosing, bench::file_request('F', ""));
        }
        return;
    case FileStep::kWriting:
        written_ = count;
        request(board, FileStep::kClosing, bench::file_request('F', ""));
        return;
    case FileStep::kClosing:
        break;
    case FileStep::kNone:
        return;
    }
    std::string message;
    if (job_ == FileJob::kShow) {
        message = without_escape(file_text_);
        if (!message.empty() && message.back() != '\n') {
            message += "\r\n";
        }
        const bool cut = file_text_.size() >= kShowLimit;
        message += format("[%s%zu bytes of %s]\r\n", cut ? "first " : "", file_text_.size(), name.c_str());
    } else {
        message = format("[saved %zu bytes to %s]\r\n", written_, name.c_str());
        line_.clear();
    }
    if (job_error_ != 0) {
        message += format("[the host reported error %u on %s]\r\n", job_error_, name.c_str());
    }
    end_file_job(board, message);
}

void SmallBoard::end_file_job(SimBoard& board, const std::string& message)
{
    step_ = FileStep::kNone;
    reply_.clear();
    board.send(message);
}

}  // namespace boardsim
