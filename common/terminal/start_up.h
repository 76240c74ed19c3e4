#pragma once
// The run both programs make once their command line is read, written once
// and in one order: the refusals that open nothing, the warnings, the script
// read whole and an upload-only run's file, the session with its log and
// views, the port, the reset, the upload, the keyboard's or the script's
// loop, and the exit status. Each program hands in, as the steps below, what
// it does its own way.

#include "loaders/upload_outcome.h"
#include "scripts/session_script.h"
#include "settings/options.h"
#include "terminal/line_steps.h"
#include "terminal/terminal_session.h"
#include "views/board_views.h"
#include "views/session_log.h"

#include <cstdio>
#include <string>
#include <vector>

class ProgramSteps {
public:
    static constexpr int kGoOn = -1;

    virtual ~ProgramSteps() = default;
    // "quorvel": the prefix of the core's own lines.
    virtual const char* name() const = 0;
    // One of the program's lines on standard error, its ending included.
    virtual void say(const std::string& line) = 0;

    // Before anything is opened: the exit status of a run that can't go on
    // (keys that aren't a keyboard's, a port that names none), else kGoOn.
    virtual int refusal(const Settings& settings, bool keyboard) = 0;
    // The warnings, and the usage text where the program shows one.
    virtual void greet(const Settings& settings) = 0;
    // -u without a file: what the program says.
    virtual const char* nothing_to_upload() const = 0;
    // An upload-only run's HEX file, opened before the board is touched;
    // null after saying why.
    virtual std::FILE* open_upload_only_file(const char* path) = 0;
    // The line named can't be one (quorvel: its own console): the exit
    // status, else kGoOn.
    virtual int refusal_of_line(const Settings&) { return kGoOn; }

    // The session, run by `script` when there is one (its steps taken).
    virtual TerminalSession& make_session(const Settings& settings, std::vector<ScriptStep>* script) = 0;
    // log=FILE; false after saying why.
    virtual bool open_log(const Settings& settings, SessionLog& log) = 0;
    // What the session needs besides (files=DIR); false after saying why.
    virtual bool prepare_session(const Settings& settings, bool keyboard) = 0;
    // Said in the session when a write to the log fails.
    virtual std::string log_failed(int error) = 0;
    virtual WallClock& wall_clock() = 0;
    // What runs the ELF's addr2line (--elf), and the decoder's words.
    virtual ToolRunner& tool_runner() = 0;
    virtual const DecodeWords& decode_words() const = 0;

    // --wait: whether the device is there to be opened now.
    virtual bool port_present(const Settings& settings) = 0;
    // --wait with a keyboard: the console set up for keys before the port is
    // there, so that the quit key gives up (port_opened finds it so).
    virtual void keys_before_port(const Settings& settings) = 0;
    // false after saying why (and listing the ports there are).
    virtual bool open_port(const Settings& settings, bool keyboard) = 0;
    // The port is open: the banner, the console set up for keys.
    virtual void port_opened(const Settings& settings, bool keyboard) = 0;
    // The start-up's reset pulse.
    virtual void reset(const Settings& settings, bool uploading) = 0;
    // The upload named on the command line; `file` is an upload-only run's.
    virtual UploadOutcome upload(const Settings& settings, std::FILE* file) = 0;
    // The session's end: the console left on a fresh line, the port closed.
    virtual void leave(bool keyboard) = 0;
};

// The run for `settings`, whose action is the terminal; its exit status.
int run_program(ProgramSteps& steps, const Settings& settings);
