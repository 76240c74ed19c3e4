#pragma once
// What makes one program's terminal differ from the other's, handed to the
// core as data: its words, the keys that act, how keys are read, and its
// upload's rules and words.

#include "terminal/terminal_actions.h"
#include "loaders/bootloader.h"
#include "loaders/upload_driver.h"
#include "loaders/upload_plan.h"

#include <cstddef>
#include <cstdio>

// What the command key's commands say, each on a line of its own after the
// program's prefix; "%s" stands for the value named.
struct CommandWords {
    const char* prefix;        // "quorvel: "
    bool portuguese;           // the help line's language
    const char* on;
    const char* off;
    const char* echo;          // "echo %s" (on or off)
    const char* timestamps;
    const char* hex;
    const char* log;
    const char* no_log;        // l without log=FILE
    const char* break_sent;
    const char* break_failed;  // "%s": the port's name
    const char* rate_prompt;
    const char* rate_set;      // "%s": the rate
    const char* rate_refused;  // "%s": what was typed
    const char* rate_kept;     // nothing typed (Esc, or Enter alone)
    const char* upload_prompt;
    const char* unknown;       // "%s": the command key's name
    const char* counts;        // "%s bytes from the board" ... filled in order: from, to, uptime
    const char* line_level;    // "%s %s": DTR or RTS, on or off
    const char* line_refused;  // "%s %s": the line, the port's name
    const char* pulsed;        // "%s": the milliseconds
    const char* hex_input;     // "%s": on or off
    const char* enter;         // "%s": CR, LF, CR LF, or as typed
    const char* as_typed;
    const char* map;           // "%s": the map's names, or none
    const char* none;
    const char* files;         // "%s": on or off
    const char* no_files;      // a program without a file service
    const char* stamp_format;  // "%s": the format's name
};

struct TerminalRules {
    TerminalWords words;
    CommandWords commands;
    // Said when a port that can't come back goes away; "%s" is its name.
    const char* gone_for_good;
    // Ctrl-U asks for a HEX file to upload, with this prompt.
    bool asks_for_uploads;
    const char* upload_prompt;
    // Each key is read, sent and acted on in a pass of its own; otherwise a
    // pass reads every waiting key and only the last one acts.
    bool one_key_per_pass;

    UploadRules upload;
    UploadWords upload_words;
    // An answer is what one wait brings, up to this many bytes.
    size_t answer_most;
    // An answer ends before a file-service escape after its first byte: a
    // request that follows the last answer is the terminal's.
    bool answer_stops_before_escape;
    // Answers go to the console's own answer output (Console::show_answers),
    // those that come within `answers_every_ms` of the last shown held and
    // shown together; otherwise they are shown as the board's bytes are.
    bool answers_apart;
    int answers_every_ms;
    // The upload's closing words begin a line of their own, never glued to
    // the row of answers.
    bool words_on_own_line = false;
    // Opens a HEX file for an upload, "rb"; on failure says why, in the
    // program's way, and returns nullptr.
    std::FILE* (*open_upload_file)(const char* path);

    // What a bootloader's loader says (--loader).
    LoaderWords loader_words;
    // Said, with the path, for a raw binary without --address or without a
    // bootloader's loader: "%s" the path.
    const char* binary_needs_address;
    const char* binary_needs_loader;
    // Said when the line can't take a loader's rate or parity; "%s" the rate.
    const char* loader_rate_refused;
    // Said when an image is no image ("%s" the path, "%s" what is wrong).
    const char* bad_image;
};
