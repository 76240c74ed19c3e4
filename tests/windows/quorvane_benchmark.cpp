// quorvane.exe under wine against the bare loops beside it, with wine's
// console on a pty as a person's terminal window: relay rate from the board
// to the console (and, labelled, to a file), CPU while idle, key to port
// during a flood, upload lines per second, how long a silent board is waited
// for. Prints one table.
//   quorvane_benchmark [QUORVANE_EXE]
// The bare loops (bench_bare_relay.exe, bench_bare_upload.exe) are taken from
// the folder of the quorvane.exe measured. Not a test: it passes or fails
// nothing, and its figures depend on the machine.

#include "quorvane_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono;
using bench::LineLoader;
using bench::SimBoard;
using bench::TempDir;
using wine::Launch;
using wine::PortLink;
using wine::Quorvane;

namespace {

constexpr milliseconds kRelayWindow(5000);
constexpr milliseconds kIdleWindow(5000);
constexpr int kKeys = 20;
constexpr int kUploadRecords = 1999;  // and the end-of-file record
constexpr size_t kLineLength = 64;    // flood lines, LF included
constexpr int kRuns = 3;              // rates are the median of these

std::string beside(const std::string& program, const std::string& name)
{
    return program.substr(0, program.rfind('/') + 1) + name;
}

double seconds_since(steady_clock::time_point start)
{
    return duration<double>(steady_clock::now() - start).count();
}

// CPU seconds used so far by the process `pid`.
double cpu_seconds(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.rfind(')') == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index >= 14) {
            ticks += std::stoll(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds of every process of the prefix: the program, its console
// (conhost), the wineserver and wine's services.
double prefix_cpu_seconds()
{
    const std::string marker = "WINEPREFIX=" + wine::prefix();
    double total = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream environ("/proc/" + pid + "/environ", std::ios::binary);
        std::string variable;
        while (std::getline(environ, variable, '\0')) {
            if (variable == marker) {
                total += cpu_seconds(pid);
                break;
            }
        }
    }
    closedir(proc);
    return total;
}

void wait_started(Quorvane& run, bool is_quorvane)
{
    const bool started = is_quorvane ? run.wait_ready(wine::kStartTimeout)
                                     : run.run().wait_err("ready", wine::kStartTimeout);
    if (!started) {
        std::fprintf(stderr, "did not start: %s%s\n", run.run().out().c_str(), run.run().err().c_str());
    }
    if (is_quorvane) {
        std::this_thread::sleep_for(milliseconds(1700));  // the reset pulse
    }
}

std::vector<std::string> relay_arguments(bool is_quorvane)
{
    return is_quorvane ? std::vector<std::string>{"COM1", "b=115200"} : std::vector<std::string>{"COM1"};
}

std::string flood_line()
{
    std::string line;
    for (size_t i = 0; i + 1 < kLineLength; ++i) {
        line.push_back(static_cast<char>('!' + i % 90));
    }
    return line + "\n";
}

// Flood lines on the console: printable characters and LF (CR LF) alone.
size_t flood_bytes_on_screen(const std::string& screen)
{
    const size_t printable = static_cast<size_t>(
        std::count_if(screen.begin(), screen.end(), [](char c) { return c >= '!' && c <= 'z'; }));
    return printable * kLineLength / (kLineLength - 1);
}

// The board floods for as long as it lives, as fast as the program takes
// its bytes; at the end what is left on the line is drained from the port's
// side, in case the program has stopped reading.
class Flood {
public:
    explicit Flood(SimBoard& board) : board_(board)
    {
        std::string chunk;
        while (chunk.size() < 4096) {
            chunk += flood_line();
        }
        feeder_ = std::thread([this, chunk] {
            while (!stop_) {
                board_.send(chunk);
            }
            stopped_ = true;
        });
    }
    ~Flood()
    {
        stop_ = true;
        const int line = open(board_.port_path().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        char sink[4096];
        while (!stopped_) {
            if (line < 0 || read(line, sink, sizeof sink) <= 0) {
                std::this_thread::sleep_for(milliseconds(10));
            }
        }
        feeder_.join();
        close(line);
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

private:
    SimBoard& board_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stopped_{false};
    std::thread feeder_;
};

// A terminal reads what the console writes as soon as it comes; left
// unread, the console's writes wait for room and the program with them.
class TerminalReader {
public:
    explicit TerminalReader(Quorvane& run) : run_(run)
    {
        reader_ = std::thread([this] {
            while (!stop_) {
                run_.run().console_size();
                std::this_thread::sleep_for(microseconds(500));
            }
        });
    }
    ~TerminalReader()
    {
        stop_ = true;
        reader_.join();
    }
    TerminalReader(const TerminalReader&) = delete;
    TerminalReader& operator=(const TerminalReader&) = delete;

private:
    Quorvane& run_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// Where the program's standard output goes.
enum class Output { kConsole, kFile };

// Board bytes per second shown while the board sends as fast as the program
// takes them. The console (a pty, as a terminal window) is read all along,
// as a terminal would.
double relay_rate(const std::string& program, bool is_quorvane, Output output)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    const bool on_console = output == Output::kConsole;
    Quorvane run(dir, Launch{relay_arguments(is_quorvane), false, program, on_console});
    wait_started(run, is_quorvane);
    const size_t before = on_console ? run.run().console_size() : run.run().out().size();
    double elapsed = 0;
    size_t shown = 0;
    {
        Flood flood(board);
        const auto start = steady_clock::now();
        {
            const TerminalReader terminal(run);
            std::this_thread::sleep_for(kRelayWindow);
        }
        elapsed = seconds_since(start);
        if (on_console) {
            shown = flood_bytes_on_screen(wine::without_control_sequences(run.run().console().substr(before)));
        } else {
            // quorvane shows each LF as CR LF.
            const size_t written = run.run().out().size() - before;
            shown = is_quorvane ? written * kLineLength / (kLineLength + 1) : written;
        }
    }
    if (!run.run().running()) {
        std::fprintf(stderr, "%s ended early: %s\n", program.c_str(), run.run().err().c_str());
    }
    return static_cast<double>(shown) / elapsed;
}

struct Idle {
    double program;  // % of a core
    double prefix;
};

Idle idle_cpu(const std::string& program, bool is_quorvane)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    Quorvane run(dir, Launch{relay_arguments(is_quorvane), false, program, true});
    wait_started(run, is_quorvane);
    std::this_thread::sleep_for(milliseconds(1000));
    const double program_before = duration<double>(run.run().cpu_time()).count();
    const double prefix_before = prefix_cpu_seconds();
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(kIdleWindow);
    const double elapsed = seconds_since(start);
    const double program_used = duration<double>(run.run().cpu_time()).count() - program_before;
    const double prefix_used = prefix_cpu_seconds() - prefix_before;
    return {100 * program_used / elapsed, 100 * prefix_used / elapsed};
}

struct KeyDelay {
    double median_ms;
    double max_ms;
};

// Keys typed while the board floods, the console on a terminal.
KeyDelay key_delay(const std::string& program)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    Quorvane run(dir, Launch{{"COM1", "b=115200"}, false, program, true});
    wait_started(run, true);
    // The first key of a run is slow in Wine's console (50 to 300 ms seen
    // here, with the polling quorvane as with this one): not counted.
    run.run().type("0");
    board.wait_for("0", milliseconds(2000));
    std::vector<double> delays;
    {
        Flood flood(board);
        const TerminalReader terminal(run);
        for (int i = 0; i < kKeys; ++i) {
            std::this_thread::sleep_for(milliseconds(150));
            const std::string key(1, static_cast<char>('a' + i));
            const auto start = steady_clock::now();
            run.run().type(key);
            while (board.received().find(key) == std::string::npos && seconds_since(start) < 2) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            if (board.received().find(key) != std::string::npos) {
                delays.push_back(1000 * seconds_since(start));
            }
        }
    }
    if (delays.empty()) {
        return {-1, -1};
    }
    std::sort(delays.begin(), delays.end());
    return {delays[delays.size() / 2], delays.back()};
}

std::vector<std::string> upload_arguments(bool is_quorvane)
{
    return is_quorvane ? std::vector<std::string>{"COM1", "b=115200", "app.hex"}
                       : std::vector<std::string>{"COM1", "app.hex"};
}

// Lines per second from the board's first line to its last.
double upload_rate(const std::string& program, bool is_quorvane)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    const std::string file = wine::hex_file(kUploadRecords);
    dir.write("app.hex", file);
    board.run(std::make_shared<LineLoader>());
    Quorvane run(dir, Launch{upload_arguments(is_quorvane), false, program});
    if (!board.wait_for_count(1, milliseconds(20000))) {
        return -1;
    }
    const auto start = steady_clock::now();
    // The console is read meanwhile, as a terminal would, so its writes never wait.
    while (!board.wait_for(file, milliseconds(10))) {
        run.run().console();
        if (seconds_since(start) > 120) {
            return -1;
        }
    }
    return kUploadRecords / seconds_since(start);
}

// Seconds from the first line's arrival to the "no answer" message.
double silent_wait(const std::string& program, bool is_quorvane)
{
    SimBoard board;
    PortLink com1(1, board.port_path());
    TempDir dir;
    dir.write("app.hex", wine::hex_file(1));
    Quorvane run(dir, Launch{upload_arguments(is_quorvane), false, program});
    if (!board.wait_for_count(1, milliseconds(20000))) {
        return -1;
    }
    const auto start = steady_clock::now();
    if (!run.run().wait_err("responde", milliseconds(60000))) {
        return -1;
    }
    return seconds_since(start);
}

// The board sends back every byte it gets, as a shell's echo does.
class EchoingBoard : public bench::Firmware {
public:
    void on_byte(SimBoard& board, uint8_t byte) override { board.send(std::string(1, static_cast<char>(byte))); }
};

constexpr size_t kPasteBytes = 2006;
constexpr int kPasteRuns = 5;

// Lines of text with CR, as a paste from a Windows editor: no control key
// but Enter in it.
std::string paste_text()
{
    std::string text;
    while (text.size() < kPasteBytes) {
        text += std::to_string(text.size()) + " the quick brown fox jumps over the lazy dog 0123456789\r";
    }
    text.resize(kPasteBytes - 1);
    return text + "\r";
}

enum class Paster { kQuorvane, kBareLoop, kQuorvel };

// Seconds from a 2 kB paste on the console to its last byte at an echoing
// board (the echoes flowing back to the console meanwhile, but for the bare
// loop's): quorvane or the bare loop under wine, or quorvel on its own
// terminal, the same board each time. Attached, so no reset pulse waits.
double paste_seconds(const std::string& program, Paster paster)
{
    const bool is_quorvane = paster != Paster::kQuorvel;
    SimBoard board;
    board.run(std::make_shared<EchoingBoard>());
    TempDir dir;
    std::unique_ptr<PortLink> com1;
    std::unique_ptr<Quorvane> quorvane;
    std::unique_ptr<bench::ProgramRun> quorvel;
    bench::ProgramRun* run = nullptr;
    if (is_quorvane) {
        com1 = std::make_unique<PortLink>(1, board.port_path());
        const std::vector<std::string> arguments = paster == Paster::kQuorvane
                                                       ? std::vector<std::string>{"COM1", "b=115200", "--attach"}
                                                       : std::vector<std::string>{"COM1"};
        quorvane = std::make_unique<Quorvane>(dir, Launch{arguments, false, program, paster == Paster::kQuorvane});
        if (paster == Paster::kQuorvane) {
            quorvane->wait_ready(wine::kStartTimeout);
        } else {
            quorvane->run().wait_err("ready", wine::kStartTimeout);
            quorvane->run().wait_console_raw(wine::kStartTimeout);
        }
        run = &quorvane->run();
    } else {
        bench::RunOptions options;
        options.argv = {program, board.port_path(), "b=115200", "--attach"};
        options.output_on_console = true;
        quorvel = std::make_unique<bench::ProgramRun>(options);
        quorvel->wait_console_raw(wine::kStartTimeout);
        run = quorvel.get();
    }
    // The first key of a run is slow in Wine's console: not counted.
    run->type("0");
    board.wait_for("0", milliseconds(2000));
    std::this_thread::sleep_for(milliseconds(200));
    board.clear_received();
    const std::string paste = paste_text();
    const auto start = steady_clock::now();
    run->type(paste);
    while (board.received().size() < paste.size() && seconds_since(start) < 30) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    const double taken = seconds_since(start);
    const bool whole = board.received().size() >= paste.size();
    run->type("\x18");
    run->wait_exit(milliseconds(5000));
    return whole ? taken : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pair {
    double program;
    double bare;
};

// The program's runs and the bare loop's take turns, so both meet the same
// load of a shared machine; each figure is the median of its runs.
template <typename Measure>
Pair medians_of_turns(Measure measure, int runs = kRuns)
{
    std::vector<double> program;
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i) {
        program.push_back(measure(true));
        bare.push_back(measure(false));
    }
    return {median(program), median(bare)};
}

void row(const char* measure, double program, double bare, const char* format)
{
    char left[32];
    char right[32];
    std::snprintf(left, sizeof left, format, program);
    std::snprintf(right, sizeof right, format, bare);
    char ratio[32] = "-";
    if (bare > 0) {
        std::snprintf(ratio, sizeof ratio, "%.2f", program / bare);
    }
    std::printf("| %-40s | %12s | %12s | %8s |\n", measure, left, right, ratio);
}

}  // namespace

int main(int argc, char* argv[])
{
    const std::string quorvane = argc > 1 ? argv[1] : QUORVANE_EXE;
    const std::string bare_relay = beside(quorvane, "bench_bare_relay.exe");
    const std::string bare_upload = beside(quorvane, "bench_bare_upload.exe");
    const std::string bare_paste = beside(quorvane, "bench_bare_paste.exe");
    std::printf("quorvane: %s\nbare loops: %s, %s\n\n", quorvane.c_str(), bare_relay.c_str(), bare_upload.c_str());
    std::fflush(stdout);

    // A second argument "upload" or "paste" measures that alone.
    const std::string only = argc > 2 ? argv[2] : "";
    const bool all = only.empty();
    const auto relay_to = [&](Output output) {
        return medians_of_turns([&](bool is_quorvane) {
            return relay_rate(is_quorvane ? quorvane : bare_relay, is_quorvane, output);
        });
    };
    const Pair relay = all ? relay_to(Output::kConsole) : Pair{0, 0};
    const Pair relay_file = all ? relay_to(Output::kFile) : Pair{0, 0};
    const Idle idle = all ? idle_cpu(quorvane, true) : Idle{0, 0};
    const Idle idle_bare = all ? idle_cpu(bare_relay, false) : Idle{0, 0};
    const KeyDelay keys = all ? key_delay(quorvane) : KeyDelay{0, 0};
    const Pair upload = all || only == "upload" ? medians_of_turns([&](bool is_quorvane) {
        return upload_rate(is_quorvane ? quorvane : bare_upload, is_quorvane);
    })
                                                : Pair{0, 0};
    const double silent = all ? silent_wait(quorvane, true) : 0;
    const double silent_bare = all ? silent_wait(bare_upload, false) : 0;
    std::vector<double> pastes[3];
    for (int i = 0; all || only == "paste" ? i < kPasteRuns : false; ++i) {
        pastes[0].push_back(1000 * paste_seconds(quorvane, Paster::kQuorvane));
        pastes[1].push_back(1000 * paste_seconds(bare_paste, Paster::kBareLoop));
        pastes[2].push_back(1000 * paste_seconds(QUORVEL_EXE, Paster::kQuorvel));
    }
    const bool pasted = !pastes[0].empty();

    std::printf("(console: wine's console on a pty, as in a terminal window; rows marked \"file\" send\n"
                " standard output to a file instead; rates: median of %d runs; CPU over %d s idle)\n", kRuns,
                static_cast<int>(kIdleWindow.count() / 1000));
    std::printf("\n| %-40s | %12s | %12s | %8s |\n", "measure (under wine)", "quorvane", "bare loop", "ratio");
    std::printf("|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(10, '-').c_str());
    row("relay board -> console on a pty, kB/s", relay.program / 1000, relay.bare / 1000, "%.1f");
    row("relay board -> output to a file, kB/s", relay_file.program / 1000, relay_file.bare / 1000, "%.1f");
    row("idle CPU, the program, % of a core", idle.program, idle_bare.program, "%.2f");
    row("idle CPU, all wine processes, % of core", idle.prefix, idle_bare.prefix, "%.2f");
    row("HEX upload, lines/s (output to a file)", upload.program, upload.bare, "%.0f");
    row("silent board: message after, s (file)", silent, silent_bare, "%.2f");
    std::printf("| %-40s | %5.1f / %4.1f | %12s | %8s |\n", "key in a flood to port, ms (med / max 20)", keys.median_ms,
                keys.max_ms, "-", "-");
    std::printf("\n| %-40s | %12s | %12s | %8s |\n", "beside quorvel, the same echoing board", "quorvane", "quorvel",
                "ratio");
    std::printf("|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(10, '-').c_str());
    if (pasted) {
        row("2006-byte paste to the board, ms", median(pastes[0]), median(pastes[2]), "%.0f");
        std::printf("\n| %-40s | %12s | %12s | %8s |\n", "the same paste under wine", "quorvane", "bare loop",
                    "ratio");
        row("2006-byte paste to the board, ms", median(pastes[0]), median(pastes[1]), "%.0f");
        std::printf("(paste: median of %d runs each)\n", kPasteRuns);
    }
    return 0;
}
