// quorvel: serial terminal and HEX loader for a board on a serial line.

#include "views/board_views.h"
#include "command_line.h"
#include "settings/extencao.h"
#include "host_file.h"
#include "keyboard.h"
#include "terminal/command_keys.h"
#include "log_file.h"
#include "poll_clock.h"
#include "serial.h"
#include "session.h"
#include "views/session_log.h"
#include "scripts/session_script.h"
#include "standard_streams.h"
#include "terminal/terminal_loop.h"
#include "upload.h"
#include "wall_clock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSettleMilliseconds = 500;
constexpr useconds_t kBeforeUploadMicroseconds = 100;

// What waits for standard output at the end of an upload-only run is
// written out; Ctrl-X leaves at once, dropping output a paused console holds.
constexpr int kLeavingScriptMilliseconds = 1000;

const char kNotAKeyboard[] = "\nInput must be from a keyboard.\n";
const char kNothingToUpload[] = "quorvel: upload-only: no .hex or .ihx file named\n";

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

// log=FILE, opened before the port so that a log that can't be is found out
// while nothing has been touched yet.
bool open_session_log(const Settings& settings, SessionLog& log)
{
    if (!settings.logging) {
        return true;
    }
    std::string why;
    std::FILE* file = open_log_file(settings.log_file, why);
    if (file == nullptr) {
        fprintf(stderr, "quorvel: can't open the log \"%s\": %s\n", settings.log_file.c_str(), why.c_str());
        return false;
    }
    log.adopt(file);
    return true;
}

// files=DIR and files=off: where the board's file names may lead.
bool set_file_scope(const Settings& settings, Session& session)
{
    if (settings.files == FileScope::off) {
        session.pipeline().serve_no_requests();
    } else if (settings.files == FileScope::inside) {
        const int scope = open_file_scope(settings.files_dir.c_str());
        if (scope < 0) {
            perror(("quorvel: can't keep the board's files in \"" + settings.files_dir + "\"").c_str());
            return false;
        }
        session.files().keep_inside(scope);
        if (const int error = scope_unkept_reason(scope)) {
            fprintf(stderr, "quorvel: files=%s: this system can't keep names inside a folder (openat2: %s): "
                            "every file request will be refused\n",
                    settings.files_dir.c_str(), std::strerror(error));
        }
    }
    return true;
}

// The script's steps, read whole before anything is opened; every error said.
bool read_script(const Settings& settings, std::vector<ScriptStep>& steps)
{
    std::vector<std::string> errors;
    steps = script_from_words(settings.script, errors);
    for (const std::string& error : errors) {
        fprintf(stderr, "quorvel: %s\n", error.c_str());
    }
    return errors.empty();
}

}  // namespace

int main(int argc, char* argv[])
{
    guard_standard_descriptors();
    const Settings settings = read_command_line(argc, argv);
    // Help, version and the device list open nothing and need no keyboard.
    if (settings.action != Action::terminal) {
        return answer_without_line(settings);
    }
    const bool uploading = !settings.upload_file.empty() && is_hex_file_name(settings.upload_file.c_str());
    // A script takes the keyboard's place: standard input may be anything.
    const bool keyboard = !settings.upload_only && !settings.scripted();
    if (keyboard && !isatty(STDIN_FILENO)) {
        (void)!write(STDERR_FILENO, kNotAKeyboard, sizeof kNotAKeyboard - 1);
        return -1;
    }
    // A command key the terminal changes would leave no way to quit.
    if (keyboard && settings.command_key >= 0) {
        const std::string why = command_key_never_arrives(settings.command_key);
        if (!why.empty()) {
            fprintf(stderr, "quorvel: the command key %s: %s, so it would never arrive; choose another\n",
                    key_name(settings.command_key).c_str(), why.c_str());
            return 1;
        }
    }
    // Without a keyboard the board's bytes go to standard output.
    if (keyboard && !make_console_writable()) {
        return 1;
    }
    print_warnings(settings);
    if (!settings.port.quiet) {
        puts(usage_text(quorvel_program()).c_str());
        fflush(stdout);
    }
    if (settings.upload_only && !uploading) {
        (void)!write(STDERR_FILENO, kNothingToUpload, sizeof kNothingToUpload - 1);
        return exit_status(UploadOutcome::kFileUnreadable);
    }
    std::vector<ScriptStep> script;
    if (settings.scripted() && !read_script(settings, script)) {
        return kScriptError;
    }
    // A script's upload whose file can't be read ends before the board is touched.
    std::unique_ptr<FILE, int (*)(FILE*)> hex_file(
        settings.upload_only ? open_upload_only_file(settings.upload_file.c_str()) : nullptr, fclose);
    if (settings.upload_only && !hex_file) {
        return exit_status(UploadOutcome::kFileUnreadable);
    }

    // The line would read our own keys, Ctrl-X among them.
    if (is_own_console(settings.device.c_str())) {
        fprintf(stderr, "\nUnable to open \"%s\": it is this program's own console\n", settings.device.c_str());
        return 1;
    }
    SystemClock clock;
    Session session(clock, console_for(settings), settings.scripted() ? &script : nullptr);
    session.use_settings(settings);
    SessionLog log;
    if (!open_session_log(settings, log) || !set_file_scope(settings, session)) {
        return 1;
    }
    // Timestamps, the hex view and the log, between the pipeline and the console.
    LocalWallClock wall_clock;
    BoardViews views(settings, session.console_sink(), wall_clock, log, [&session](int error) {
        const std::string why = error == kLogStalled ? "its reader fell 1 MiB behind" : std::strerror(error);
        const std::string text = "\nquorvel: writing the log failed: " + why + "; the session goes on without it\n";
        session.show_message(text.data(), text.size());
    });
    session.show_board_through(views);
    session.port().name_keys_for(settings.command_key);
    if (OpenSerial(session.port(), settings.device.c_str(), settings.rate, settings.port) < 0) {
        list_devices_if_missing(settings);
        return exit_status(UploadOutcome::kPortNotOpened);
    }
    // A script's expect looks only at what the board says from now on.
    if (settings.scripted()) {
        session.port().drop_input();
    }
    if (keyboard) {
        session.keyboard().take_flow_keys(settings.command_key >= 0);
        session.console().raw(true);  // kbd_rawmode
    }

    // Attaching leaves a running board as it is.
    if (!settings.has(Flag::attach)) {
        clock.sleep(kSettleMilliseconds);
        reset(session.port(), clock, reset_steps(settings.port, settings.port.dtr_on), [&] {
            if (!uploading) {  // an upload discards it below
                session.show_pending_as_text();
            }
        });
        clock.sleep(kSettleMilliseconds);
    }

    UploadOutcome outcome = UploadOutcome::kAccepted;
    LoopEnd loop_end = LoopEnd::kQuit;
    if (uploading) {
        // What the board sent before and during its restart is not a reply.
        session.discard_pending();
        usleep(kBeforeUploadMicroseconds);
        outcome = hex_file ? envia_hex(session, settings.upload_file.c_str(), hex_file.release())
                                      : envia_hex(session, settings.upload_file.c_str());
    }

    // A script is not run on a board that did not take its firmware.
    const bool script_runs = settings.scripted() && outcome == UploadOutcome::kAccepted;
    if (script_runs || keyboard) {
        loop_end = terminal_loop(session);
    }
    session.leave_console(keyboard ? 0 : kLeavingScriptMilliseconds);
    session.port().close();
    if (keyboard || loop_end == LoopEnd::kLineGone) {
        return loop_end == LoopEnd::kLineGone ? 1 : 0;
    }
    return script_runs ? session.script()->status() : exit_status(outcome);
}
