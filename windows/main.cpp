// quorvane: serial terminal and HEX loader for a board on a COM port.

#include "views/board_views.h"
#include "command_line.h"
#include "console_text.h"
#include "disk_file.h"
#include "keyboard.h"
#include "session.h"
#include "views/session_log.h"
#include "scripts/session_script.h"
#include "terminal/command_keys.h"
#include "terminal/line_steps.h"
#include "terminal/terminal_loop.h"
#include "wall_clock.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr int kSettleMilliseconds = 500;
constexpr int kBeforeUploadMilliseconds = 1;
constexpr size_t kDrainChunk = 4;
constexpr int kNotAKeyboardStatus = 255;

// Keys from a file or a pipe could never type Ctrl-X: the terminal would
// never end.
bool keyboard_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The console as quorvane runs it (raw keys, the board's escape sequences
// interpreted, its UTF-8 shown as such when asked for), put back as it was
// however the program ends.
class ConsoleForTerminal {
public:
    ConsoleForTerminal(Console& console, const Settings& settings) : console_(console)
    {
        use_key_modes(settings.has(Flag::vt_keys), settings.has(Flag::utf8));
        if (settings.has(Flag::utf8)) {
            saved_output_code_page_ = GetConsoleOutputCP();
            SetConsoleOutputCP(CP_UTF8);
        }
        if (vt_output_.turn_on() == VtOutput::kUnavailable) {
            print_latin1(stderr, kVtOutputUnavailable);
        }
        console_.raw(true);
    }
    ~ConsoleForTerminal()
    {
        console_.raw(false);
        vt_output_.restore();
        if (saved_output_code_page_ != 0) {
            SetConsoleOutputCP(saved_output_code_page_);
        }
    }
    ConsoleForTerminal(const ConsoleForTerminal&) = delete;
    ConsoleForTerminal& operator=(const ConsoleForTerminal&) = delete;

private:
    Console& console_;
    StandardOutputMode output_mode_;
    VtOutputMode vt_output_{output_mode_};
    UINT saved_output_code_page_ = 0;
};

// What the board sent before and during its restart is not an answer; a board
// that keeps talking holds the upload back until it pauses.
void discard_pending_input(Port& port)
{
    uint8_t chunk[kDrainChunk];
    while (port.read(chunk, kDrainChunk) == static_cast<long>(kDrainChunk)) {
    }
}

// log=FILE, opened before the port so that a log that can't be is found out
// while nothing has been touched yet.
bool open_session_log(const Settings& settings, SessionLog& log)
{
    if (!settings.logging) {
        return true;
    }
    std::string why;
    std::FILE* file = open_log_file(settings.log_file.c_str(), why);
    if (file == nullptr) {
        print_latin1(stderr, ("N\xE3o abriu o log " + settings.log_file + ": " + why + "\n").c_str());
        return false;
    }
    log.adopt(file);
    return true;
}

// The script's steps, read whole before the port is opened; every error said.
bool read_script(const Settings& settings, std::vector<ScriptStep>& steps)
{
    std::vector<std::string> errors;
    steps = script_from_words(settings.script, errors);
    for (const std::string& error : errors) {
        print_latin1(stderr, ("quorvane: " + error + "\n").c_str());
    }
    return errors.empty();
}

// With a command key the keys that act are named as they are typed then.
void print_banner(const Settings& settings, int rate)
{
    const int command_key = settings.command_key;
    std::string keys = keys_named("Ctrl-X para sair\nCtrl-U (Upload) Envia arquivo hex\nCtrl-R Reset (Pulsa DTR)\n",
                                  command_key);
    if (command_key >= 0) {
        keys += key_name(command_key) + " ? lista todos os comandos\n";
    }
    std::printf("Terminal %s %dbaud\n%s", settings.device.c_str(), rate, keys.c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    // msvcrt buffers standard error when it isn't a console; messages must
    // show when they happen, not at exit.
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    // Port, rate and upload file from the arguments, in any order.
    const Settings settings = read_command_line(argc, argv);
    // Help, version and the port list open nothing.
    if (settings.action != Action::terminal) {
        return answer_without_line(settings);
    }
    // "COMX" is a mistyped port, not a reason to reset the board on COM1.
    if (!is_usable_port_name(settings.device.c_str())) {
        const std::string refused = "quorvane: \"" + settings.device + "\" n\xE3o \xE9 porta COMn nem \\\\.\\COMn";
        print_latin1(stderr, (refused + ": nenhuma porta aberta\n").c_str());
        return exit_status(UploadOutcome::kPortNotOpened);
    }
    if (!settings.upload_only && !settings.scripted() && !keyboard_is_console()) {
        print_latin1(stderr, "quorvane: a entrada tem de ser o teclado de um console (ou use -u)\n");
        return kNotAKeyboardStatus;
    }
    print_latin1_warnings(settings);
    SessionLog log;
    if (!open_session_log(settings, log)) {
        hold_own_window_for_a_key();
        return 1;
    }
    // Upload-only mode, from a script: no keyboard, and the exit status
    // tells how the upload ended.
    if (settings.upload_only && settings.upload_file.empty()) {
        std::fputs("quorvane: --upload-only: nenhum arquivo .hex ou .ihx\n", stderr);
        return exit_status(UploadOutcome::kFileUnreadable);
    }
    // A script's upload whose file can't be read ends before the board is reset.
    std::FILE* hex_file = settings.upload_only ? open_upload_file(settings.upload_file.c_str()) : nullptr;
    if (settings.upload_only && hex_file == nullptr) {
        return exit_status(UploadOutcome::kFileUnreadable);
    }
    // A script takes the keyboard's place; the board's bytes and the
    // upload's answers go to standard output.
    std::vector<ScriptStep> script;
    if (settings.scripted() && !read_script(settings, script)) {
        return kScriptError;
    }
    const bool keyboard = !settings.upload_only && !settings.scripted();
    Session session(settings.scripted() ? &script : nullptr);
    session.use_settings(settings);
    std::unique_ptr<ConsoleForTerminal> terminal_console;
    if (!keyboard) {
        session.show_answers_on_standard_output();
    } else {
        terminal_console = std::make_unique<ConsoleForTerminal>(session.console(), settings);
    }

    // The port stays open until the process ends.
    CommPort& port = session.port();
    const int rate = settings.port.baud != 0 ? settings.port.baud : settings.rate;
    if (!port.open(settings.device.c_str(), rate, settings.port)) {
        list_ports_if_missing(settings);
        if (keyboard) {
            hold_own_window_for_a_key();
        }
        return exit_status(UploadOutcome::kPortNotOpened);
    }
    // A script's expect looks only at what the board says from now on.
    if (settings.scripted()) {
        port.drop_input();
    }
    print_banner(settings, port.rate());
    if (settings.port.baud != 0 || settings.port.framing_given || settings.port.flow != Flow::as_found) {
        std::printf("Linha %s\n", port.line_in_force().c_str());
    }
    std::fflush(stdout);

    // Reset the board, unless attaching to it as it runs.
    Clock& clock = session.clock();
    if (!settings.has(Flag::attach)) {
        clock.sleep(kSettleMilliseconds);
        run_line_steps(port, clock, reset_steps(settings.port, settings.port.dtr_on));
        clock.sleep(kSettleMilliseconds);
    }

    // Load the program named on the command line.
    UploadOutcome outcome = UploadOutcome::kAccepted;
    if (!settings.upload_file.empty()) {
        discard_pending_input(port);
        clock.sleep(kBeforeUploadMilliseconds);
        const char* path = settings.upload_file.c_str();
        outcome = (hex_file != nullptr ? session.upload_hex(path, hex_file) : session.upload_hex(path)).result.outcome;
    }
    // A script is not run on a board that did not take its firmware.
    if (settings.upload_only && !settings.scripted()) {
        session.leave_console(0);
        return exit_status(outcome);
    }
    if (outcome != UploadOutcome::kAccepted && settings.scripted()) {
        session.leave_console(0);
        return exit_status(outcome);
    }

    // Timestamps, the hex view and the log, between the port and the console.
    LocalWallClock wall_clock;
    BoardViews views(settings, session.console_sink(), wall_clock, log, [](int) {
        std::fputs("\nquorvane: a escrita do log falhou; segue sem ele\n", stderr);
    });
    session.show_board_through(views);

    // Terminal until Ctrl-X (or the script's end), leaving on a fresh line.
    const LoopEnd end = terminal_loop(session);
    session.leave_console(0);
    if (settings.scripted()) {
        return end == LoopEnd::kLineGone ? 1 : session.script()->status();
    }
    return 0;
}
