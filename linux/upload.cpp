#include "upload.h"
#include "system_error.h"

#include "host_file.h"
#include "session.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

const char* const errmsg[4] = {"OK", "File read error", "Checksum error", "No answer"};

namespace {

enum UploadStatus { kOk = 0, kFileReadError = 1, kChecksumError = 2, kNoAnswer = 3 };

constexpr size_t kBlockSize = 256;
constexpr int kBlockAttempts = 3;
constexpr uint8_t kBlockMarker = 0xFF;

void report_status(Session& session, int status)
{
    const std::string line = std::string(errmsg[status]) + "\n";
    session.show_message(line.data(), line.size());
}

uint8_t block_checksum(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    return static_cast<uint8_t>(-sum);
}

void send_le16(Session& session, unsigned value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF),
                              static_cast<uint8_t>((value >> 8) & 0xFF)};
    session.send_to_line(bytes, sizeof bytes);
}

void send_block(Session& session, uint16_t address, const uint8_t* data, size_t length)
{
    const uint8_t marker = kBlockMarker;
    const uint8_t checksum = block_checksum(data, length);
    session.send_to_line(&marker, 1);
    send_le16(session, address);
    send_le16(session, static_cast<unsigned>(length));
    session.send_to_line(data, length);
    session.send_to_line(&checksum, 1);
}

// The first byte after a frame is its answer; -1 when none came in time.
int read_block_answer(Session& session)
{
    const int answer = session.next_byte(kAnswerWaitMilliseconds);
    return answer < 0 ? -1 : answer;
}

// Status of a transfer whose next block read came back empty.
int status_after_empty_read(FILE* file)
{
    return feof(file) && !ferror(file) ? kOk : kFileReadError;
}

int send_blocks(Session& session, FILE* file, uint16_t address)
{
    uint8_t block[kBlockSize];
    size_t length = fread(block, 1, sizeof block, file);
    if (length == 0) {
        return kFileReadError;
    }
    int attempts_left = kBlockAttempts;
    for (;;) {
        send_block(session, address, block, length);
        const int answer = read_block_answer(session);
        if (answer < 0) {
            return kNoAnswer;
        }
        if (answer != 0) {
            if (--attempts_left == 0) {
                return kChecksumError;
            }
            continue;
        }
        address = static_cast<uint16_t>(address + length);
        session.show_on_console(".", 1);
        length = fread(block, 1, sizeof block, file);
        if (length == 0) {
            return status_after_empty_read(file);
        }
        attempts_left = kBlockAttempts;
    }
}

}  // namespace

// A named entry point kept for callers: the session's HEX upload.
UploadOutcome envia_hex(Session& session, const char* path)
{
    return session.upload_hex(path).result.outcome;
}

UploadOutcome envia_hex(Session& session, const char* path, FILE* file)
{
    return session.upload_hex(path, file).result.outcome;
}

FILE* open_hex_file(const char* path, bool naming_it)
{
    FILE* file = open_host_file(path, "rb");
    if (file == nullptr && (errno == ENODEV || errno == EISDIR)) {
        fprintf(stderr, "%s: Not a regular file\n", path);
    } else if (file == nullptr) {
        say_system_error(naming_it ? path : "", errno);
    }
    return file;
}

FILE* open_upload_only_file(const char* path)
{
    return open_hex_file(path, true);
}

// A named entry point kept for callers: nothing in quorvel starts a block upload.
void envia_arquivo(Session& session, const char* path, int address)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        say_system_error("", errno);
        return;
    }
    const int status = send_blocks(session, file, static_cast<uint16_t>(address & 0xFFFF));
    report_status(session, status);
    fclose(file);
}
