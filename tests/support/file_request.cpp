#include "file_request.h"

namespace bench {

std::string file_request(char command, const std::string& payload)
{
    std::string request = {static_cast<char>(kFileServiceEscape), command, static_cast<char>(payload.size())};
    return request + payload;
}

std::string read_request(uint8_t count)
{
    return {static_cast<char>(kFileServiceEscape), 'R', static_cast<char>(count)};
}

}  // namespace bench
