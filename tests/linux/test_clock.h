#pragma once
// Time the test passes itself. A wait of the code under test sees at once
// whatever is ready, really; its timeout runs out only when the test has
// moved the clock that far. So a 5 s timeout costs nothing, and the code
// may run on a thread of its own while the test plays the board and keys.

#include "poll_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

class TestClock : public PollClock {
public:
    // Alone: the code runs on the test's own thread, and a wait that finds
    // nothing ready passes its whole timeout at once.
    enum Mode { kAlone, kMovedByTest };
    explicit TestClock(Mode mode = kAlone) : mode_(mode) {}

    int64_t now() override { return now_; }

    int wait(struct pollfd* watch, nfds_t count, int milliseconds) override
    {
        if (mode_ == kAlone) {
            const int ready = poll(watch, count, 0);
            if (ready == 0 && milliseconds > 0) {
                now_ += milliseconds;
            }
            return ready;
        }
        const int64_t until = milliseconds < 0 ? INT64_MAX : now_ + milliseconds;
        ++waiting_;
        for (;;) {
            const int ready = poll(watch, count, kSliceMilliseconds);
            if (ready == 0) {
                ++idle_polls_;
            }
            if (ready != 0 || now_ >= until) {
                --waiting_;
                return ready;
            }
        }
    }

    // The code's own sleeps (the reset pulse, the grace at the end) pass at
    // once, unless the test holds them.
    void sleep(int milliseconds) override
    {
        if (held_) {
            ++sleeping_;
            while (held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --sleeping_;
        }
        now_ += milliseconds;
    }

    // Sleeps begun from now on last until release_sleeps(), so the test can
    // act in the middle of one (keys typed during the reset pulse).
    void hold_sleeps() { held_ = true; }
    void release_sleeps() { held_ = false; }
    // A held sleep has begun (false when none did within a few seconds).
    bool wait_for_held_sleep()
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sleeping_ == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Moves time on once the code waits with nothing ready: whatever the
    // test sent before has been taken, at the time it came. Returns false
    // when the code did not come to rest within a few seconds.
    bool advance(int milliseconds)
    {
        if (!wait_for_rest()) {
            return false;
        }
        now_ += milliseconds;
        return true;
    }

    // Two polls that found nothing, both begun after this call.
    bool wait_for_rest()
    {
        const int64_t before = idle_polls_;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waiting_ == 0 || idle_polls_ < before + 2) {
            if (std::chrono::steady_clock::now() > give_up) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    static constexpr int kSliceMilliseconds = 2;
    Mode mode_;
    std::atomic<int64_t> now_{1000};
    std::atomic<int> waiting_{0};
    std::atomic<int64_t> idle_polls_{0};
    std::atomic<bool> held_{false};
    std::atomic<int> sleeping_{0};
};
