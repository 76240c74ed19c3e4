#include "upload.h"

#include "host_file.h"
#include "line_io.h"
#include "serial.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

const char* const errmsg[4] = {"OK", "File read error", "Checksum error", "No answer"};

namespace {

enum UploadStatus { kOk = 0, kFileReadError = 1, kChecksumError = 2, kNoAnswer = 3 };

constexpr int kAnswerWaitMilliseconds = 5000;
constexpr int kHexLineBufferSize = 80;  // fgets limit: pieces of at most 79 characters
constexpr int kReplyBufferSize = 80;
constexpr size_t kBlockSize = 256;
constexpr int kBlockAttempts = 3;
constexpr uint8_t kBlockMarker = 0xFF;

void report_status(int status)
{
    const std::string line = std::string(errmsg[status]) + "\n";
    show_message(line.data(), line.size());
}

// Record type "01" in columns 7 and 8 of a record (a piece that starts a line
// with ':'); the rest of a long line may hold "01" there by chance. The sum is
// the loader's own test, taken over signed characters: among hex digits only
// "01" gives 817.
bool is_end_of_file_record(const char* piece, size_t length, bool starts_line)
{
    if (!starts_line || length < 9 || piece[0] != ':') {
        return false;
    }
    const int high = static_cast<signed char>(piece[7]);
    const int low = static_cast<signed char>(piece[8]);
    return 16 * high + low == 817;
}

bool is_accepting_reply(char first)
{
    return first == '.' || first == 'E';
}

// One piece of the file out, one reply back. Returns true to go on.
bool send_hex_piece(FILE* file, const char* line, bool starts_line, int& status)
{
    const size_t length = strlen(line);
    (void)!write(sd, line, length);
    uint8_t reply[kReplyBufferSize];
    const size_t received = line_input().take_arrived(reply, sizeof reply, kAnswerWaitMilliseconds);
    if (received == 0) {
        status = kNoAnswer;
        return false;
    }
    show_on_console(reply, received);
    if (!is_accepting_reply(static_cast<char>(reply[0]))) {
        status = kNoAnswer;
        return false;
    }
    return !feof(file) && !is_end_of_file_record(line, length, starts_line);
}

uint8_t block_checksum(const uint8_t* data, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    return static_cast<uint8_t>(-sum);
}

void write_le16(unsigned value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF),
                              static_cast<uint8_t>((value >> 8) & 0xFF)};
    (void)!write(sd, bytes, sizeof bytes);
}

void send_block(uint16_t address, const uint8_t* data, size_t length)
{
    const uint8_t marker = kBlockMarker;
    const uint8_t checksum = block_checksum(data, length);
    (void)!write(sd, &marker, 1);
    write_le16(address);
    write_le16(static_cast<unsigned>(length));
    (void)!write(sd, data, length);
    (void)!write(sd, &checksum, 1);
}

// The first byte after a frame is its answer; -1 when none came in time.
int read_block_answer()
{
    const int answer = line_input().next_byte(kAnswerWaitMilliseconds);
    return answer < 0 ? -1 : answer;
}

// Status of a transfer whose next block read came back empty.
int status_after_empty_read(FILE* file)
{
    return feof(file) && !ferror(file) ? kOk : kFileReadError;
}

int send_blocks(FILE* file, uint16_t address)
{
    uint8_t block[kBlockSize];
    size_t length = fread(block, 1, sizeof block, file);
    if (length == 0) {
        return kFileReadError;
    }
    int attempts_left = kBlockAttempts;
    for (;;) {
        send_block(address, block, length);
        const int answer = read_block_answer();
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
        show_on_console(".", 1);
        length = fread(block, 1, sizeof block, file);
        if (length == 0) {
            return status_after_empty_read(file);
        }
        attempts_left = kBlockAttempts;
    }
}

// A FIFO or a device would hold the program before the terminal starts.
void report_open_failure(const char* path)
{
    if (errno == ENODEV || errno == EISDIR) {
        fprintf(stderr, "%s: Not a regular file\n", path);
    } else {
        perror(nullptr);
    }
}

}  // namespace

void envia_hex(const char* path)
{
    FILE* file = open_host_file(path, "rb");
    if (file == nullptr) {
        report_open_failure(path);
        return;
    }
    int status = kOk;
    char line[kHexLineBufferSize];
    bool starts_line = true;
    for (;;) {
        if (fgets(line, sizeof line, file) == nullptr) {
            if (ferror(file)) {
                status = kFileReadError;
            }
            break;
        }
        if (!send_hex_piece(file, line, starts_line, status)) {
            break;
        }
        const size_t length = strlen(line);
        starts_line = length > 0 && line[length - 1] == '\n';
    }
    report_status(status);
    fclose(file);
}

void envia_arquivo(const char* path, int address)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        perror(nullptr);
        return;
    }
    const int status = send_blocks(file, static_cast<uint16_t>(address & 0xFFFF));
    report_status(status);
    fclose(file);
}
