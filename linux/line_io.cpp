#include "line_io.h"

#include "file_service.h"
#include "serial.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kNoLimit = static_cast<size_t>(-1);

class LineSource : public RequestSource {
public:
    int next_byte(int milliseconds) override
    {
        const int byte = line_input().next_byte(milliseconds);
        return byte == LineReader::kGone ? kGone : byte < 0 ? kLate : byte;
    }
};

// A reply goes out at once, behind any keys still waiting for the line.
class LineSink : public ByteSink {
public:
    void put(const uint8_t* bytes, size_t count) override
    {
        line_output().push(bytes, count);
        line_output().flush();
    }
};

bool same_terminal(int first, int second)
{
    struct stat a;
    struct stat b;
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

// Progress text goes where the program's messages go.
class ProgressSink : public ByteSink {
public:
    void put(const uint8_t* bytes, size_t count) override { show_message(bytes, count); }
};

LineSource line_source;
LineSink line_sink;
ProgressSink progress_sink;

}  // namespace

LineReader& line_input()
{
    static LineReader reader;
    reader.attach(sd);
    return reader;
}

OutputQueue& line_output()
{
    static OutputQueue queue(kNoLimit);
    queue.attach(sd);
    return queue;
}

OutputQueue& console_output()
{
    static OutputQueue queue(kConsoleQueueBytes);
    queue.attach(STDIN_FILENO);
    return queue;
}

void show_on_console(const void* bytes, size_t count)
{
    console_output().push(static_cast<const uint8_t*>(bytes), count);
    console_output().flush();
}

void show_pending_as_text()
{
    LineReader& line = line_input();
    do {
        show_on_console(line.data(), line.held());
        line.consume(line.held());
    } while (line.fill() == LineReader::Fill::kGot);
}

// On the console's own terminal a message takes its place behind the board
// bytes still waiting there, so it neither jumps ahead of them nor is dropped
// while the console is paused (standard error shares the console's
// non-blocking mode there).
void show_message(const void* bytes, size_t count)
{
    static const bool on_console = same_terminal(STDERR_FILENO, STDIN_FILENO);
    if (on_console) {
        show_on_console(bytes, count);
    } else {
        fwrite(bytes, 1, count, stderr);
    }
}

int sd_getchar()
{
    const int byte = line_input().next_byte(file_protocol::kByteWaitMilliseconds);
    return byte == LineReader::kGone ? 0 : byte;
}

void transfere(int command)
{
    static FileService service(line_source, line_sink, progress_sink);
    service.serve(command);
}
