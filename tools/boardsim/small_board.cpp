/*
 * Simulates a board on a pty: its thread repeats run(), which takes a pending reset and then does
 * one step of the loader or the program, or drops input while held. The kit's loader, frame and
 * file code reaches the line through link_send and link_receive, which fall silent while a reset
 * is pending. Loader records and block frames both end in keep(), which fills the address map the
 * program reports. Other threads request resets under reset_mutex_ and wait for a count to move;
 * mode and image are shared under state_mutex_.
 */
#include "small_board.h"

#include "qv_files.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace boardsim {

namespace {

constexpr uint8_t kReadChunk = 128;      // bytes asked for by each read request
constexpr size_t kShowLimit = 4096;      // Ctrl-F shows at most this much of the file
// 254 typed bytes and the newline make 255, the largest length save_line can pass as a uint8_t.
constexpr size_t kLineLimit = 254;       // the saved line and its "\n" fit one write request
constexpr size_t kLoggedLineLimit = 600; // a HEX line longer than this is logged cut
constexpr milliseconds kIdleWait{100};   // how often an idle board looks for a reset or the end
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char* pattern, ...)
{
    // Longer results are cut at 511 characters, so text of open-ended length is joined outside
    // this function.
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
    std::replace(text.begin(), text.end(), static_cast<char>(QV_FILE_ESCAPE), '?');
    return text;
}

// Milliseconds to wait for a deadline, capped at kIdleWait: one 250 ms off gives 100, one already
// past gives 0. Callers must check the clock again afterwards.
int wait_until(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kIdleWait.count()));
}

}  // namespace

SmallBoard::SmallBoard(ptyboard::PtyLine& line, BoardSettings settings)
    : line_(line), settings_(std::move(settings))
{
    link_.send = link_send;
    link_.receive = link_receive;
    link_.context = this;
    qv_loader_init(&loader_, &link_, store_record, this);
    // Started last, because run() uses the link and the loader set up above.
    thread_ = std::thread([this] { run(); });
}

SmallBoard::~SmallBoard()
{
    // Set before the wake, so that the thread finds it when its receive returns early. The join
    // then keeps the members alive until run() has ended.
    stopping_ = true;
    line_.wake();
    thread_.join();
}

SmallBoard::Mode SmallBoard::mode() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return mode_;
}

std::map<uint32_t, uint8_t> SmallBoard::image() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return image_;
}

void SmallBoard::set_mode(Mode mode)
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    mode_ = mode;
}

void SmallBoard::log(const std::string& text) const
{
    if (settings_.log) {
        settings_.log(text);
    }
}

// --- Reset ---------------------------------------------------------------

void SmallBoard::hold_in_reset()
{
    std::unique_lock<std::mutex> lock(reset_mutex_);
    // The wait is for this count to change, not for reset_ to clear: take_reset clears reset_
    // first and does the work afterwards.
    const unsigned taken = resets_taken_;
    reset_ = Reset::kHold;
    line_.wake();
    reset_done_.wait(lock, [&] { return resets_taken_ != taken || stopping_; });
}

void SmallBoard::restart()
{
    std::unique_lock<std::mutex> lock(reset_mutex_);
    const unsigned taken = resets_taken_;
    reset_ = Reset::kRestart;
    line_.wake();
    reset_done_.wait(lock, [&] { return resets_taken_ != taken || stopping_; });
}

// Acts on a reset asked for meanwhile; true when there was one.
bool SmallBoard::take_reset()
{
    // Cleared before the work, since say() and link_send stay silent while a request is pending
    // and the greeting would be lost. A request that arrives during the work stays for the next
    // pass.
    const Reset reset = reset_.exchange(Reset::kNone);
    if (reset == Reset::kNone) {
        return false;
    }
    line_text_.clear();
    program_pending_ = false;
    kept_image_pending_ = false;
    typed_.clear();
    qv_loader_init(&loader_, &link_, store_record, this);
    if (reset == Reset::kHold) {
        set_mode(Mode::kHeldInReset);
    } else {
        set_mode(Mode::kLoader);
        // Only marks that the next right record replaces the image; until one comes, the kept
        // image stays whole and can still run.
        first_record_ = true;
        log("DTR pulse: the board restarts");
        bool complete;
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            complete = image_complete_;
        }
        if (complete) {
            kept_image_pending_ = true;
            kept_image_at_ = Clock::now() + settings_.kept_image_wait;
            say(format("\r\nboardsim loader 1.0: send an Intel HEX file, or the kept image runs in %g s\r\n",
                       static_cast<double>(settings_.kept_image_wait.count()) / 1000));
        } else {
            say("\r\nboardsim loader 1.0: send an Intel HEX file\r\n");
        }
    }
    // Counted only after the greeting has gone out, which is what lets restart() return with the
    // board ready.
    std::lock_guard<std::mutex> lock(reset_mutex_);
    ++resets_taken_;
    reset_done_.notify_all();
    return true;
}

// --- The line, as the kit reaches it --------------------------------------

// A board in reset neither sends nor receives.
void SmallBoard::link_send(void* context, uint8_t byte)
{
    auto* board = static_cast<SmallBoard*>(context);
    if (board->reset_ == Reset::kNone) {
        board->line_.send(byte);
    }
}

int SmallBoard::link_receive(void* context, uint16_t timeout_ms)
{
    auto* board = static_cast<SmallBoard*>(context);
    // Answers at once instead of waiting out the timeout, so kit code in the middle of a frame or
    // file request gets no more bytes and the thread can return to run().
    if (board->reset_ != Reset::kNone || board->stopping_) {
        return QV_NO_BYTE;
    }
    return board->line_.receive(timeout_ms);
}

void SmallBoard::say(const std::string& text)
{
    if (reset_ == Reset::kNone) {
        line_.send(text);
    }
}

// --- Main loop ------------------------------------------------------------

void SmallBoard::run()
{
    while (!stopping_) {
        // Comes before the switch, so the step below already runs in the mode the reset chose.
        take_reset();
        switch (mode()) {
        case Mode::kHeldInReset:
            line_.receive(static_cast<int>(kIdleWait.count()));  // what comes now is lost
            break;
        case Mode::kLoader:
            loader_step();
            break;
        case Mode::kProgram:
            program_step();
            break;
        }
    }
    // Releases a caller still waiting for a reset when the board stops. Holding the mutex keeps
    // the notice from falling between that caller's check and its sleep.
    std::lock_guard<std::mutex> lock(reset_mutex_);
    reset_done_.notify_all();
}

// --- Loader ---------------------------------------------------------------

void SmallBoard::loader_step()
{
    // Sleeps until the earliest thing due. With the program due in 40 ms and the piece gap in 150
    // ms, the wait is 40 ms.
    Clock::time_point next = Clock::now() + kIdleWait;
    if (qv_loader_in_line(&loader_)) {
        next = std::min(next, last_byte_ + settings_.piece_gap);
    }
    if (program_pending_) {
        next = std::min(next, program_at_);
    }
    if (kept_image_pending_) {
        next = std::min(next, kept_image_at_);
    }
    const int byte = link_receive(this, static_cast<uint16_t>(wait_until(next)));
    const Clock::time_point now = Clock::now();
    if (byte == QV_NO_BYTE) {
        // The time is checked again because receive can return early, by a wake or by the 100 ms
        // cap: a 200 ms gap takes more than one pass.
        if (qv_loader_in_line(&loader_) && now - last_byte_ >= settings_.piece_gap) {
            loader_line_done(qv_loader_quiet(&loader_));
        }
        if ((program_pending_ && now >= program_at_) || (kept_image_pending_ && now >= kept_image_at_)) {
            start_program();
        }
        return;
    }
    // Any byte cancels the kept image's start, even one that belongs to no right record. The board
    // then stays in the loader until an end-of-file record or a restart.
    kept_image_pending_ = false;
    // The marker opens a frame only between HEX lines; inside a line the same value goes to the
    // loader as part of that line.
    if (!qv_loader_in_line(&loader_) && byte == QV_FRAME_MARKER) {
        receive_frame();
        return;
    }
    last_byte_ = now;
    // The cap affects only the copy for the log; the loader still gets every byte of a long line.
    if (line_text_.size() < kLoggedLineLimit) {
        line_text_.push_back(static_cast<char>(byte));
    }
    loader_line_done(qv_loader_take(&loader_, static_cast<uint8_t>(byte)));
}

void SmallBoard::loader_line_done(int result)
{
    // The line is still going on, so its logged text must be kept.
    if (result == QV_LOADER_BUSY || result == QV_LOADER_PIECE) {
        return;
    }
    if (result != QV_LOADER_RECORD && result != QV_LOADER_END) {
        log("HEX line rejected: " + printable(line_text_));
    } else {
        // store_record has already done this for a record whose data it stored; here it covers
        // records that bring no data. A file holding just an end-of-file record thus leaves an
        // empty, complete image.
        begin_image_if_first();
    }
    if (result == QV_LOADER_END) {
        {
            std::lock_guard<std::mutex> lock(state_mutex_);
            image_complete_ = true;
        }
        program_pending_ = true;
        // The loader keeps running during this delay, and loader_step starts the program once the
        // time has passed.
        program_at_ = Clock::now() + settings_.program_delay;
    }
    line_text_.clear();
}

void SmallBoard::begin_image_if_first()
{
    if (!first_record_) {
        return;
    }
    // Only a restart sets this again, so until then further records add to the same image.
    first_record_ = false;
    std::lock_guard<std::mutex> lock(state_mutex_);
    image_.clear();
    // A load that breaks off leaves this false, and the next restart then offers no kept image to
    // run.
    image_complete_ = false;
}

int SmallBoard::keep(uint32_t address, const uint8_t* bytes, uint16_t count, bool from_loader)
{
    // Block frames change the image in place and never clear it, unlike the first loader record
    // after a restart.
    if (from_loader) {
        begin_image_if_first();
    }
    std::lock_guard<std::mutex> lock(state_mutex_);
    for (uint16_t i = 0; i < count; ++i) {
        // A byte sent twice to one address replaces the earlier one, so the map's size counts
        // distinct addresses, not bytes received.
        image_[address + i] = bytes[i];
    }
    return 0;
}

int SmallBoard::store_record(void* context, uint32_t address, const uint8_t* bytes, uint16_t count)
{
    return static_cast<SmallBoard*>(context)->keep(address, bytes, count, true);
}

int SmallBoard::store_block(void* context, uint32_t address, const uint8_t* bytes, uint16_t count)
{
    return static_cast<SmallBoard*>(context)->keep(address, bytes, count, false);
}

// --- Block frames ---------------------------------------------------------

void SmallBoard::receive_frame()
{
    // The caller has already consumed the marker; the kit reads the rest of the frame from the
    // link and hands its data to store_block.
    const int result = qv_frame_receive(&frame_, &link_, static_cast<uint16_t>(settings_.frame_wait.count()),
                                        store_block, this);
    if (result == QV_FRAME_STALLED) {
        log("block frame dropped: it stopped half-way");
        return;
    }
    log(format("block of %u bytes at 0x%04X %s", static_cast<unsigned>(frame_.count), frame_.address,
               result == QV_FRAME_ACCEPTED ? "accepted" : "rejected"));
}

// --- Program --------------------------------------------------------------

void SmallBoard::start_program()
{
    set_mode(Mode::kProgram);
    program_pending_ = false;
    kept_image_pending_ = false;
    typed_.clear();
    // A copy taken under the lock, so the slow sending below holds up nobody who asks for the mode
    // or image.
    const std::map<uint32_t, uint8_t> loaded = image();
    std::string where;
    if (!loaded.empty()) {
        where = format(" at 0x%04X-0x%04X", loaded.begin()->first, loaded.rbegin()->first);
    }
    // The file names are added outside format(), so its length limit can't cut them.
    say(format("\r\nboardsim program: image of %zu bytes%s runs.\r\n", loaded.size(), where.c_str()) +
        "Type to echo; Ctrl-F shows " + settings_.read_name + ", Ctrl-W saves the typed line to " +
        settings_.write_name + ", Ctrl-T tells the image.\r\n");
}

void SmallBoard::program_step()
{
    const int byte = link_receive(this, static_cast<uint16_t>(kIdleWait.count()));
    // Here the marker opens a frame at any moment, even with a half-typed line, which stays as it
    // was.
    if (byte == QV_FRAME_MARKER) {
        receive_frame();
    } else if (byte != QV_NO_BYTE) {
        key(static_cast<uint8_t>(byte));
    }
}

void SmallBoard::key(uint8_t byte)
{
    switch (byte) {
    case kShowFileKey:
        show_file();
        return;
    case kSaveLineKey:
        save_line();
        return;
    case kTellImageKey:
        tell_image();
        return;
    case '\r':
    case '\n':
        say("\r\n");
        // Enter discards the line, so Ctrl-W has to come before it to save anything.
        typed_.clear();
        return;
    case kBackspace:
    case kDelete:
        // One character back, however many bytes of UTF-8 it took.
        while (!typed_.empty() && (static_cast<uint8_t>(typed_.back()) & 0xC0) == 0x80) {
            typed_.pop_back();
        }
        // For "é" (C3 A9) the loop has removed A9 and this removes C3; the screen is wiped once
        // for the whole character. On an empty line nothing is sent.
        if (!typed_.empty()) {
            typed_.pop_back();
            say("\b \b");
        }
        return;
    default:
        break;
    }
    if (byte < 0x20) {
        return;  // other control keys (Ctrl-R, Ctrl-X ...) are the host's
    }
    if (typed_.size() >= kLineLimit) {
        say("\a");
        return;
    }
    typed_.push_back(static_cast<char>(byte));
    // The byte is kept for saving but not echoed, because the host would take it for the start of
    // a file request.
    if (byte != QV_FILE_ESCAPE) {
        say(std::string(1, static_cast<char>(byte)));
    }
}

void SmallBoard::tell_image()
{
    const std::map<uint32_t, uint8_t> loaded = image();
    if (loaded.empty()) {
        say("\r\n[image: empty]\r\n");
        return;
    }
    // Only the low 16 bits are shown: 300 bytes of 0xFF add up to 0x12AD4 and appear as 0x2AD4.
    unsigned sum = 0;
    for (const auto& entry : loaded) {
        sum += entry.second;
    }
    say(format("\r\n[image: %zu bytes at 0x%04X-0x%04X, sum 0x%04X]\r\n", loaded.size(), loaded.begin()->first,
               loaded.rbegin()->first, sum & 0xFFFF));
}

namespace {

// The first error the host reported in a job, for its last line.
struct JobStatus {
    int error = 0;
    bool no_answer = false;

    // True when the job may go on.
    bool note(int status)
    {
        // A negative status ends the job, as no answer came. A positive one is the host's error:
        // the job goes on, so the file still gets closed, and the first is kept. Statuses 0, 5, 9
        // leave error at 5.
        if (status < 0) {
            no_answer = true;
            return false;
        }
        if (status != 0 && error == 0) {
            error = status;
        }
        return true;
    }
};

const char kNoAnswer[] = "[no answer from the host's file service]\r\n";

}  // namespace

// Opens `name` on the host with `open`; says why when it can't.
bool SmallBoard::open_on_host(HostOpen open, const qv_files& files, const std::string& name)
{
    uint8_t count = 0;
    const int opened = open(&files, name.c_str(), &count);
    // Tested before the sign of the result, so this case gets its own message instead of one that
    // blames the host.
    if (opened == QV_FILE_NAME_TOO_LONG) {
        say("[file name too long for a request]\r\n");
    } else if (opened != 0) {
        say(opened < 0 ? kNoAnswer : format("[can't open %s on the host: error %d]\r\n", name.c_str(), opened));
    }
    return opened == 0;
}

// Ctrl-F: open, read in chunks until a short read, close, show.
void SmallBoard::show_file()
{
    const std::string& name = settings_.read_name;
    qv_files files;
    qv_files_init(&files, &link_, static_cast<uint16_t>(settings_.answer_wait.count()));
    // The host's progress text begins with "\r": give it a line of its own.
    say("\r\n");
    if (!open_on_host(qv_file_open_read, files, name)) {
        return;
    }
    uint8_t count = 0;
    JobStatus job;
    std::string text;
    uint8_t chunk[kReadChunk];
    do {
        // A 300-byte file takes reads of 128, 128 and 44 bytes, and the short one ends the loop. A
        // longer file stops at 4096 bytes, after 32 full reads.
        if (!job.note(qv_file_read(&files, chunk, kReadChunk, &count))) {
            say(kNoAnswer);
            return;
        }
        text.append(reinterpret_cast<const char*>(chunk), count);
    } while (count == kReadChunk && text.size() < kShowLimit);
    // The file is closed before its text is shown, so no display text mixes with the requests of a
    // job in progress.
    if (!job.note(qv_file_close(&files, &count))) {
        say(kNoAnswer);
        return;
    }
    std::string message = without_escape(text);
    if (!message.empty() && message.back() != '\n') {
        message += "\r\n";
    }
    const bool cut = text.size() >= kShowLimit;
    message += format("[%s%zu bytes of %s]\r\n", cut ? "first " : "", text.size(), name.c_str());
    if (job.error != 0) {
        message += format("[the host reported error %d on %s]\r\n", job.error, name.c_str());
    }
    say(message);
}

// Ctrl-W: open for writing, write the typed line and "\n", close.
void SmallBoard::save_line()
{
    const std::string& name = settings_.write_name;
    qv_files files;
    qv_files_init(&files, &link_, static_cast<uint16_t>(settings_.answer_wait.count()));
    say("\r\n");
    if (!open_on_host(qv_file_open_write, files, name)) {
        return;
    }
    JobStatus job;
    const std::string text = typed_ + "\n";
    uint8_t written = 0;
    // Without an answer to the write, the close is not tried. An error reported for the write
    // still leads to the close.
    if (!job.note(qv_file_write(&files, reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<uint8_t>(text.size()), &written)) ||
        !job.note(qv_file_close(&files, nullptr))) {
        say(kNoAnswer);
        return;
    }
    // Reached only when the host answered both requests, even with an error. After no answer the
    // typed line remains, and Ctrl-W can be pressed again.
    typed_.clear();
    std::string message = format("[saved %u bytes to %s]\r\n", static_cast<unsigned>(written), name.c_str());
    if (job.error != 0) {
        message += format("[the host reported error %d on %s]\r\n", job.error, name.c_str());
    }
    say(message);
}

}  // namespace boardsim
