#include "file_service.h"

#include "host_file.h"

#include <algorithm>
#include <cerrno>

using namespace file_protocol;

// The board kit names the statuses it may be sent; they are this system's errno values.
static_assert(QV_ENOENT == ENOENT && QV_EIO == EIO && QV_EBADF == EBADF && QV_EAGAIN == EAGAIN &&
                  QV_EACCES == EACCES && QV_ENODEV == ENODEV && QV_EISDIR == EISDIR && QV_EFBIG == EFBIG &&
                  QV_ENOSPC == ENOSPC && QV_ENAMETOOLONG == ENAMETOOLONG && QV_ETIMEDOUT == ETIMEDOUT,
              "the kit's status names must be the host's errno values");

FileService::FileService(Sink& answers, Sink& progress) : answers_(answers), progress_(progress)
{
}

FileService::~FileService()
{
    close_stream();
}

void FileService::serve(const FileRequest& request)
{
    Reply reply;
    bool with_data = false;
    switch (request.command) {
    case kOpenForReading:
        reply = open_stream(request, "r");
        break;
    case kOpenForWriting:
        reply = open_stream(request, "w");
        break;
    case kClose:
        reply = close_request();
        break;
    case kRead:
        reply = read_from_stream(request);
        with_data = true;
        break;
    case kWrite:
        reply = write_to_stream(request);
        break;
    default:
        break;
    }
    answer(reply, with_data);
}

void FileService::add_to_total(size_t count)
{
    ntotal_ = static_cast<int32_t>(static_cast<uint32_t>(ntotal_) + static_cast<uint32_t>(count));
}

// "W" went straight to the file; the close can still fail (a network file system).
int FileService::close_stream()
{
    if (arq_ == nullptr) {
        return 0;
    }
    const int result = fclose(arq_);
    arq_ = nullptr;
    return result == 0 ? 0 : errno;
}

FileService::Reply FileService::open_stream(const FileRequest& request, const char* mode)
{
    close_stream();
    ntotal_ = 0;
    arq_ = open_host_file(reinterpret_cast<const char*>(request.payload), mode, scope_);
    Reply reply;
    if (arq_ == nullptr) {
        reply.status = errno;
    }
    return reply;
}

FileService::Reply FileService::read_from_stream(const FileRequest& request)
{
    Reply reply;
    if (request.stalled) {
        // The board asked for nothing it could name.
    } else if (arq_ == nullptr) {
        reply.status = EBADF;
    } else {
        errno = 0;
        const size_t count = fread(buffer_, 1, static_cast<size_t>(request.length), arq_);
        reply.status = stream_error();
        add_to_total(count);
        reply.count = static_cast<int>(count);
    }
    show_progress("\rLeu %d");
    return reply;
}

// Data cut short by a stalled board is not the board's data: none of it is written.
FileService::Reply FileService::write_to_stream(const FileRequest& request)
{
    Reply reply;
    if (request.stalled) {
        reply.status = ETIMEDOUT;
    } else if (arq_ == nullptr) {
        reply.status = EBADF;
    } else {
        const size_t count = write_through(arq_, request.payload, static_cast<size_t>(request.length), reply.status);
        add_to_total(count);
        reply.count = static_cast<int>(count);
    }
    show_progress("\rN = %d");
    return reply;
}

// A failed read must not look like end of file.
// The stream's error mark is cleared, so it speaks of this request alone.
int FileService::stream_error()
{
    if (!ferror(arq_)) {
        return 0;
    }
    const int error = errno != 0 ? errno : EIO;
    clearerr(arq_);
    return error;
}

FileService::Reply FileService::close_request()
{
    Reply reply;
    reply.status = close_stream();
    const uint8_t newline = '\n';
    progress_.put(&newline, 1);
    return reply;
}

void FileService::show_progress(const char* format)
{
    char text[32];
    const int length = snprintf(text, sizeof text, format, ntotal_);
    progress_.put(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
}

void FileService::answer(const Reply& reply, bool with_data)
{
    uint8_t bytes[kReplyHeadSize + kBufferSize];
    bytes[kStatusOffset] = static_cast<uint8_t>(reply.status & 0xFF);
    bytes[kCountOffset] = static_cast<uint8_t>(reply.count & 0xFF);
    size_t size = kReplyHeadSize;
    if (with_data && reply.count > 0) {
        std::copy(buffer_, buffer_ + reply.count, bytes + kReplyHeadSize);
        size += static_cast<size_t>(reply.count);
    }
    answers_.put(bytes, size);
}

void transfere(FileService& service, const FileRequest& request)
{
    service.serve(request);
}
