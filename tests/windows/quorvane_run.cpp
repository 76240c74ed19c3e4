#include "quorvane_run.h"

#include "intel_hex.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace wine {

namespace {

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

std::string link_target(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
}

}  // namespace

const std::string& prefix()
{
    static const std::string path = [] {
        // "id:2,slots:1"
        const char* given = std::getenv("CTEST_RESOURCE_GROUP_0_WINEPREFIX");
        std::string worker = "1";
        if (given != nullptr && std::strncmp(given, "id:", 3) == 0) {
            worker = std::string(given + 3, std::strcspn(given + 3, ","));
        }
        return std::string(WINE_PREFIXES) + "/" + worker + "/wineprefix";
    }();
    return path;
}

PortLink::PortLink(int number, const std::string& target)
    : link_(prefix() + "/ports/com" + std::to_string(number)),
      device_(prefix() + "/dosdevices/com" + std::to_string(number))
{
    if (link_target(device_) != link_) {
        throw std::runtime_error(device_ + " leads to '" + link_target(device_) + "', not to " + link_);
    }
    unlink(link_.c_str());
    if (!target.empty() && symlink(target.c_str(), link_.c_str()) != 0) {
        throw std::runtime_error("can't link " + link_);
    }
    if (resolved() != real_path(target)) {
        throw std::runtime_error(device_ + " resolves to '" + resolved() + "'");
    }
}

PortLink::~PortLink()
{
    unlink(link_.c_str());
}

std::string PortLink::resolved() const
{
    return real_path(device_);
}

Quorvane::Quorvane(const bench::TempDir& directory, const Launch& launch)
    : modem_record_(directory.file("modem-record")),
      output_on_console_(launch.output_on_console),
      attached_(std::find(launch.arguments.begin(), launch.arguments.end(), "--attach") != launch.arguments.end())
{
    unlink(modem_record_.c_str());  // one record per run
    bench::RunOptions options;
    options.argv = {WINE_LOADER, launch.program};
    options.argv.insert(options.argv.end(), launch.arguments.begin(), launch.arguments.end());
    // The locale sets the console's code page (437) and the terminal's UTF-8.
    options.env = {"WINEPREFIX=" + prefix(), "WINEDEBUG=-all", "DISPLAY=", "LC_ALL=C.UTF-8",
                   "LD_PRELOAD=" + bench::modem_recorder_library(), "MODEM_RECORD=" + modem_record_};
    options.working_directory = directory.path();
    options.errors_on_console = launch.errors_on_console;
    options.output_on_console = launch.output_on_console;
    options.console_is_terminal = launch.console_is_terminal;
    run_ = std::make_unique<bench::ProgramRun>(options);
}

std::string Quorvane::screen() const
{
    return without_control_sequences(run_->console());
}

bool Quorvane::wait_screen(const std::string& needle, milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (screen().find(needle) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

bool Quorvane::wait_ready(milliseconds timeout)
{
    // Wine's console takes the terminal raw once it reads keys; typed earlier,
    // Ctrl-U would be eaten by the line discipline.
    // The console's terminal turns the line's CR LF into CR CR LF.
    const std::string last_line = "Ctrl-R Reset (Pulsa DTR)";
    const bool shown = output_on_console_ ? wait_screen(last_line + "\r\r\n", timeout)
                                          : run_->wait_out(last_line + "\r\n", timeout);
    return shown && run_->wait_console_raw(timeout);
}

std::vector<bench::ModemEvent> Quorvane::dtr_events() const
{
    return bench::events_for(bench::read_modem_record(modem_record_), TIOCM_DTR);
}

void Quorvane::wait_dtr_events(size_t count, milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (dtr_events().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
}

std::string without_control_sequences(const std::string& text)
{
    std::string visible;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b' || i + 1 >= text.size()) {
            visible.push_back(text[i]);
            continue;
        }
        const char kind = text[++i];
        if (kind == '[') {
            const size_t start = i + 1;
            while (++i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) {
            }
            if (i < text.size() && text[i] == 'C') {
                visible.append(static_cast<size_t>(std::max(1, std::atoi(text.c_str() + start))), ' ');
            }
        } else if (kind == ']') {
            while (++i < text.size() && text[i] != '\a' && !(text[i] == '\x1b' && text[i + 1] == '\\')) {
            }
            if (i < text.size() && text[i] == '\x1b') {
                ++i;
            }
        }
    }
    return visible;
}

std::string hex_file(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> data;
        for (int b = 0; b < 16; ++b) {
            data.push_back(static_cast<uint8_t>(i * 16 + b));
        }
        std::string record = bench::make_hex_record(bench::kHexData, static_cast<uint16_t>(i * 16), data);
        record.insert(record.size() - 1, "\r");
        text += record;
    }
    return text + ":00000001FF\r\n";
}

}  // namespace wine
