#pragma once
// One run of the terminal: the port, and the pipeline that every received
// byte goes through on its way to the console. The terminal loop and the
// uploads take it.

#include "board_views.h"
#include "comm.h"
#include "pipeline.h"
#include "sink.h"

// Standard output, in text mode: a received LF shows as CR LF.
class ConsoleSink : public Sink {
public:
    void put(const uint8_t* bytes, size_t count) override;
};

class Session {
public:
    Session() { pipeline_.add_sink(console_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CommPort& port() { return port_; }
    Pipeline& pipeline() { return pipeline_; }
    Sink& console_sink() { return console_; }

    // The board's bytes go through `views` (which end in the console sink)
    // instead of straight to the console.
    void show_board_through(BoardViews& views);

    // Upload answers go to standard output rather than straight to the
    // console: upload-only mode, run from a script.
    void show_answers_on_standard_output() { answers_on_standard_output_ = true; }
    bool answers_on_standard_output() const { return answers_on_standard_output_; }

private:
    CommPort port_;
    ConsoleSink console_;
    Pipeline pipeline_;
    bool answers_on_standard_output_ = false;
};
