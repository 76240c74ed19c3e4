#pragma once
// A test of quorvane.exe on one simulated board at COM1: started, past its
// start-up reset, and quit with Ctrl-X.

#include "quorvane_run.h"

#include <gtest/gtest.h>

#include <string>

// What quorvane prints first on COM1 at its default rate.
const std::string kBanner =
    "Terminal COM1 9600baud\r\nCtrl-X para sair\r\nCtrl-U (Upload) Envia arquivo hex\r\nCtrl-R Reset (Pulsa DTR)\r\n";

class QuorvaneSession : public ::testing::Test {
protected:
    // Ready and past the start-up reset pulse (attached: with none).
    void start(wine::Quorvane& quorvane)
    {
        ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().out() << quorvane.run().err();
        const size_t at_start = quorvane.attached() ? 0 : 2;
        quorvane.wait_dtr_events(at_start, wine::kStepTimeout);
        ASSERT_EQ(at_start, quorvane.dtr_events().size());
    }

    void quit(wine::Quorvane& quorvane)
    {
        const size_t before = board.received().size();
        quorvane.run().type("\x18");
        EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
        // Ctrl-X went to the line before quorvane left, but the board's
        // reader may not have taken it yet on a busy machine. Counted, not
        // searched for: a paste before it may hold a Ctrl-X of its own.
        EXPECT_TRUE(board.wait_for_count(before + 1, wine::kStepTimeout)) << board.received();
    }

    bench::SimBoard board;
    wine::PortLink com1{1, board.port_path()};
    bench::TempDir dir;
};
