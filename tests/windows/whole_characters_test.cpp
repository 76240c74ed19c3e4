// quorvane.exe under wine: a UTF-8 character or an escape sequence that the
// board's bytes bring in two reads, cut at every byte, shows whole on the
// console (wine's console, like Windows', decodes each write on its own).

#include "quorvane_session.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono;
using wine::Quorvane;

namespace {

class WholeCharactersTest : public QuorvaneSession {};

// Cut at each byte, the rest after a gap far longer than a look at the port.
void send_cut_everywhere(bench::SimBoard& board, const std::string& text, int& mark)
{
    for (size_t cut = 1; cut < text.size(); ++cut) {
        board.send("<" + std::to_string(mark) + ">" + text.substr(0, cut));
        std::this_thread::sleep_for(milliseconds(40));
        board.send(text.substr(cut) + "\n");
        std::this_thread::sleep_for(milliseconds(20));
        ++mark;
    }
}

TEST_F(WholeCharactersTest, CutUtf8AndEscapeSequencesShowWhole)
{
    Quorvane quorvane(dir, {{"--attach", "--utf8"}, false, QUORVANE_EXE, true});
    start(quorvane);
    int mark = 0;
    // Wine shows a character beyond U+FFFF as two U+FFFD even when whole.
    const std::string accents = "N\xC3\xA3o \xE2\x82\xAC";  // "Não €"
    send_cut_everywhere(board, accents, mark);
    const int accent_marks = mark;
    const std::string bold_off = "a\x1B[1mb\x1B[0mc\x1B[?2004ld";
    send_cut_everywhere(board, bold_off, mark);
    board.send("<end>\n");
    ASSERT_TRUE(quorvane.wait_screen("<end>", wine::kStepTimeout)) << testing::PrintToString(quorvane.screen());
    const std::string screen = quorvane.screen();
    EXPECT_EQ(std::string::npos, screen.find("\xEF\xBF\xBD")) << "U+FFFD: " << testing::PrintToString(screen);
    for (int shown = 0; shown < mark; ++shown) {
        const std::string expected = "<" + std::to_string(shown) + ">" + (shown < accent_marks ? accents : std::string("abcd"));
        EXPECT_NE(std::string::npos, screen.find(expected)) << expected << " in " << testing::PrintToString(screen);
    }
    quit(quorvane);
}

}  // namespace
