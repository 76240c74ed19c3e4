#pragma once
// The file service in-process: what the board sends after the escape byte is
// a script of events (bytes, or a byte that comes too late) played through
// the pipeline with a clock of the script's own, and what the service
// answers or prints is collected as text.

#include "file_request.h"
#include "file_service.h"
#include "views/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace file_service_script {

// What the board sends after the escape byte, one event per byte: a byte,
// kLate where the board falls silent until that byte is overdue, or kGone
// where the line ends. Once the events run out, silence.
class Script {
public:
    static constexpr int kLate = -1;
    static constexpr int kGone = -2;

    // Plays the events through the real pipeline into `service` until the
    // request is over: served, or abandoned at the end of the line. `command`,
    // when given, is sent first without counting as an event.
    void play(FileService& service, int command = -1)
    {
        Pipeline pipeline(service);
        send(pipeline, QV_FILE_ESCAPE);
        if (command >= 0) {
            send(pipeline, static_cast<uint8_t>(command));
        }
        while (pipeline.in_request()) {
            waits.push_back(static_cast<int>(pipeline.deadline() - now));
            const int event = next < events.size() ? events[next++] : kLate;
            if (event == kGone) {
                pipeline.line_ended();
            } else if (event == kLate) {
                now = pipeline.deadline();
                pipeline.time_passes(now);
            } else {
                send(pipeline, static_cast<uint8_t>(event));
            }
        }
    }
    size_t left() const { return events.size() - next; }

    std::vector<int> events;
    size_t next = 0;
    std::vector<int> waits;  // how long each byte could still be waited for
    int64_t now = 0;         // the board's clock, in milliseconds

private:
    void send(Pipeline& pipeline, uint8_t byte)
    {
        ASSERT_EQ(1u, pipeline.take(&byte, 1, now));
    }
};

class Collect : public Sink {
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
