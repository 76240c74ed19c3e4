#pragma once
// The command lines of both programs as one table: what each argument means,
// how it is read, and the usage and help texts made from it.
//
// The programs' own arguments keep their meanings (quorvel: "b=" rate,
// "/dev/" device, anything else the upload file; quorvane: "b...=" rate,
// "COMn"/"comn" port, ".hex"/".ihx" file). The added ones are words that those
// rules would ignore: none begins with "b" or "/dev/" or "COM"/"com", and
// none ends in ".hex" or ".ihx" ("log=fw.hex" stays the upload file).

#include "settings/port_settings.h"
#include "scripts/session_script.h"
#include "settings/switches.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// What the program does once the line is read.
// `error`: the arguments or the config file hold errors (Settings::errors).
enum class Action { terminal, help, version, list, profiles, error };

struct Settings;
struct Option;

// What a row is, where that matters beyond what it sets: the programs' own
// arguments, the words read before or apart from the others. Every other
// word is a `setting`, and does what its row's `set` or `turn` says.
enum class ArgumentKind {
    setting,
    rate,        // the own rate argument (b=...)
    device,      // the own device or port argument
    upload_file, // the own file argument
    answer,      // --help, --version, --list, --profiles: answered without a line; no profile key
    baud,        // -b RATE: wins over the rate argument on the same command line
    config,      // --config FILE: read before the profiles, not one of their keys
    profile,     // a bare word that names a profile (found before the table is read)
    script,      // --script FILE, --expect TEXT, --send TEXT: a session script's steps, in order
};

// A word's value (the next argument; what follows a prefix; the own
// argument itself; a profile key's value) put where it acts: "" or why the
// value is wrong.
using SetFromValue = std::string (*)(const Option& option, const std::string& value, Settings& settings);
// A word alone: on when given (a profile's key: yes or no).
using TurnOnOrOff = void (*)(const Option& option, bool on, Settings& settings);
// The session's words on the command line (--command-key, --enter, --map):
// a bad value is no error, only said; what the session does without it is
// set. "" or the warning's end ("not cr, lf or crlf: Enter sends ...").
using WarnAboutValue = std::string (*)(const std::string& value, Settings& settings);

// One row of a program's table. `help` is always given, and what the word
// does: `set` for one that takes a value (`value`, `prefix`, `matches`),
// `turn` for a word alone. A new option is one row; its functions are
// written beside the tables (option_tables.cpp).
struct Option {
    ArgumentKind kind = ArgumentKind::setting;
    std::vector<const char*> words = {};    // the words that select a flag or a value word
    const char* value = nullptr;            // "KEY": the next argument is the word's value
    const char* usage = "";                 // the own arguments, as in the synopsis: "b=baudrate"
    bool (*matches)(const char* argument) = nullptr;  // the own arguments: whether it is one
    const char* prefix = nullptr;           // "log=": the value follows it
    Flag flag = Flag::none;                 // the flag a flag's word sets (turn_flag)
    Named named = Named::none;              // where a named value's word keeps its text (set_named)
    ViewName view = ViewName::none;         // the view a view's word asks for
    ScriptWordKind script = ScriptWordKind::send;  // the step a script word adds
    SetFromValue set = nullptr;
    TurnOnOrOff turn = nullptr;
    WarnAboutValue warned = nullptr;        // a session word's value on the command line
    const char* help;                       // one line of the help text, in the program's language
    const char* english = nullptr;          // quorvane's: the same line in English
};

struct Key {
    const char* name;  // "Ctrl-X"
    const char* help;
    const char* english = nullptr;  // quorvane's: the same in English
};

// What the config file's reading says about a word or the file itself, in
// the program's language; each %s is filled in order.
struct ProfileWords {
    // The word, the file, its profiles.
    const char* names_no_profile = "\"%s\" names no profile in %s (its profiles: %s): nothing opened";
    // The word, the file looked for, the file that is there.
    const char* text_file_beside = "\"%s\" names no profile: there is no %s, only %s (Notepad added .txt): "
                                   "rename it; nothing opened";
    const char* no_profiles = "none";
    // The file.
    const char* utf16 = "the config file \"%s\" is UTF-16 (Notepad's \"Unicode\"): save it as UTF-8";
};

struct Program {
    const char* name;
    const char* usage_title;       // the line before the synopsis in the usage text
    const char* arguments_heading; // help text headings, in the program's language
    const char* keys_heading;
    const char* default_device;
    int default_rate;
    std::vector<Option> options;   // in the order they are tried
    std::vector<Key> keys;
    bool rate_also_names_more;     // a rate argument may also be the port or the file
    bool keeps_asked_rate;         // the rate is passed on as asked; the port maps it
    int (*line_rate)(int asked);   // the rate the line runs at
    // One warning line for an argument that `read_arguments` ignores, and for
    // the rate argument that decides the rate when it does not run as written.
    // `displaced`: the upload file named before it, which it undoes, or null.
    std::string (*ignored)(const char* argument, const char* displaced);
    // `rest`: what follows the number (all of the text when there is no number).
    std::string (*rate_warning)(const char* argument, int asked, int runs, bool is_number, const char* rest);
    // Whether a rate that runs as asked is one that drivers list; one that
    // is not is warned about too (null: every rate that runs is).
    bool (*listed_rate)(int rate) = nullptr;
    ProfileWords profile_words = {};
};

const Program& quorvel_program();
const Program& quorvane_program();

// quorvane's help in English, shown after the Portuguese one: every
// argument and key of its table.
std::string quorvane_help_in_english();

// quorvane: whether a port word ("COM3", "\\\\.\\COM3") can name a port at all,
// rather than only looking like one ("COMX").
bool is_usable_port_name(const char* name);

// What the loader is to do beyond the file: the line-by-line upload unless
// --loader names a bootloader's protocol.
struct LoaderSettings {
    std::string name = "line";
    std::string mcu;          // "": any chip the table knows
    std::string entry;        // "": the loader's own entry
    int rate = 0;             // 0: the loader's own rate
    long boot_bytes = -1;     // -1: the chip's
    bool binary = false;      // the upload file is a raw binary (--bin)
    bool address_given = false;
    uint32_t address = 0;
    bool is_line() const { return name == "line"; }
};

// Where the board's file names lead: as given (from the working directory),
// only inside one folder, or nowhere (0xE0 is then a byte like any other).
enum class FileScope { anywhere, inside, off };

struct Settings {
    std::string device;       // "/dev/ttyUSB0" or "COM1" unless named
    int rate;                 // quorvel: as asked (-1: none); quorvane: as it runs
    std::string upload_file;  // empty: no upload
    Action action = Action::terminal;
    bool logging = false;
    std::string log_file;     // with logging
    FileScope files = FileScope::anywhere;
    std::string files_dir;    // with FileScope::inside
    std::set<ViewName> views;  // the views of the board's bytes asked for
    StampFormat stamps = StampFormat::wall;  // --timestamp-format
    bool upload_only = false;  // no terminal: the exit status tells how the upload ended
    std::vector<ScriptWord> script;  // the script's words: a run with any has no keyboard
    bool scripted() const { return !script.empty(); }
    std::set<Flag> flags;     // asked for where they act
    bool has(Flag flag) const { return flags.count(flag) > 0; }
    int command_key = -1;     // the control byte that starts a command; -1: off
    unsigned line_ends = 0;   // LineEndFlag: what Enter sends, how the board's line ends show
    std::vector<std::string> warnings;  // one line each, without the newline
    PortSettings port;        // --baud, --line, --flow, --quiet
    LoaderSettings loader;    // --loader, --mcu, --entry, --loader-baud, --boot-size, --bin, --address
    bool device_named = false;  // by --port or a profile: a short name or a glob, to be looked up
    std::string config_file;  // --config FILE; empty: the usual place
    std::string profiles_text;  // what --profiles prints
    std::vector<std::string> errors;  // with Action::error: one line each, without the newline
    std::map<Named, std::string> values;  // --elf FILE, --junit FILE ...
    std::string value(Named name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? "" : found->second;
    }
};

// --help wins over --version, and that over --list, whatever their order.
void ask_for(Action action, Settings& settings);

// Reads the arguments after the program's name.
Settings read_arguments(const Program& program, int argc, const char* const argv[]);

// The same, on top of `settings` (the profiles' settings): what the command
// line names wins.
void read_arguments_into(const Program& program, int argc, const char* const argv[], Settings& settings);

// Settings with the program's defaults, before any argument.
Settings default_settings(const Program& program);

// The option an argument selects, trying the table in order; null for none.
// A rate argument of a program whose rate may also name more gives the rate.
const Option* option_for(const Program& program, const char* argument);

// Whether the program's old rules would give `argument` no effect at all (an
// ignored word), so that it is free to name a profile.
bool is_ignored_word(const Program& program, const char* argument);

// The option set by a config file's `key` (a long option's name without
// "--", or "log", "files"); null when no option has that name or it can't be
// set in a config file (--help, --config ...).
const Option* option_for_key(const Program& program, const std::string& key);

// "wall", "start", "delta", "iso": the format; false for a word that is none.
bool parse_stamp_format(const std::string& word, StampFormat& format);
const char* stamp_format_name(StampFormat format);

// Sets a value option or a prefix option from `value`; "" or why the value is wrong.
std::string apply_value(const Option& option, const std::string& value, Settings& settings);

// Sets a flag or a view on or off.
void apply_flag(const Option& option, bool on, Settings& settings);

// The rate the line runs at for the rate `asked` (quorvel's speed table).
int quorvel_line_rate(int asked);

// "\nSerial terminal/uploader for Linux: Command line:\n\tquorvel [serial_device] [b=baudrate] [file.hex]\n"
// for quorvel: the title and the synopsis of the program's own arguments.
std::string usage_text(const Program& program);

// The synopsis with every argument, the added ones too: "quorvel [serial_device] ... [--version]".
std::string full_synopsis(const Program& program);

// Every argument and every key, one line each.
std::string help_text(const Program& program);

// The rows of the help text under the two headings, each row's text taken
// from the field named (`help`, or `english` for quorvane's English help).
std::string help_rows(const Program& program, const char* Option::*option_help, const char* Key::*key_help,
                      const char* arguments_heading, const char* keys_heading);

// "quorvel 1.0.0\n"
std::string version_text(const Program& program);

// Writes each warning as one line on standard error.
void print_warnings(const Settings& settings);

// Writes each error as one line on standard error.
void print_errors(const Settings& settings);

// Answers --help, --version or --list on standard output; `device_list` makes
// the system's list of serial devices. Returns the exit status.
int answer_without_line(const Program& program, const Settings& settings, std::string (*device_list)());
