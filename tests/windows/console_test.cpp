// quorvane.exe on wine's console on a terminal, as a person runs it: the
// board's bytes and the program's own messages as the window shows them, and
// the window that waits for a key after an error when it is quorvane's own.

#include "quorvane_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono;
using bench::SimBoard;
using bench::TempDir;
using wine::Launch;
using wine::PortLink;
using wine::Quorvane;

namespace {

constexpr int kColumns = 80;  // wine's console window

// Code page 437, the console's own under wine in a UTF-8 locale: 0x80..0xFF.
const char32_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string utf8(char32_t c)
{
    std::string text;
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return text;
}

// One line of a screen: a character (as UTF-8) per column.
class ScreenLine {
public:
    void put(size_t column, const std::string& character)
    {
        if (cells_.size() <= column) {
            cells_.resize(column + 1, " ");
        }
        cells_[column] = character;
    }
    void erase_from(size_t column)
    {
        if (column < cells_.size()) {
            cells_.resize(column);
        }
    }
    // Blanks at the end don't show.
    std::string text() const
    {
        std::string joined;
        for (const std::string& cell : cells_) {
            joined += cell;
        }
        return joined.erase(joined.find_last_not_of(' ') + 1);
    }

private:
    std::vector<std::string> cells_;
};

// The lines a terminal shows for what wine's console wrote to it: text, CR,
// LF, erase to the line's end and cursor right are all wine writes here
// (besides showing and hiding the cursor, which changes nothing). An ESC not
// followed by "[" is the board's own byte, shown as it is.
std::vector<std::string> terminal_lines(const std::string& written)
{
    std::vector<std::string> lines;
    ScreenLine line;
    size_t column = 0;
    for (size_t i = 0; i < written.size();) {
        const unsigned char c = static_cast<unsigned char>(written[i]);
        if (c == 0x1B && i + 1 < written.size() && written[i + 1] == '[') {
            size_t end = i + 2;
            while (end < written.size() && !(written[end] >= 0x40 && written[end] <= 0x7E)) {
                ++end;
            }
            const int count = std::max(1, std::atoi(written.c_str() + i + 2));
            if (written[end] == 'K') {
                line.erase_from(column);
            } else if (written[end] == 'C') {
                column += static_cast<size_t>(count);
            }
            i = end + 1;
        } else if (c == '\r') {
            column = 0;
            ++i;
        } else if (c == '\n') {
            lines.push_back(line.text());
            line = ScreenLine();
            column = 0;
            ++i;
        } else {
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            line.put(column++, written.substr(i, length));
            i += length;
        }
    }
    lines.push_back(line.text());
    return lines;
}

// The lines the Windows console makes of `bytes` in processed output mode,
// code page 437: BEL sounds, BS and CR move back, TAB moves to the next
// eighth column, LF starts a line, a full line wraps, and every other byte
// is its character (NUL, which a terminal can't show, as "?").
std::vector<std::string> console_lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    ScreenLine line;
    size_t column = 0;
    const auto put = [&](const std::string& character) {
        if (column == kColumns) {
            lines.push_back(line.text());
            line = ScreenLine();
            column = 0;
        }
        line.put(column++, character);
    };
    for (const char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\a') {
        } else if (c == '\b') {
            column = column > 0 ? column - 1 : 0;
        } else if (c == '\t') {
            do {
                put(" ");
            } while (column % 8 != 0);
        } else if (c == '\n') {
            lines.push_back(line.text());
            line = ScreenLine();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else if (c == 0) {
            put("?");
        } else {
            put(utf8(c < 0x80 ? c : kCodePage437High[c - 0x80]));
        }
    }
    lines.push_back(line.text());
    return lines;
}

// The lines after the banner's last one.
std::vector<std::string> after_banner(const std::vector<std::string>& lines)
{
    const auto last = std::find(lines.begin(), lines.end(), "Ctrl-R Reset (Pulsa DTR)");
    return last == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(last + 1, lines.end());
}

std::string first_difference(const std::vector<std::string>& expected, const std::vector<std::string>& shown)
{
    size_t at = 0;
    while (at < expected.size() && at < shown.size() && expected[at] == shown[at]) {
        ++at;
    }
    return std::to_string(expected.size()) + " lines expected, " + std::to_string(shown.size()) +
           " shown; first difference in line " + std::to_string(at) + ": expected '" +
           (at < expected.size() ? expected[at] : "") + "', shown '" + (at < shown.size() ? shown[at] : "") + "'";
}

TEST(ConsoleTest, FloodOfEveryByteValueShowsEachByteInOrder)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    std::string flood;
    while (flood.size() < 100 * 1024) {
        for (int value = 0; value < 256; ++value) {
            flood.push_back(static_cast<char>(value));
        }
    }
    // LF reaches the console as CR LF, which shows as LF alone does.
    const std::vector<std::string> expected = console_lines(flood);
    Quorvane quorvane(dir, Launch{{"COM1", "b=115200"}, false, QUORVANE_EXE, true});
    ASSERT_TRUE(quorvane.wait_ready(wine::kStartTimeout)) << quorvane.run().console();
    std::this_thread::sleep_for(milliseconds(1700));  // past the reset pulse
    // Sent from a thread of its own: the line's buffer is far smaller than
    // the flood, and the console must be read meanwhile for it to go on.
    std::thread sender([&] { board.send(flood); });
    const auto deadline = steady_clock::now() + milliseconds(60000);
    std::vector<std::string> shown;
    do {
        std::this_thread::sleep_for(milliseconds(100));
        shown = after_banner(terminal_lines(quorvane.run().console()));
    } while (shown.size() < expected.size() && steady_clock::now() < deadline);
    sender.join();
    EXPECT_TRUE(shown == expected) << first_difference(expected, shown);

    // Keys still go out after it.
    quorvane.run().type("k\x18");
    ASSERT_TRUE(board.wait_for("k\x18", wine::kStepTimeout));
    EXPECT_EQ(0, quorvane.run().wait_exit(wine::kStepTimeout));
}

std::string windows_path(const std::string& path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// The window's lines that hold anything, one text.
std::string window_text(Quorvane& quorvane)
{
    std::string text;
    for (const std::string& line : terminal_lines(quorvane.run().console())) {
        if (!line.empty()) {
            text += (text.empty() ? "" : "\n") + line;
        }
    }
    return text;
}

bool wait_window_text(Quorvane& quorvane, const std::string& text, milliseconds timeout)
{
    const auto deadline = steady_clock::now() + timeout;
    while (window_text(quorvane) != text) {
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

struct WindowCase {
    const char* started;
    bool through_command_prompt;  // false: alone on its console, as a double-click starts it
    bool errors_on_console;
    std::string screen;  // what the window shows when the message is out
    bool waits_for_key;
};

// "Não" is the Latin-1 0x4E 0xE3 0x6F: the console shows "ã" (UTF-8 on the
// terminal), not code page 437's "π" for 0xE3, which is what bytes written
// to it show (so does Windows' C runtime; wine's converts them itself);
// redirected, the bytes stay.
TEST(ConsoleTest, OwnMessagesShowAsMeantAndAnOwnWindowWaitsForAKeyAfterAnError)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("unopenable").c_str(), 0700));
    PortLink com9(9, dir.file("unopenable"));
    // Wine shows a console's output on the terminal only when standard output
    // or standard error is that terminal: with errors to a file the window
    // stays blank, though it waits all the same.
    const WindowCase cases[] = {
        {"double-click", false, true, "N\xC3\xA3o abriu a COM9\nTecle algo para fechar.", true},
        {"double-click, errors to a file", false, false, "", true},
        {"command prompt", true, true, "N\xC3\xA3o abriu a COM9", false},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.started);
        Launch launch{{"COM9"}, c.errors_on_console};
        if (c.through_command_prompt) {
            launch.program = "cmd";
            launch.arguments = {"/c", windows_path(QUORVANE_EXE), "COM9"};
        }
        Quorvane quorvane(dir, launch);
        if (c.waits_for_key) {
            ASSERT_TRUE(c.errors_on_console ? wait_window_text(quorvane, c.screen, wine::kStartTimeout)
                                            : quorvane.run().wait_err("\n", wine::kStartTimeout))
                << window_text(quorvane);
            ASSERT_TRUE(quorvane.run().wait_console_raw(wine::kStepTimeout));
            std::this_thread::sleep_for(milliseconds(500));
            EXPECT_TRUE(quorvane.run().running());
            quorvane.run().type("k");
        }
        EXPECT_EQ(1, quorvane.run().wait_exit(wine::kStartTimeout));
        EXPECT_EQ(c.screen, window_text(quorvane)) << quorvane.run().console();
        EXPECT_EQ(c.errors_on_console ? "" : "N\xE3o abriu a COM9\r\n", quorvane.run().err());
        EXPECT_EQ("", quorvane.run().out());
    }
}

}  // namespace
