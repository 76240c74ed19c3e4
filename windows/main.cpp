// quorvane: serial terminal and HEX loader for a board on a COM port.

#include "command_line.h"
#include "console_text.h"
#include "disk_file.h"
#include "keyboard.h"
#include "session.h"
#include "terminal/command_keys.h"
#include "terminal/line_steps.h"
#include "terminal/start_up.h"
#include "tool_runner.h"
#include "wall_clock.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace {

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

// What quorvane does its own way at each step of the run.
class QuorvaneSteps : public ProgramSteps {
public:
    const char* name() const override { return "quorvane"; }
    void say(const std::string& line) override { print_latin1(stderr, line.c_str()); }

    int refusal(const Settings& settings, bool keyboard) override
    {
        // "COMX" is a mistyped port, not a reason to reset the board on COM1.
        if (!is_usable_port_name(settings.device.c_str())) {
            say("quorvane: \"" + settings.device + "\" n\xE3o \xE9 porta COMn nem \\\\.\\COMn: nenhuma porta aberta\n");
            return exit_status(UploadOutcome::kPortNotOpened);
        }
        if (keyboard && !keyboard_is_console()) {
            say("quorvane: a entrada tem de ser o teclado de um console (ou use -u)\n");
            return kNotAKeyboardStatus;
        }
        return kGoOn;
    }
    void greet(const Settings& settings) override { print_latin1_warnings(settings); }
    const char* nothing_to_upload() const override { return "quorvane: --upload-only: nenhum arquivo .hex ou .ihx\n"; }
    std::FILE* open_upload_only_file(const char* path) override { return open_upload_file(path); }

    TerminalSession& make_session(const Settings&, std::vector<ScriptStep>* script) override
    {
        session_ = std::make_unique<Session>(script);
        return *session_;
    }
    bool open_log(const Settings& settings, SessionLog& log) override
    {
        if (!settings.logging) {
            return true;
        }
        std::string why;
        std::FILE* file = open_log_file(settings.log_file.c_str(), why);
        if (file == nullptr) {
            say("N\xE3o abriu o log " + settings.log_file + ": " + why + "\n");
            hold_own_window_for_a_key();
            return false;
        }
        log.adopt(file);
        return true;
    }
    // Without a keyboard, the upload's answers go to standard output.
    bool prepare_session(const Settings&, bool keyboard) override
    {
        if (!keyboard) {
            session_->show_answers_on_standard_output();
        }
        return true;
    }
    std::string log_failed(int) override { return "\nquorvane: a escrita do log falhou; segue sem ele\n"; }
    WallClock& wall_clock() override { return wall_clock_; }
    ToolRunner& tool_runner() override { return tool_runner_; }
    const DecodeWords& decode_words() const override { return kPortugueseDecodeWords; }

    bool port_present(const Settings& settings) override { return CommPort::present(settings.device.c_str()); }
    void keys_before_port(const Settings& settings) override
    {
        terminal_console_ = std::make_unique<ConsoleForTerminal>(session_->console(), settings);
    }
    // The port stays open until the process ends.
    bool open_port(const Settings& settings, bool keyboard) override
    {
        const int rate = settings.port.baud != 0 ? settings.port.baud : settings.rate;
        if (!session_->port().open(settings.device.c_str(), rate, settings.port)) {
            list_ports_if_missing(settings);
            if (keyboard) {
                hold_own_window_for_a_key();
            }
            return false;
        }
        return true;
    }
    void port_opened(const Settings& settings, bool keyboard) override
    {
        if (keyboard && !terminal_console_) {
            terminal_console_ = std::make_unique<ConsoleForTerminal>(session_->console(), settings);
        }
        CommPort& port = session_->port();
        print_banner(settings, port.rate());
        if (settings.port.baud != 0 || settings.port.framing_given || settings.port.flow != Flow::as_found) {
            std::printf("Linha %s\n", port.line_in_force().c_str());
        }
        std::fflush(stdout);
    }
    void reset(const Settings& settings, bool) override
    {
        run_line_steps(session_->port(), session_->clock(), reset_steps(settings.port, settings.port.dtr_on));
    }
    UploadOutcome upload(const Settings& settings, std::FILE* file) override
    {
        discard_pending_input(session_->port());
        session_->clock().sleep(kBeforeUploadMilliseconds);
        const char* path = settings.upload_file.c_str();
        return (file != nullptr ? session_->upload_hex(path, file) : session_->upload_hex(path)).result.outcome;
    }
    void leave(bool) override { session_->leave_console(0); }

private:
    LocalWallClock wall_clock_;
    CreatedProcessTool tool_runner_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<ConsoleForTerminal> terminal_console_;
};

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
    QuorvaneSteps steps;
    return run_program(steps, settings);
}
