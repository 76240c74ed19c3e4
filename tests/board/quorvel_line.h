#pragma once
// The real quorvel on the board's pty line: started with its console on a
// pty, its DTR pulses recorded, and ready once its start-up reset is over.
// The test is the board: it speaks on `line` through the kit.

#include "dtr_wire.h"
#include "program_run.h"
#include "pty_line.h"
#include "qv_board.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace kit {

using std::chrono::milliseconds;

// A qv_link over a pty line.
inline qv_link link_over(ptyboard::PtyLine& line)
{
    qv_link link{};
    link.send = [](void* context, uint8_t byte) { static_cast<ptyboard::PtyLine*>(context)->send(byte); };
    link.receive = [](void* context, uint16_t timeout_ms) {
        return static_cast<ptyboard::PtyLine*>(context)->receive(timeout_ms);
    };
    link.context = &line;
    return link;
}

class QuorvelOnTheLine : public ::testing::Test {
protected:
    // Starts quorvel on the line in `dir` and waits until its reset pulse is over.
    void start_quorvel()
    {
        bench::RunOptions options;
        options.argv = {QUORVEL_PATH, line.port_path()};
        options.working_directory = dir.path();
        options.env = {"LD_PRELOAD=" + ptyboard::modem_recorder_library(), "MODEM_RECORD=" + dir.file("modem")};
        run = std::make_unique<bench::ProgramRun>(options);
        ptyboard::DtrWire dtr(dir.file("modem"));
        size_t edges = 0;
        for (int i = 0; i < 500 && edges < 2; ++i) {
            edges += dtr.poll().size();
            std::this_thread::sleep_for(milliseconds(10));
        }
        ASSERT_EQ(2u, edges) << "no reset pulse from quorvel: " << run->err();
    }

    // Ctrl-X, and quorvel's exit status.
    int quit()
    {
        run->type("\x18");
        return run->wait_exit(milliseconds(10000));
    }

    ptyboard::PtyLine line;
    qv_link link = link_over(line);
    bench::TempDir dir;
    std::unique_ptr<bench::ProgramRun> run;
};

}  // namespace kit
