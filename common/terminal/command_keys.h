#pragma once
// The command key (off unless asked for, e.g. --command-key C-t): while it
// is on, every key goes to the board as typed (Ctrl-X, Ctrl-R and Ctrl-U
// too), and the command key followed by one letter acts on the host side.
// One table of those letters; the help line is made from it.

#include <cstdint>
#include <string>
#include <vector>

class TerminalSession;

// One letter after the command key and what it does. A new command is one
// row and its function, in session_commands.cpp; what it says is each
// program's (CommandWords in terminal_rules.h).
struct CommandKey {
    char letter;
    const char* english;
    const char* portuguese;  // Latin-1
    void (*run)(TerminalSession& session) = nullptr;
    bool needs_line = false;           // does nothing while the line is gone
    const char* stands_for = nullptr;  // "Ctrl-X": the key it takes the place of while the command key is on
    bool quits = false;                // leaving is the loop's: no `run`
};

// The table, defined beside what its letters do (session_commands.cpp).
const std::vector<CommandKey>& command_keys();

// "C-t", "Ctrl-T" or "^T" (a letter, or one of [ \ ] ^ _): the control
// byte, or -1 when the text names no control key.
int parse_key_name(const std::string& text);
// 0x14: "C-t".
std::string key_name(int key);

// A message's keys as they are typed with the command key on: "Ctrl-X"
// becomes "C-t q", "Ctrl-R" "C-t r", "Ctrl-U" "C-t u" (those keys only go
// to the board then). Unchanged when the command key is off (-1).
std::string keys_named(const std::string& text, int command_key);

// The help line: "C-t then: q quit, r reset ..., C-t sends C-t".
std::string command_help(int command_key, bool portuguese);

// Sorts typed keys: bytes for the board, the command key (held until the
// letter after it), and the commands it makes.
class CommandKeys {
public:
    explicit CommandKeys(int command_key) : command_key_(command_key) {}

    struct Sorted {
        enum class Kind { kSend, kHeld, kCommand, kUnknown } kind;
        uint8_t byte;                // kSend: the byte for the board; kUnknown: the letter
        const CommandKey* command;   // kCommand
        bool quits() const { return kind == Kind::kCommand && command->quits; }
    };
    Sorted take(uint8_t key);

private:
    int command_key_;
    bool armed_ = false;  // the command key came: the next key is a letter
};
