#pragma once
// One run of the terminal: the port, the reader of the line, the queues to
// the line and the console, the file service, and the pipeline that every
// received byte goes through. The terminal loop and the uploads take it.

#include "board_views.h"
#include "clock.h"
#include "file_service.h"
#include "line_reader.h"
#include "line_start.h"
#include "output_queue.h"
#include "pipeline.h"
#include "serial.h"
#include "sink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

// What the console queue holds at most before the line is left unread.
constexpr size_t kConsoleQueueBytes = 1024 * 1024;

// Where the session meets the user: keys are read from and the board's
// bytes shown on `terminal` (descriptor 0 in the program), the program's own
// messages written to `messages`.
struct ConsoleDescriptors {
    int terminal = STDIN_FILENO;
    int messages = STDERR_FILENO;
};

class Session {
public:
    explicit Session(Clock& clock, ConsoleDescriptors console = ConsoleDescriptors());
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    SerialPort& port() { return port_; }
    Clock& clock() { return clock_; }
    int terminal() const { return console_.terminal; }
    LineReader& reader();
    OutputQueue& line_output();
    OutputQueue& console_output() { return console_queue_; }
    Pipeline& pipeline() { return pipeline_; }
    FileService& files() { return files_; }

    // The board's plain bytes go through `views` (which end in the console
    // sink) instead of straight to the console.
    void show_board_through(BoardViews& views);
    Sink& console_sink() { return console_sink_; }

    // Every byte bound for the line goes through its queue: queued behind
    // what waits, then written as far as the line takes it now.
    void send_to_line(const void* bytes, size_t count);
    // Queues bytes for the console and writes what the console takes now.
    void show_on_console(const void* bytes, size_t count);
    // The program's own messages (upload status, file-service progress):
    // in order with the board's bytes when both share one terminal.
    void show_message(const void* bytes, size_t count);
    // A message of one line, started on a fresh line of the console when the
    // board's last line there was left open.
    void show_message_line(const std::string& line);
    // Before leaving: the cursor to the start of a fresh line (nothing when it
    // is there already), then everything queued for the console written out,
    // waiting for a paused console for up to `milliseconds`.
    void leave_console(int milliseconds);

    // Answers read straight from the line (uploads; the terminal loop does
    // not run meanwhile), writing what waits for the line while waiting.
    // The next byte (0 to 255), waiting up to `milliseconds`; LineReader::kLate
    // when none came or the read failed, LineReader::kGone at end of file.
    int next_byte(int milliseconds);
    // Up to `most` bytes, as one read of the line would give them: what has
    // arrived so far, waiting up to `milliseconds` only when nothing has.
    // With `stop_before` (0 to 255), the bytes end before that byte when it
    // follows the first one: it and what comes after stay held.
    size_t take_reply(uint8_t* out, size_t most, int milliseconds, int stop_before = -1);
    // Keys still queued for a line that has been closed go with it.
    void drop_line_output() { line_queue_.attach(port_.fd()); }
    // Drops what is held and everything the line has now.
    void discard_pending() { reader().discard_pending(); }
    // What the board sent until now, held or still in the line, goes to the
    // sinks as plain text, and a request under way is dropped: called before
    // a reset pulse ends, so that a request the board made before it
    // restarted is never answered to the restarted board.
    void show_pending_as_text();

private:
    // Plain board bytes into the console queue, while it has room.
    class ConsoleSink : public Sink {
    public:
        ConsoleSink(OutputQueue& queue, LineStart& line_start) : queue_(queue), line_start_(line_start) {}
        void put(const uint8_t* bytes, size_t count) override
        {
            queue_.push(bytes, count);
            line_start_.shown(bytes, count);
        }
        size_t room() const override { return queue_.room(); }

    private:
        OutputQueue& queue_;
        LineStart& line_start_;
    };
    // File-service answers: out at once, behind keys still waiting.
    class LineSink : public Sink {
    public:
        explicit LineSink(Session& session) : session_(session) {}
        void put(const uint8_t* bytes, size_t count) override { session_.send_to_line(bytes, count); }

    private:
        Session& session_;
    };
    // File-service progress: where the program's messages go.
    class MessageSink : public Sink {
    public:
        explicit MessageSink(Session& session) : session_(session) {}
        void put(const uint8_t* bytes, size_t count) override { session_.show_message(bytes, count); }

    private:
        Session& session_;
    };

    LineReader::Fill wait_and_fill(int milliseconds);

    Clock& clock_;
    ConsoleDescriptors console_;
    bool messages_on_console_;
    SerialPort port_;
    LineReader reader_;
    OutputQueue line_queue_;
    OutputQueue console_queue_;
    LineStart console_line_;
    ConsoleSink console_sink_;
    LineSink answer_sink_;
    MessageSink progress_sink_;
    FileService files_;
    Pipeline pipeline_;
};

// Next byte from the line (0 to 255), waiting up to 5 seconds for it; -1
// when none came in time or the read failed; 0 when the line reports end of file.
int sd_getchar(Session& session);
