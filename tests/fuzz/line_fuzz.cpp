// libFuzzer target for the line side of quorvel: whatever a board (or noise
// on the wire) may send goes through the real line reader and the real
// pipeline of received bytes, which hands each escape and the request after
// it to the real file service. A silent board's byte deadlines are passed
// at once: time here is the harness's own.
//
// Input: the first byte chooses how the line ends once the bytes run out
// (odd: end of file, as an unplugged adapter; even: the board falls silent),
// the rest is what the board sends.
//
// File operations stay inside a scratch directory: the program works there,
// and a '/' from the input is turned into '_', so no name reaches outside it
// (no absolute path, no "../x"). The directory holds a FIFO and a small file
// for the requests to find, and is emptied of everything else after each run.

#include "file_service.h"
#include "terminal/line_reader.h"
#include "views/pipeline.h"
#include "qv_protocol.h"
#include "serial.h"
#include "views/sink.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kFifoName[] = "fifo";
const char kDataName[] = "data";
const char kDataContent[] = "0123456789 host file\n";
// All of an input is in flight on the line before it is read: it must fit
// the socket's buffer.
constexpr size_t kMostInput = 64 * 1024;

// Takes what would go to the board or the console, reading every byte so
// that the sanitizer sees one handed over from outside what was filled.
class ReadingSink : public Sink {
public:
    void put(const uint8_t* bytes, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            sum += bytes[i];
        }
    }
    unsigned sum = 0;
};

// Answers to the board: a status byte and a count byte, then for a read
// `count` bytes of data; nothing else may ever go out.
class AnswerSink : public ReadingSink {
public:
    void put(const uint8_t* bytes, size_t count) override
    {
        ReadingSink::put(bytes, count);
        if (count != QV_REPLY_HEAD_SIZE &&
            !(count > QV_REPLY_HEAD_SIZE && count == QV_REPLY_HEAD_SIZE + bytes[QV_REPLY_COUNT_AT])) {
            fprintf(stderr, "answer of %zu bytes breaks the reply layout\n", count);
            abort();
        }
    }
};

std::string scratch_path;

void empty_scratch_directory()
{
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        abort();
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != kFifoName) {
            names.push_back(name);
        }
    }
    closedir(directory);
    for (const std::string& name : names) {
        unlink(name.c_str());
    }
}

void remove_scratch_directory()
{
    empty_scratch_directory();
    unlink(kFifoName);
    unlink(kDataName);
    if (chdir("/") == 0) {
        rmdir(scratch_path.c_str());
    }
}

// Under $TMPDIR, so that a run which ends by a finding (no exit handlers)
// leaves it where the caller cleans up.
void make_scratch_directory()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/quorvel-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr || chdir(pattern.c_str()) != 0) {
        perror("scratch directory");
        abort();
    }
    scratch_path = pattern;
    atexit(remove_scratch_directory);
    if (mkfifo(kFifoName, 0600) != 0) {
        perror("mkfifo");
        abort();
    }
}

// Everything but the FIFO goes; the data file is written again.
void restore_scratch_directory()
{
    empty_scratch_directory();
    FILE* data = fopen(kDataName, "w");
    if (data != nullptr) {
        fputs(kDataContent, data);
        fclose(data);
    }
}

// The board's end of the line and ours, with everything it sends already
// in flight; when the line is to end, the board's end is shut.
struct Line {
    int ours = -1;
    int boards = -1;
    ~Line()
    {
        close(ours);
        close(boards);
    }
};

bool open_line(Line& line, const std::vector<uint8_t>& sent, bool ends)
{
    int ends_of_pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_of_pair) != 0) {
        return false;
    }
    line.ours = ends_of_pair[0];
    line.boards = ends_of_pair[1];
    const int size = static_cast<int>(sent.size() + 4096);
    setsockopt(line.boards, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(line.ours, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    fcntl(line.ours, F_SETFL, O_NONBLOCK);
    fcntl(line.boards, F_SETFL, O_NONBLOCK);  // a full buffer is an error here, not a wait for ever
    size_t done = 0;
    while (done < sent.size()) {
        const ssize_t written = write(line.boards, sent.data() + done, sent.size() - done);
        if (written <= 0) {
            perror("line");
            return false;
        }
        done += static_cast<size_t>(written);
    }
    if (ends) {
        shutdown(line.boards, SHUT_WR);
    }
    return true;
}

// The line's bytes into the pipeline as they come; when the board is silent
// with a request under way, its next byte's deadline passes.
void relay_line(LineReader& line, Pipeline& pipeline)
{
    int64_t now = 0;
    for (;;) {
        const LineReader::Fill result = line.fill();
        if (line.held() > 0) {
            const size_t taken = pipeline.take(line.data(), line.held(), now);
            if (taken == 0) {
                abort();  // no sink here is ever full
            }
            line.consume(taken);
            continue;
        }
        if (result == LineReader::Fill::kEnded || result == LineReader::Fill::kFailed) {
            pipeline.line_ended();
            return;
        }
        if (!pipeline.in_request()) {
            return;
        }
        now = pipeline.deadline();
        pipeline.time_passes(now);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    make_scratch_directory();
    restore_scratch_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (size > kMostInput) {
        return 0;
    }
    const bool line_ends = (data[0] & 1) != 0;
    std::vector<uint8_t> sent(data + 1, data + size);
    for (uint8_t& byte : sent) {
        if (byte == '/') {
            byte = '_';
        }
    }
    Line line;
    if (!open_line(line, sent, line_ends)) {
        abort();
    }
    {
        SerialPort port(dup(line.ours));  // closes its own copy
        LineReader reader(port);
        AnswerSink answers;
        ReadingSink progress;
        ReadingSink console;
        FileService service(answers, progress);
        Pipeline pipeline(service);
        pipeline.add_sink(console);
        relay_line(reader, pipeline);
    }
    restore_scratch_directory();
    return 0;
}
