#pragma once
// A session script: what a test of a firmware does in place of a person at
// the keyboard, one command a line (the commands: script_commands.cpp).
//
// TEXT is the rest of the line; put it in double quotes to keep spaces at
// its ends or a trailing "within N". Escapes: \r \n \t \\ \" \xNN (a
// regular expression keeps its backslashes: it reads them itself).
// Blank lines and lines starting with # are skipped.

#include "scripts/script_place.h"

#include <string>
#include <vector>

struct ScriptCommand;

struct ScriptStep {
    const ScriptCommand* command;
    std::string text;       // expect's text or pattern, send's bytes, upload's file, say's words
    int milliseconds = 0;   // expect's time limit; sleep's time
    int status = 0;         // exit's
    ScriptPlace where;      // check.qvs:4, or the argument that gave it
};

// Exit statuses of a script run besides the upload's (0 to 4) and exit's own.
// 5 too: an expect-not's or a fail-on's text shown.
constexpr int kScriptTimedOut = 5;
constexpr int kScriptError = 6;

constexpr int kDefaultExpectMilliseconds = 10000;

// The words of the command line that make a script, in their order.
enum class ScriptWordKind { file, expect, send };
struct ScriptWord {
    ScriptWordKind kind;
    std::string value;
    bool has_value;
};

// One line of a script; false with `why` when it is not a command. A blank
// line or a comment gives no step.
bool parse_script_line(const std::string& line, const ScriptPlace& where, std::vector<ScriptStep>& steps,
                       std::string& why);

// TEXT as the script writes it: quotes taken off, escapes made bytes; false
// with `why` for a bad escape.
bool script_text(const std::string& written, std::string& bytes, std::string& why);

// The whole script from its lines, `name` naming it in messages; every
// error as "name:line: why", in `errors`.
std::vector<ScriptStep> parse_script(const std::string& text, const std::string& name,
                                     std::vector<std::string>& errors);

// The steps of the command line's script words: files read (`-`: standard
// input), --expect and --send each one step. Errors as above.
std::vector<ScriptStep> script_from_words(const std::vector<ScriptWord>& words, std::vector<std::string>& errors);

// TEXT without the double quotes around it, if it has them.
std::string script_unquoted(const std::string& written);

// `text` without the blanks (and a CR) at its ends.
std::string trimmed_script_line(const std::string& text);

// Bytes as a script would write them, for messages: printable ASCII as it
// is, the rest escaped.
std::string shown_as_script_text(const std::string& bytes);
