#pragma once
// The terminal core in-process on a made-up world: a port, a console and a
// clock whose every event is on one timeline the test writes. A wait moves
// the clock to the next event, so a 5 s wait costs nothing, and a loop that
// would wait for ever with nothing left to happen is a failure, not a hang.

#include "terminal/terminal_io.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

class Timeline : public Clock {
public:
    int64_t now() override { return now_; }
    void sleep(int milliseconds) override { advance_to(now_ + milliseconds); }

    void at(int64_t when, std::function<void()> act) { events_.emplace(when, std::move(act)); }
    bool has_events() const { return !events_.empty(); }
    int64_t next_event() const { return events_.begin()->first; }

    // Runs every event due by `when`, each at its own time.
    void advance_to(int64_t when)
    {
        while (!events_.empty() && events_.begin()->first <= when) {
            auto event = events_.begin();
            now_ = std::max(now_, event->first);
            std::function<void()> act = std::move(event->second);
            events_.erase(event);
            act();
        }
        now_ = std::max(now_, when);
    }

private:
    int64_t now_ = 0;
    std::multimap<int64_t, std::function<void()>> events_;
};

class Port : public ::Port {
public:
    explicit Port(Timeline& time, std::string name = "COM3") : time_(time), name_(std::move(name)) {}

    // The board's side.
    void board_sends(const std::string& bytes) { to_host_ += bytes; }
    void goes_away() { gone_ = true; }
    void comes_back() { back_ = true; }
    // Called with each write, to answer it.
    std::function<void(const std::string&)> board_reads;
    std::string received;           // everything the host wrote
    std::vector<int64_t> pulses;    // when DTR went high
    struct LineChange {
        int64_t at;
        ModemLine line;
        bool on;
        bool operator==(const LineChange& other) const
        {
            return at == other.at && line == other.line && on == other.on;
        }
    };
    std::vector<LineChange> line_changes;  // every DTR and RTS level asked for
    std::vector<int64_t> breaks;    // when a break was sent
    bool has_dtr = true;            // false: a pty, a network line
    bool has_break = true;
    int64_t takes_from = 0;         // the line takes nothing before then (a board that does not read)
    int reopens = 0;
    bool comes_back_ever = true;

    bool is_open() const override { return open_; }
    const std::string& name() const override { return name_; }
    long read(uint8_t* into, size_t most) override
    {
        if (!open_ || (gone_ && to_host_.empty())) {
            return kFailed;
        }
        const size_t count = std::min(most, to_host_.size());
        to_host_.copy(reinterpret_cast<char*>(into), count);
        to_host_.erase(0, count);
        return static_cast<long>(count);
    }
    long write(const uint8_t* bytes, size_t count) override
    {
        if (!open_ || gone_) {
            return kFailed;
        }
        if (!takes_bytes()) {
            return kNothingNow;
        }
        const std::string written(reinterpret_cast<const char*>(bytes), count);
        received += written;
        if (board_reads) {
            board_reads(written);
        }
        return static_cast<long>(count);
    }
    bool send_break() override
    {
        breaks.push_back(time_.now());
        return has_break;
    }
    bool set_rate(int rate) override
    {
        if (rate % 300 != 0) {  // this port's rates
            return false;
        }
        rate_ = rate;
        return true;
    }
    std::string describe() override { return name_ + " " + std::to_string(rate_) + " baud 8N1"; }
    bool reopen() override
    {
        ++reopens;
        open_ = back_;
        gone_ = !back_;
        return open_;
    }
    bool can_come_back() const override { return comes_back_ever; }
    void close() override { open_ = false; }

    bool has_news() const { return open_ && (!to_host_.empty() || gone_); }
    bool takes_bytes() const { return time_.now() >= takes_from; }

protected:
    bool drive_modem_line(ModemLine line, bool on) override
    {
        line_changes.push_back({time_.now(), line, on});
        if (line == ModemLine::dtr && on) {
            pulses.push_back(time_.now());
        }
        return has_dtr;
    }

private:
    Timeline& time_;
    std::string name_;
    std::string to_host_;
    bool open_ = true;
    bool gone_ = false;
    bool back_ = false;
    int rate_ = 9600;
};

class Console : public ::Console {
public:
    // quorvel's console shares its terminal with the messages; quorvane's
    // messages go to standard error, on the same window.
    explicit Console(bool messages_in_board_stream) : in_board_stream_(messages_in_board_stream) {}

    void types(const std::string& keys) { keys_ += keys; }
    std::vector<std::string> typed_lines;  // what ask_line gives, in turn
    std::function<void()> while_asking;    // what happens while the line is typed
    std::string screen;                    // everything shown, in order
    std::string answers;                   // upload answers shown apart
    std::vector<std::string> answer_writes;
    std::string messages;
    std::string prompts;

    bool has_keys() const { return !keys_.empty(); }

    long read_keys(uint8_t* into, size_t most) override
    {
        const size_t count = std::min(most, keys_.size());
        keys_.copy(reinterpret_cast<char*>(into), count);
        keys_.erase(0, count);
        return static_cast<long>(count);
    }
    long show(const uint8_t* bytes, size_t count) override
    {
        screen.append(reinterpret_cast<const char*>(bytes), count);
        return static_cast<long>(count);
    }
    void show_answers(const uint8_t* bytes, size_t count) override
    {
        const std::string shown(reinterpret_cast<const char*>(bytes), count);
        answers += shown;
        answer_writes.push_back(shown);
        screen += shown;
    }
    void message(const std::string& text) override
    {
        messages += text;
        screen += text;
    }
    bool messages_share_screen() const override { return true; }
    bool messages_in_board_stream() const override { return in_board_stream_; }
    std::string ask_line(const std::string& prompt) override
    {
        prompts += prompt;
        screen += prompt;
        if (while_asking) {
            while_asking();
        }
        if (typed_lines.empty()) {
            return "";
        }
        const std::string line = typed_lines.front();
        typed_lines.erase(typed_lines.begin());
        return line;
    }
    void raw(bool) override {}

private:
    std::string keys_;
    bool in_board_stream_;
};

// The wait: what is ready now, else the clock moves to the next event.
class Waiter : public ::Waiter {
public:
    Waiter(Timeline& time, Port& port, Console& console) : time_(time), port_(port), console_(console) {}

    Events wait(const Events& wanted, int milliseconds) override
    {
        const int64_t until = milliseconds < 0 ? INT64_MAX : time_.now() + milliseconds;
        for (;;) {
            Events found;
            found.keys = wanted.keys && console_.has_keys();
            found.console_room = wanted.console_room;
            found.line_bytes = wanted.line_bytes && port_.has_news();
            found.line_room = wanted.line_room && port_.is_open() && port_.takes_bytes();
            if (found.any()) {
                return found;
            }
            if (!time_.has_events() || time_.next_event() > until) {
                if (until == INT64_MAX) {
                    throw std::runtime_error("waits for ever: nothing is left to happen");
                }
                time_.advance_to(until);
                return found;
            }
            time_.advance_to(time_.next_event());
        }
    }

private:
    Timeline& time_;
    Port& port_;
    Console& console_;
};

}  // namespace fake
