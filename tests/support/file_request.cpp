/*
 * Lays out file service requests and replies as byte strings, and turns a request into the events
 * that follow its escape byte.
 */
#include "file_request.h"

namespace bench {

std::string file_request(char command, const std::string& payload)
{
    // The length is a single byte, so a payload over 255 bytes would announce its size modulo 256.
    std::string request = {static_cast<char>(kFileServiceEscape), command, static_cast<char>(payload.size())};
    return request + payload;
}

std::string read_request(uint8_t count)
{
    return {static_cast<char>(kFileServiceEscape), static_cast<char>(QV_FILE_READ), static_cast<char>(count)};
}

std::string file_reply(int status, int count, const std::string& data)
{
    std::string reply(QV_REPLY_HEAD_SIZE, '\0');
    reply[QV_REPLY_STATUS_AT] = static_cast<char>(status);
    reply[QV_REPLY_COUNT_AT] = static_cast<char>(count);
    return reply + data;
}

std::vector<int> request_events(const std::string& request)
{
    std::vector<int> events;
    for (size_t i = 1; i < request.size(); ++i) {
        // Going through uint8_t keeps a byte such as 0xE0 at 224 where char is signed, instead of
        // -32.
        events.push_back(static_cast<uint8_t>(request[i]));
    }
    return events;
}

}  // namespace bench
