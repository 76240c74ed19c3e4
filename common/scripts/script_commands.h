#pragma once
// The session script's commands as one table: each row is a command's word,
// how the rest of its line reads, and what the run does when its turn comes
// and until it is done. A new command is one row and its functions, in
// script_commands.cpp; what they may ask of the run is ScriptRun's public
// part.

#include <string>
#include <vector>

struct ScriptStep;
class ScriptRun;
class TerminalSession;

// How a step's text shows in the name of its test case.
enum class CaseText { quoted, as_written, start };

struct ScriptCommand {
    const char* word;   // "expect"
    // Reads what follows the word (trimmed) into the step: false with why.
    bool (*read)(const std::string& rest, ScriptStep& step, std::string& why);
    // Its turn has come.
    void (*begin)(ScriptRun& run, const ScriptStep& step, TerminalSession& session);
    // Whether it is done, asked after each pass once begun; null: at once.
    bool (*done)(ScriptRun& run, const ScriptStep& step, TerminalSession& session) = nullptr;
    bool is_case = false;      // a test case of the JUnit report
    bool watches_on = false;   // its case stays open after its step, to the run's end (fail-on)
    bool needs_line = false;   // fails the run when the line has gone
    bool sends = false;        // its bytes go to the board: the sends at the script's end are its
    CaseText case_text = CaseText::quoted;
};

const std::vector<ScriptCommand>& script_commands();

// The command called `word`, or null.
const ScriptCommand* script_command(const std::string& word);
