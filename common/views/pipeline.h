#pragma once
// The one way every byte from the board goes once the terminal runs: plain
// bytes to the sinks, an escape and the request after it to the file
// service. Time is passed in, so a request's byte deadlines are timers
// rather than waits: the caller goes on reading keys while a request trickles.

#include "files/file_request_parser.h"
#include "views/sink.h"

#include <cstddef>
#include <cstdint>
#include <climits>
#include <vector>

class Pipeline {
public:
    // Silence after which the board is taken to have paused.
    static constexpr int64_t kPauseMilliseconds = 100;
    static constexpr int64_t kNoDeadline = INT64_MAX;

    explicit Pipeline(RequestHandler& requests) : requests_(&requests) {}
    // Without a file service: 0xE0 is a byte like any other.
    Pipeline() = default;
    void serve(RequestHandler& requests) { requests_ = &requests; }
    void serve_no_requests() { requests_ = nullptr; }
    bool serving() const { return requests_ != nullptr; }

    // Sinks get the plain bytes in the order they were added.
    void add_sink(Sink& sink) { sinks_.push_back(&sink); }
    void clear_sinks() { sinks_.clear(); }

    // Takes bytes the line brought at `now`. Stops early when a sink has no
    // room for the next plain byte, or the file service none for the next
    // request's answer; returns how many bytes were taken.
    size_t take(const uint8_t* bytes, size_t count, int64_t now);

    // Time has come to `now`: a request whose next byte is overdue is served
    // with what came, and sinks waiting for a pause get it once the board
    // has been silent for kPauseMilliseconds.
    void time_passes(int64_t now);

    // Sinks holding a part line back show it now (the chains are about to change).
    void finish_lines() { pause_sinks(); }

    // Whether a request is under way, and when its next byte is due.
    bool in_request() const { return parser_.active(); }
    int64_t deadline() const { return parser_.deadline(); }
    // When a sink's pause is due; kNoDeadline when none waits for one.
    int64_t pause_deadline() const;

    // The line ended: a request cut short is not the board's whole request,
    // and nobody is there to answer it.
    void line_ended() { drop_request(); }
    // The board restarted: what it had begun of a request is not answered.
    void drop_request() { parser_.abandon(); }

    // Bytes that are text whatever they hold (what the board sent before it
    // restarted): to every sink at once, room or not.
    void take_as_text(const uint8_t* bytes, size_t count);

private:
    size_t sinks_room() const;
    void pause_sinks();
    size_t take_plain(const uint8_t* bytes, size_t count);
    size_t take_request(const uint8_t* bytes, size_t count, int64_t now);

    bool serves_requests() const { return requests_ != nullptr; }

    RequestHandler* requests_ = nullptr;
    std::vector<Sink*> sinks_;
    FileRequestParser parser_;
    int64_t last_plain_ = 0;  // when plain bytes last came
};
