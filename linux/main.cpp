// quorvel: serial terminal and HEX loader for a board on a serial line.

#include "command_line.h"
#include "system_error.h"
#include "host_file.h"
#include "keyboard.h"
#include "log_file.h"
#include "poll_clock.h"
#include "serial.h"
#include "session.h"
#include "standard_streams.h"
#include "terminal/command_keys.h"
#include "terminal/start_up.h"
#include "tool_runner.h"
#include "upload.h"
#include "wall_clock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr useconds_t kBeforeUploadMicroseconds = 100;

// What waits for standard output at the end of a run without a keyboard is
// written out; Ctrl-X leaves at once, dropping output a paused console holds.
constexpr int kLeavingWithoutKeyboardMilliseconds = 1000;

const char kNotAKeyboard[] = "\nInput must be from a keyboard.\n";
constexpr int kNotAKeyboardStatus = 255;  // main() has always returned -1

// Upload-only mode and a script run without a keyboard: the board's bytes
// go to standard output instead of the terminal.
ConsoleDescriptors console_for(const Settings& settings)
{
    ConsoleDescriptors console;
    if (settings.upload_only || settings.scripted()) {
        console.terminal = STDOUT_FILENO;
    }
    return console;
}

// What quorvel does its own way at each step of the run.
class QuorvelSteps : public ProgramSteps {
public:
    const char* name() const override { return "quorvel"; }
    void say(const std::string& line) override { (void)!write(STDERR_FILENO, line.data(), line.size()); }

    int refusal(const Settings& settings, bool keyboard) override
    {
        if (keyboard && !isatty(STDIN_FILENO)) {
            say(kNotAKeyboard);
            return kNotAKeyboardStatus;
        }
        // A command key the terminal changes would leave no way to quit.
        if (keyboard && settings.command_key >= 0) {
            const std::string why = command_key_never_arrives(settings.command_key);
            if (!why.empty()) {
                say("quorvel: the command key " + key_name(settings.command_key) + ": " + why +
                    ", so it would never arrive; choose another\n");
                return 1;
            }
        }
        // Without a keyboard the board's bytes go to standard output.
        return keyboard && !make_console_writable() ? 1 : kGoOn;
    }
    // The line would read our own keys, Ctrl-X among them.
    int refusal_of_line(const Settings& settings) override
    {
        if (is_own_console(settings.device.c_str())) {
            say("\nUnable to open \"" + settings.device + "\": it is this program's own console\n");
            return 1;
        }
        return kGoOn;
    }
    void greet(const Settings& settings) override
    {
        print_warnings(settings);
        if (!settings.port.quiet) {
            puts(usage_text(quorvel_program()).c_str());
            fflush(stdout);
        }
    }
    const char* nothing_to_upload() const override { return "quorvel: upload-only: no .hex or .ihx file named\n"; }
    std::FILE* open_upload_only_file(const char* path) override { return ::open_upload_only_file(path); }

    TerminalSession& make_session(const Settings& settings, std::vector<ScriptStep>* script) override
    {
        session_ = std::make_unique<Session>(clock_, console_for(settings), script);
        return *session_;
    }
    bool open_log(const Settings& settings, SessionLog& log) override
    {
        if (!settings.logging) {
            return true;
        }
        std::string why;
        std::FILE* file = open_log_file(settings.log_file, why);
        if (file == nullptr) {
            say("quorvel: can't open the log \"" + settings.log_file + "\": " + why + "\n");
            return false;
        }
        log.adopt(file);
        return true;
    }
    bool prepare_session(const Settings& settings, bool) override { return set_file_scope(settings); }
    std::string log_failed(int error) override
    {
        const std::string why = error == kLogStalled ? "its reader fell 1 MiB behind" : system_error_text(error);
        return "\nquorvel: writing the log failed: " + why + "; the session goes on without it\n";
    }
    WallClock& wall_clock() override { return wall_clock_; }
    ToolRunner& tool_runner() override { return tool_runner_; }
    const DecodeWords& decode_words() const override { return kEnglishDecodeWords; }

    bool port_present(const Settings& settings) override { return session_->port().present(settings.device); }
    void keys_before_port(const Settings& settings) override { raw_keyboard(settings); }
    bool open_port(const Settings& settings, bool) override
    {
        session_->port().name_keys_for(settings.command_key);
        if (OpenSerial(session_->port(), settings.device.c_str(), settings.rate, settings.port) < 0) {
            list_devices_if_missing(settings);
            return false;
        }
        return true;
    }
    void port_opened(const Settings& settings, bool keyboard) override
    {
        if (keyboard) {
            raw_keyboard(settings);  // kbd_rawmode
        }
    }
    void reset(const Settings& settings, bool uploading) override
    {
        ::reset(session_->port(), clock_, reset_steps(settings.port, settings.port.dtr_on), [&] {
            if (!uploading) {  // an upload discards it
                session_->show_pending_as_text();
            }
        });
    }
    UploadOutcome upload(const Settings& settings, std::FILE* file) override
    {
        // What the board sent before and during its restart is not a reply.
        session_->discard_pending();
        usleep(kBeforeUploadMicroseconds);
        const char* path = settings.upload_file.c_str();
        return file != nullptr ? envia_hex(*session_, path, file) : envia_hex(*session_, path);
    }
    void leave(bool keyboard) override
    {
        session_->leave_console(keyboard ? 0 : kLeavingWithoutKeyboardMilliseconds);
        session_->port().close();
    }

private:
    // With a command key Ctrl-S and Ctrl-Q are keys too.
    void raw_keyboard(const Settings& settings)
    {
        session_->keyboard().take_flow_keys(settings.command_key >= 0);
        session_->console().raw(true);
    }

    // files=DIR and files=off: where the board's file names may lead.
    bool set_file_scope(const Settings& settings)
    {
        if (settings.files == FileScope::off) {
            session_->pipeline().serve_no_requests();
        } else if (settings.files == FileScope::inside) {
            const int scope = open_file_scope(settings.files_dir.c_str());
            if (scope < 0) {
                say_system_error("quorvel: can't keep the board's files in \"" + settings.files_dir + "\"", errno);
                return false;
            }
            session_->files().keep_inside(scope);
            if (const int error = scope_unkept_reason(scope)) {
                fprintf(stderr, "quorvel: files=%s: this system can't keep names inside a folder (openat2: %s): "
                                "every file request will be refused\n",
                        settings.files_dir.c_str(), system_error_text(error).c_str());
            }
        }
        return true;
    }

    SystemClock clock_;
    LocalWallClock wall_clock_;
    SpawnedTool tool_runner_;
    std::unique_ptr<Session> session_;
};

}  // namespace

int main(int argc, char* argv[])
{
    guard_standard_descriptors();
    const Settings settings = read_command_line(argc, argv);
    // Help, version and the device list open nothing and need no keyboard.
    if (settings.action != Action::terminal) {
        return answer_without_line(settings);
    }
    QuorvelSteps steps;
    return run_program(steps, settings);
}
