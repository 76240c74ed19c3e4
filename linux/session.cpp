#include "session.h"

#include "qv_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr size_t kNoLimit = static_cast<size_t>(-1);

bool same_terminal(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

}  // namespace

Session::Session(Clock& clock, ConsoleDescriptors console)
    : clock_(clock),
      console_(console),
      messages_on_console_(same_terminal(console.messages, console.terminal)),
      line_queue_(kNoLimit),
      console_queue_(kConsoleQueueBytes),
      console_sink_(console_queue_, console_line_),
      answer_sink_(*this),
      progress_sink_(*this),
      files_(answer_sink_, progress_sink_),
      pipeline_(files_)
{
    console_queue_.attach(console.terminal);
    pipeline_.add_sink(console_sink_);
}

// The port may have been opened again since: a new line starts empty.
LineReader& Session::reader()
{
    reader_.attach(port_.fd());
    return reader_;
}

OutputQueue& Session::line_output()
{
    line_queue_.attach(port_.fd());
    return line_queue_;
}

void Session::show_board_through(BoardViews& views)
{
    pipeline_.clear_sinks();
    views.attach_to(pipeline_);
}

void Session::send_to_line(const void* bytes, size_t count)
{
    line_output().push(static_cast<const uint8_t*>(bytes), count);
    line_output().flush();
}

void Session::show_on_console(const void* bytes, size_t count)
{
    console_queue_.push(static_cast<const uint8_t*>(bytes), count);
    console_line_.shown(static_cast<const uint8_t*>(bytes), count);
    console_queue_.flush();
}

// On the console's own terminal a message takes its place behind the board
// bytes still waiting there, so it neither jumps ahead of them nor is dropped
// while the console is paused (standard error shares the console's
// non-blocking mode there).
void Session::show_message(const void* bytes, size_t count)
{
    if (messages_on_console_) {
        show_on_console(bytes, count);
    } else {
        (void)!write(console_.messages, bytes, count);
    }
}

// Only where messages share the console: elsewhere they break no line of it.
void Session::show_message_line(const std::string& line)
{
    if (messages_on_console_ && !console_line_.at_start()) {
        show_on_console("\n", 1);
    }
    show_message(line.data(), line.size());
}

void Session::leave_console(int milliseconds)
{
    if (!console_line_.at_start()) {
        show_on_console("\n", 1);
    }
    const int64_t deadline = clock_.now() + milliseconds;
    while (console_queue_.pending() > 0 && console_queue_.flush() == OutputQueue::Flush::kBlocked) {
        struct pollfd watch = {console_.terminal, POLLOUT, 0};
        if (clock_.wait(&watch, 1, milliseconds_until(deadline, clock_.now())) == 0) {
            return;
        }
    }
}

void Session::show_pending_as_text()
{
    LineReader& line = reader();
    pipeline_.drop_request();
    do {
        pipeline_.take_as_text(line.data(), line.held());
        line.consume(line.held());
    } while (line.fill() == LineReader::Fill::kGot);
    console_queue_.flush();
}

LineReader::Fill Session::wait_and_fill(int milliseconds)
{
    const int64_t deadline = clock_.now() + milliseconds;
    for (;;) {
        OutputQueue& out = line_output();
        if (out.pending() > 0) {
            out.flush();
        }
        struct pollfd watch = {port_.fd(), static_cast<short>(POLLIN | (out.pending() > 0 ? POLLOUT : 0)), 0};
        const int ready = clock_.wait(&watch, 1, milliseconds_until(deadline, clock_.now()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return LineReader::Fill::kNothing;
        }
        if (watch.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            return reader().fill();
        }
    }
}

int Session::next_byte(int milliseconds)
{
    LineReader& line = reader();
    if (line.held() == 0) {
        const LineReader::Fill result = wait_and_fill(milliseconds);
        if (line.held() == 0) {
            return result == LineReader::Fill::kEnded ? LineReader::kGone : LineReader::kLate;
        }
    }
    const uint8_t byte = line.data()[0];
    line.consume(1);
    return byte;
}

size_t Session::take_reply(uint8_t* out, size_t most, int milliseconds, int stop_before)
{
    LineReader& line = reader();
    if (line.held() == 0) {
        wait_and_fill(milliseconds);
    } else if (line.held() < most) {
        line.fill();
    }
    size_t count = line.held() < most ? line.held() : most;
    if (stop_before >= 0 && count > 1) {
        const void* stop = std::memchr(line.data() + 1, stop_before, count - 1);
        count = stop == nullptr ? count : static_cast<size_t>(static_cast<const uint8_t*>(stop) - line.data());
    }
    std::memcpy(out, line.data(), count);
    line.consume(count);
    return count;
}

int sd_getchar(Session& session)
{
    const int byte = session.next_byte(QV_FILE_BYTE_WAIT_MS);
    return byte == LineReader::kGone ? 0 : byte;
}
