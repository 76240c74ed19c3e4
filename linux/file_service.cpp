#include "file_service.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

// The board kit names the statuses it may be sent; they are this system's errno values.
static_assert(QV_ENOENT == ENOENT && QV_EIO == EIO && QV_EBADF == EBADF && QV_EAGAIN == EAGAIN &&
                  QV_EACCES == EACCES && QV_ENODEV == ENODEV && QV_EISDIR == EISDIR && QV_EFBIG == EFBIG &&
                  QV_ENOSPC == ENOSPC && QV_ENAMETOOLONG == ENAMETOOLONG && QV_ETIMEDOUT == ETIMEDOUT,
              "the kit's status names must be the host's errno values");

namespace {

using BoardFile = FileService::BoardFile;
using Reply = FileService::Reply;

void add_to_total(int32_t& total, size_t count)
{
    total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(count));
}

void show_progress(BoardFile& file, const char* format, int32_t total)
{
    char text[32];
    const int length = snprintf(text, sizeof text, format, total);
    file.progress.put(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
}

// "W" went straight to the file; the close can still fail (a network file system).
int close_stream(BoardFile& file)
{
    if (file.arq == nullptr) {
        return 0;
    }
    const int result = fclose(file.arq);
    file.arq = nullptr;
    return result == 0 ? 0 : errno;
}

// A failed read must not look like end of file.
// The stream's error mark is cleared, so it speaks of this request alone.
int stream_error(FILE* stream)
{
    if (!ferror(stream)) {
        return 0;
    }
    const int error = errno != 0 ? errno : EIO;
    clearerr(stream);
    return error;
}

Reply open_stream(BoardFile& file, const FileRequest& request, const char* mode)
{
    close_stream(file);
    file.read_total = 0;
    file.written_total = 0;
    file.arq = open_host_file(reinterpret_cast<const char*>(request.payload), mode, file.scope);
    Reply reply;
    if (file.arq == nullptr) {
        reply.status = errno;
    }
    return reply;
}

Reply open_to_read(BoardFile& file, const FileRequest& request) { return open_stream(file, request, "r"); }

Reply open_to_write(BoardFile& file, const FileRequest& request) { return open_stream(file, request, "w"); }

Reply close_request(BoardFile& file, const FileRequest&)
{
    Reply reply;
    reply.status = close_stream(file);
    const uint8_t newline = '\n';
    file.progress.put(&newline, 1);
    return reply;
}

Reply read_from_stream(BoardFile& file, const FileRequest& request)
{
    Reply reply;
    reply.data = file.buffer;
    if (request.stalled) {
        // The board asked for nothing it could name.
    } else if (file.arq == nullptr) {
        reply.status = EBADF;
    } else {
        errno = 0;
        const size_t count = fread(file.buffer, 1, static_cast<size_t>(request.length), file.arq);
        reply.status = stream_error(file.arq);
        add_to_total(file.read_total, count);
        reply.count = static_cast<int>(count);
    }
    show_progress(file, "\rLeu %d", file.read_total);
    return reply;
}

// Data cut short by a stalled board is not the board's data: none of it is written.
Reply write_to_stream(BoardFile& file, const FileRequest& request)
{
    Reply reply;
    if (request.stalled) {
        reply.status = ETIMEDOUT;
    } else if (file.arq == nullptr) {
        reply.status = EBADF;
    } else {
        const size_t count =
            write_through(file.arq, request.payload, static_cast<size_t>(request.length), reply.status);
        add_to_total(file.written_total, count);
        reply.count = static_cast<int>(count);
    }
    show_progress(file, "\rN = %d", file.written_total);
    return reply;
}

// The board's commands. A command's length byte counts the payload after it
// unless `carries_payload` is false (then the command reads it as a number).
// Any other letter has a payload, which is ignored, and is answered 0, 0.
struct Command {
    int letter;
    bool carries_payload;
    Reply (*carry_out)(BoardFile& file, const FileRequest& request);
};

const Command kCommands[] = {
    {QV_FILE_OPEN_READ, true, open_to_read},
    {QV_FILE_OPEN_WRITE, true, open_to_write},
    {QV_FILE_CLOSE, true, close_request},
    {QV_FILE_READ, false, read_from_stream},
    {QV_FILE_WRITE, true, write_to_stream},
};

const Command* find_command(int letter)
{
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [letter](const Command& command) { return command.letter == letter; });
    return found == std::end(kCommands) ? nullptr : found;
}

}  // namespace

FileService::FileService(Sink& answers, Sink& progress) : answers_(answers), file_(progress)
{
}

FileService::~FileService()
{
    close_stream(file_);
}

bool FileService::carries_payload(int command) const
{
    const Command* found = find_command(command);
    return found == nullptr || found->carries_payload;
}

void FileService::serve(const FileRequest& request)
{
    const Command* found = find_command(request.command);
    answer(found == nullptr ? Reply() : found->carry_out(file_, request));
}

void FileService::answer(const Reply& reply)
{
    uint8_t bytes[QV_REPLY_HEAD_SIZE + QV_FILE_MAX_PAYLOAD];
    bytes[QV_REPLY_STATUS_AT] = static_cast<uint8_t>(reply.status & 0xFF);
    bytes[QV_REPLY_COUNT_AT] = static_cast<uint8_t>(reply.count & 0xFF);
    size_t size = QV_REPLY_HEAD_SIZE;
    if (reply.data != nullptr && reply.count > 0) {
        std::copy(reply.data, reply.data + reply.count, bytes + QV_REPLY_HEAD_SIZE);
        size += static_cast<size_t>(reply.count);
    }
    answers_.put(bytes, size);
}

// A named entry point kept for callers: serves one complete request.
void transfere(FileService& service, const FileRequest& request)
{
    service.serve(request);
}
