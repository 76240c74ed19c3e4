#include "terminal/start_up.h"

#include "settings/extencao.h"
#include "terminal/command_keys.h"
#include "terminal/device_wait.h"
#include "terminal/terminal_loop.h"

#include <memory>

#include <memory>

namespace {

// The script's steps, read whole before anything is opened; every error said.
bool read_script(ProgramSteps& steps, const Settings& settings, std::vector<ScriptStep>& script)
{
    std::vector<std::string> errors;
    script = script_from_words(settings.script, errors);
    for (const std::string& error : errors) {
        steps.say(std::string(steps.name()) + ": " + error + "\n");
    }
    return errors.empty();
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

int run_program(ProgramSteps& steps, const Settings& settings)
{
    // A script takes the keyboard's place: standard input may be anything.
    const bool keyboard = !settings.upload_only && !settings.scripted();
    const bool uploading =
        !settings.upload_file.empty() && (is_hex_file_name(settings.upload_file.c_str()) || settings.loader.binary);
    // A bootloader's loader brings the board into it its own way.
    const bool loader_resets = uploading && !settings.loader.is_line();
    if (const int status = steps.refusal(settings, keyboard); status != ProgramSteps::kGoOn) {
        return status;
    }
    steps.greet(settings);
    if (settings.upload_only && !uploading) {
        steps.say(steps.nothing_to_upload());
        return exit_status(UploadOutcome::kFileUnreadable);
    }
    std::vector<ScriptStep> script;
    if (settings.scripted() && !read_script(steps, settings, script)) {
        return kScriptError;
    }
    // Without a keyboard a file that can't be read ends the run before the
    // board is touched: nobody is there to see a reset for nothing.
    const bool file_first = settings.upload_only || (settings.scripted() && uploading);
    File file(file_first ? steps.open_upload_only_file(settings.upload_file.c_str()) : nullptr, std::fclose);
    if (file_first && !file) {
        return exit_status(UploadOutcome::kFileUnreadable);
    }
    if (const int status = steps.refusal_of_line(settings); status != ProgramSteps::kGoOn) {
        return status;
    }

    TerminalSession& session = steps.make_session(settings, settings.scripted() ? &script : nullptr);
    session.use_settings(settings);
    // The log before the port: one that can't be opened is found out while
    // nothing has been touched yet.
    SessionLog log;
    if (!steps.open_log(settings, log) || !steps.prepare_session(settings, keyboard)) {
        return 1;
    }
    // The ELF's crash addresses: what is wrong with it is said before the line opens.
    std::unique_ptr<AddressDecoder> decoder;
    if (const DecodeSetup setup = decode_setup(settings); !setup.elf.empty()) {
        decoder = std::make_unique<AddressDecoder>(setup, steps.tool_runner(), steps.name(), steps.decode_words(),
                                                   [&session](const std::string& line) { session.show_message_line(line); });
    }
    // Timestamps, the hex view and the log, between the pipeline and the console.
    BoardViews views(settings, session.console_sink(), steps.wall_clock(), log, [&](int error) {
        const std::string text = steps.log_failed(error);
        session.show_message(text.data(), text.size());
    }, board_views(), decoder.get());
    session.show_board_through(views);
    if (settings.has(Flag::wait) && !steps.port_present(settings)) {
        if (keyboard) {
            steps.keys_before_port(settings);
        }
        steps.say(keys_named(with_name(session.rules().words.waiting, settings.device), settings.command_key));
        const DeviceWait waited =
            wait_for_device(keyboard ? &session.console() : nullptr, session.waiter(), session.clock(),
                            settings.command_key, [&] { return steps.port_present(settings); });
        if (waited == DeviceWait::kQuit) {
            return 0;
        }
    }
    if (!steps.open_port(settings, keyboard)) {
        return exit_status(UploadOutcome::kPortNotOpened);
    }
    // A script's expect looks only at what the board says from now on.
    if (settings.scripted()) {
        session.line_port().drop_input();
    }
    steps.port_opened(settings, keyboard);

    // Attaching leaves a running board as it is.
    if (!settings.has(Flag::attach) && !loader_resets) {
        session.clock().sleep(kBoardSettleMilliseconds);
        steps.reset(settings, uploading);
        session.clock().sleep(kBoardSettleMilliseconds);
    }
    UploadOutcome outcome = UploadOutcome::kAccepted;
    const int64_t upload_began = session.clock().now();
    if (uploading) {
        outcome = steps.upload(settings, file.release());
    }
    if (session.driver() != nullptr) {
        session.driver()->started(settings, exit_status(outcome), uploading ? session.clock().now() - upload_began : -1);
    }

    // A script is not run on a board that did not take its firmware.
    const bool script_runs = settings.scripted() && outcome == UploadOutcome::kAccepted;
    LoopEnd end = LoopEnd::kQuit;
    if (script_runs || keyboard) {
        end = terminal_loop(session);
    }
    steps.leave(keyboard);
    if (end == LoopEnd::kLineGone) {
        return 1;
    }
    if (keyboard) {
        return 0;
    }
    return script_runs ? session.driver()->status() : exit_status(outcome);
}
