#pragma once
// The file service in-process: what the board sends after the escape byte is
// a script of events (bytes, or a byte that comes too late), and what the
// service answers or prints is collected as text.

#include "file_request.h"
#include "file_service.h"

#include <string>
#include <vector>

namespace file_service_script {

// What the board sends after the escape byte, one event per byte; once the
// events run out, silence.
class Script : public RequestSource {
public:
    int next_byte(int milliseconds) override
    {
        waits.push_back(milliseconds);
        if (next == events.size()) {
            return kLate;
        }
        return events[next++];
    }
    size_t left() const { return events.size() - next; }

    std::vector<int> events;
    size_t next = 0;
    std::vector<int> waits;  // how long each byte was waited for
};

class Collect : public ByteSink {
public:
    void put(const uint8_t* bytes, size_t count) override { text.append(reinterpret_cast<const char*>(bytes), count); }
    std::string text;
};

inline std::vector<int> request(uint8_t command, const std::string& payload)
{
    return bench::request_events(bench::file_request(static_cast<char>(command), payload));
}

inline std::vector<int> read_request(int wanted)
{
    return bench::request_events(bench::read_request(static_cast<uint8_t>(wanted)));
}

inline std::vector<int> operator+(std::vector<int> first, const std::vector<int>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline std::string reply(int status, int count, const std::string& data = "")
{
    return bench::file_reply(status, count, data);
}

}  // namespace file_service_script
