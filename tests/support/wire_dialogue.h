#pragma once
// Plays a worked example's steps as the board, against a host program that
// is already running, and checks every byte the host sends.

#include "sim_board.h"
#include "wire_example.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace bench {

struct DialogueTimes {
    milliseconds host_step{15000};  // long enough for a request that times out
    milliseconds first_host_step{15000};  // may include the host's start-up
    milliseconds quiet{150};  // anything sent beyond a step shows within this
    // When the host runs on a clock the test moves: moves it on by the given
    // milliseconds once the host is at rest, false when it never came to
    // rest. A silence is then passed on that clock instead of waited for.
    std::function<bool(int)> move_clock;
};

// Waits up to 10 s (a message may follow a 5 s wait) for the host's standard error (as `host_errors` reads it) to hold `text`.
inline bool errors_show(const std::function<std::string()>& host_errors, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (host_errors().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// `board` is the board's end of the line: a SimBoard, or any end with the
// same send, received and wait_for_count.
// A silence on the host's clock: nothing comes until the last millisecond
// of it has passed.
template <class Board>
void pass_silence(Board& board, int seconds, size_t seen, const DialogueTimes& times)
{
    ASSERT_TRUE(times.move_clock(seconds * 1000 - 1)) << "the host did not come to rest";
    std::this_thread::sleep_for(times.quiet);
    EXPECT_EQ("(nothing)", shown(board.received().substr(seen))) << "the host answered early";
    ASSERT_TRUE(times.move_clock(1)) << "the host did not come to rest";
}

template <class Board>
void play_dialogue(Board& board, const Example& example, const std::function<std::string()>& host_errors,
                          const DialogueTimes& times = DialogueTimes())
{
    using Clock = std::chrono::steady_clock;
    size_t seen = 0;
    bool first = true;
    // A silence: the host's next bytes must come neither early nor very late.
    int silence_seconds = 0;
    Clock::time_point silence_from = Clock::now();
    for (const Step& step : example.steps) {
        SCOPED_TRACE("README.md line " + std::to_string(step.line));
        switch (step.kind) {
        case Step::Kind::kBoardSends:
            board.send(step.bytes);
            break;
        case Step::Kind::kHostSends: {
            board.wait_for_count(seen + step.bytes.size(), first ? times.first_host_step : times.host_step);
            first = false;
            if (silence_seconds > 0) {
                const long waited_ms = static_cast<long>(
                    std::chrono::duration_cast<milliseconds>(Clock::now() - silence_from).count());
                EXPECT_GE(waited_ms, silence_seconds * 1000L - 1000) << "the host answered early";
                EXPECT_LE(waited_ms, silence_seconds * 1000L + 3000) << "the host answered late";
                silence_seconds = 0;
            }
            std::this_thread::sleep_for(times.quiet);
            const std::string sent = board.received().substr(seen);
            ASSERT_EQ(shown(step.bytes), shown(sent));
            seen += sent.size();
            break;
        }
        case Step::Kind::kStderr:
            EXPECT_TRUE(errors_show(host_errors, step.bytes))
                << "standard error lacks " << shown(step.bytes) << "; it holds " << shown(host_errors());
            break;
        case Step::Kind::kSilence:
            if (times.move_clock) {
                pass_silence(board, step.seconds, seen, times);
                break;
            }
            silence_seconds = step.seconds;
            silence_from = Clock::now();
            break;
        }
    }
    std::this_thread::sleep_for(times.quiet);
    EXPECT_EQ("(nothing)", shown(board.received().substr(seen))) << "the host sent more than the example shows";
}

}  // namespace bench
