// The two programs' arguments and keys, and the words they warn with.
// quorvane's texts are Portuguese in Latin-1, like its other messages.

#include "settings/options.h"

#include "views/board_views.h"
#include "scripts/text_pattern.h"
#include "settings/extencao.h"
#include "settings/loader_options.h"
#include "settings/usb_identity.h"
#include "terminal/command_keys.h"
#include "terminal/line_ends.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

constexpr const char* kDevicePrefix = "\\\\.\\";

// What the words do ---------------------------------------------------------
// Each row names one of these (or a loader's, loader_options.h); both
// programs' rows share them.

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The own arguments: the argument itself is the value.
std::string set_rate_argument(const Option&, const std::string& argument, Settings& settings)
{
    settings.rate = std::atoi(std::strchr(argument.c_str(), '=') + 1);
    return "";
}

std::string set_device_argument(const Option&, const std::string& argument, Settings& settings)
{
    settings.device = argument;
    settings.device_named = false;
    return "";
}

std::string set_upload_file(const Option&, const std::string& argument, Settings& settings)
{
    settings.upload_file = argument;
    settings.loader.binary = false;
    return "";
}

template <Action action>
void ask(const Option&, bool on, Settings& settings)
{
    if (on) {
        ask_for(action, settings);
    }
}

std::string set_log(const Option&, const std::string& file, Settings& settings)
{
    settings.logging = true;
    settings.log_file = file;
    return "";
}

std::string set_files(const Option&, const std::string& value, Settings& settings)
{
    if (value == "off") {
        settings.files = FileScope::off;
        settings.files_dir.clear();
    } else {
        settings.files = FileScope::inside;
        settings.files_dir = value;
    }
    return "";
}

void turn_view(const Option& option, bool on, Settings& settings)
{
    if (on) {
        settings.views.insert(option.view);
    } else {
        settings.views.erase(option.view);
    }
}

void turn_flag(const Option& option, bool on, Settings& settings)
{
    if (on) {
        settings.flags.insert(option.flag);
    } else {
        settings.flags.erase(option.flag);
    }
}

void turn_upload_only(const Option&, bool on, Settings& settings) { settings.upload_only = on; }
void turn_quiet(const Option&, bool on, Settings& settings) { settings.port.quiet = on; }
void turn_keep_lines(const Option&, bool on, Settings& settings) { settings.port.keep_lines = on; }

std::string set_stamp_format(const Option&, const std::string& value, Settings& settings)
{
    return parse_stamp_format(value, settings.stamps) ? "" : quoted(value) + " is not wall, start, delta or iso";
}

std::string set_command_key(const Option&, const std::string& value, Settings& settings)
{
    const int key = parse_key_name(value);
    if (key < 0) {
        return quoted(value) + " is not a control key (C-a ... C-z)";
    }
    settings.command_key = key;
    return "";
}

std::string warn_command_key(const std::string& value, Settings& settings)
{
    settings.command_key = parse_key_name(value);
    return settings.command_key < 0 ? "not a control key (C-a ... C-z): no command key" : "";
}

std::string set_enter(const Option&, const std::string& value, Settings& settings)
{
    const unsigned flag = enter_flag(value);
    if (flag == 0) {
        return quoted(value) + " is not cr, lf or crlf";
    }
    settings.line_ends = (settings.line_ends & ~kEnterFlags) | flag;
    return "";
}

std::string warn_enter(const std::string& value, Settings& settings)
{
    const unsigned flag = enter_flag(value);
    settings.line_ends = (settings.line_ends & ~kEnterFlags) | flag;
    return flag == 0 ? "not cr, lf or crlf: Enter sends what the terminal gives" : "";
}

std::string set_map(const Option&, const std::string& value, Settings& settings)
{
    const unsigned flags = board_map_flags(value);
    if (flags == 0) {
        return quoted(value) + " is not icrcrnl, inlcrnl or both (comma between)";
    }
    settings.line_ends = (settings.line_ends & ~kBoardFlags) | flags;
    return "";
}

std::string warn_map(const std::string& value, Settings& settings)
{
    const unsigned flags = board_map_flags(value);
    settings.line_ends = (settings.line_ends & ~kBoardFlags) | flags;
    return flags == 0 ? "not icrcrnl, inlcrnl or both (comma between): shown as they come" : "";
}

std::string set_baud(const Option&, const std::string& value, Settings& settings)
{
    return parse_baud(value, settings.port.baud) ? "" : quoted(value) + " is not a rate: a whole number of baud";
}

std::string set_port(const Option&, const std::string& value, Settings& settings)
{
    if (value.empty()) {
        return "no port named";
    }
    if (UsbIdentity identity; is_usb_identity(value)) {
        if (const std::string why = parse_usb_identity(value, identity); !why.empty()) {
            return why;
        }
    }
    settings.device = value;
    settings.device_named = true;
    return "";
}

std::string set_framing(const Option&, const std::string& value, Settings& settings)
{
    return parse_framing(value, settings.port)
               ? ""
               : quoted(value) + " is not a line setting: data bits 5-8, parity N, E or O, stop bits 1 or 2 (8N1)";
}

std::string set_flow(const Option&, const std::string& value, Settings& settings)
{
    return parse_flow(value, settings.port.flow) ? ""
                                                 : quoted(value) + " is not a flow control: none, rtscts or xonxoff";
}

std::string set_level(const std::string& value, bool& level)
{
    return parse_line_level(value, level) ? "" : quoted(value) + " is not a level: on or off";
}

std::string set_dtr(const Option&, const std::string& value, Settings& settings)
{
    return set_level(value, settings.port.dtr_on);
}

std::string set_rts(const Option&, const std::string& value, Settings& settings)
{
    return set_level(value, settings.port.rts_on);
}

std::string set_pulse(const Option&, const std::string& value, Settings& settings)
{
    return parse_pulse(value, settings.port.pulse_milliseconds)
               ? ""
               : quoted(value) + " is not a pulse: 1 to 60000 milliseconds";
}

std::string set_reset_steps(const Option&, const std::string& value, Settings& settings)
{
    const std::string why = parse_line_steps(value, settings.port.reset);
    settings.port.reset_given = settings.port.reset_given || why.empty();
    return why;
}

std::string set_config_file(const Option&, const std::string& value, Settings& settings)
{
    settings.config_file = value;
    return "";
}

// --elf FILE, --junit FILE ...: kept under the row's name (Settings::value).
std::string set_named(const Option& option, const std::string& value, Settings& settings)
{
    if (value.empty()) {
        return "needs a value";
    }
    settings.values[option.named] = value;
    return "";
}

// Checked here, so that a bad one is refused before the port is opened.
std::string set_addr_pattern(const Option& option, const std::string& value, Settings& settings)
{
    TextPattern pattern;
    std::string why;
    if (!value.empty() && !TextPattern::compile(value, pattern, why)) {
        return quoted(value) + " is not a regular expression: " + why;
    }
    return set_named(option, value, settings);
}

// quorvel ----------------------------------------------------------------

bool quorvel_rate(const char* argument) { return begins_with(argument, "b="); }
bool quorvel_device(const char* argument) { return begins_with(argument, "/dev/"); }
bool anything(const char*) { return true; }

// A profile's name is found before the table is read (it must name a section).
bool never(const char*) { return false; }

// What an ignored word most likely meant: a rate without its b=, or a HEX
// file that the case-sensitive ending passes over.
enum class Meant { nothing, rate, hex_file };

Meant meant_by(const char* argument)
{
    const std::string word = argument;
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
        return Meant::rate;
    }
    std::string lower = extencao(argument);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == ".hex" || lower == ".ihx" ? Meant::hex_file : Meant::nothing;
}

std::string quorvel_ignored(const char* argument, const char* displaced)
{
    const Meant meant = meant_by(argument);
    std::string line = "quorvel: " + quoted(argument) + " ignored: " +
                       (meant == Meant::rate       ? "a rate is written b=" + std::string(argument)
                        : meant == Meant::hex_file ? std::string("only a name ending in .hex or .ihx, in lower case, is uploaded")
                                                   : std::string("not b=rate, /dev/device or a .hex/.ihx file"));
    if (displaced != nullptr) {
        line += ", and " + quoted(displaced) + " before it is not uploaded";
    }
    return line;
}

// A number cut short ("b=1e5" is read as 1) says what was read when that is no rate either.
std::string quorvel_rate_warning(const char* argument, int asked, int runs, bool is_number, const char* rest)
{
    const std::string runs_at = ": the line runs at " + std::to_string(runs) + " baud";
    if (!is_number) {
        return "quorvel: " + quoted(argument) + " is not a rate" + runs_at;
    }
    if (*rest != '\0') {
        const std::string read_as = runs != asked ? ", and " + std::to_string(asked) + " is not a rate" : "";
        return "quorvel: " + quoted(argument) + ": " + quoted(rest) + " after the rate ignored" + read_as + runs_at;
    }
    return "quorvel: " + quoted(argument) + ": rates are 4800, 9600, 19200, 38400, 57600 and 115200" + runs_at;
}

// quorvane ---------------------------------------------------------------

constexpr int kQuorvaneDefaultRate = 9600;
constexpr int kQuorvaneLowestRate = 300;
constexpr int kQuorvaneHighestRate = 115200;

bool quorvane_rate(const char* argument) { return argument[0] == 'b' && std::strchr(argument, '=') != nullptr; }

bool hex_file(const char* argument) { return is_hex_file_name(argument); }

bool begins_with_any_case(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) {
            return false;
        }
    }
    return true;
}

// "COM3", "com3", "Com3" and "\\.\COM3" (the form COM10 and above need on
// some systems). A word that only looks like a port ("COMX", "\\.\foo") is
// taken too, so that it is refused rather than ignored while COM1 is
// opened: is_usable_port_name tells them apart. "compile.hex" stays a file.
bool quorvane_port(const char* argument)
{
    const char* name = begins_with(argument, kDevicePrefix) ? argument + std::strlen(kDevicePrefix) : argument;
    if (begins_with_any_case(name, "com") && std::isdigit(static_cast<unsigned char>(name[3])) != 0) {
        return true;
    }
    return name != argument || (begins_with_any_case(name, "com") && !hex_file(argument));
}

int quorvane_line_rate(int asked)
{
    return asked < kQuorvaneLowestRate || asked > kQuorvaneHighestRate ? kQuorvaneDefaultRate : asked;
}

std::string quorvane_ignored(const char* argument, const char*)
{
    const Meant meant = meant_by(argument);
    return "quorvane: " + quoted(argument) + " ignorado: " +
           (meant == Meant::rate ? "velocidade se escreve b=" + std::string(argument)
            : meant == Meant::hex_file
                ? std::string("s\xF3 um nome terminado em .hex ou .ihx, em min\xFAsculas, \xE9 enviado")
                : std::string("n\xE3o \xE9 porta COMn, b=velocidade nem arquivo .hex/.ihx"));
}

std::string quorvane_rate_warning(const char* argument, int asked, int runs, bool is_number, const char* rest)
{
    const std::string runs_at = ": usa " + std::to_string(runs) + " baud";
    if (!is_number) {
        return "quorvane: " + quoted(argument) + " n\xE3o \xE9 velocidade" + runs_at;
    }
    if (*rest != '\0') {
        const std::string read_as = runs != asked ? ", e " + std::to_string(asked) + " fora de 300 a 115200" : "";
        return "quorvane: " + quoted(argument) + ": " + quoted(rest) + " depois da velocidade ignorado" + read_as +
               runs_at;
    }
    if (runs == asked) {
        return "quorvane: " + quoted(argument) + ": as velocidades da lista s\xE3o 300, 600, 1200, 2400, 4800, 9600, "
               "14400, 19200, 38400, 57600 e 115200" + runs_at + " se o driver aceitar";
    }
    return "quorvane: " + quoted(argument) + ": velocidade fora de 300 a 115200" + runs_at;
}

// The rates Windows names (its CBR_ values) up to 115200.
bool quorvane_listed_rate(int rate)
{
    constexpr int kRates[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
    for (int listed : kRates) {
        if (rate == listed) {
            return true;
        }
    }
    return false;
}

// The views' words, each with its line of help in the program's language,
// where the program's table puts them.
std::vector<Option> view_options(const char* BoardView::*help)
{
    std::vector<Option> options;
    for (const BoardView& view : board_views()) {
        options.push_back(
            {.words = view.words, .view = view.id, .turn = turn_view, .help = view.*help,
             .english = view.english_help});
    }
    return options;
}

std::vector<Option> joined(std::initializer_list<std::vector<Option>> parts)
{
    std::vector<Option> options;
    for (const std::vector<Option>& part : parts) {
        options.insert(options.end(), part.begin(), part.end());
    }
    return options;
}

}  // namespace

int quorvel_line_rate(int asked)
{
    constexpr int kRates[] = {4800, 9600, 38400, 57600, 115200};
    constexpr int kOtherwise = 19200;
    for (int rate : kRates) {
        if (asked == rate) {
            return rate;
        }
    }
    return kOtherwise;
}

const Program& quorvel_program()
{
    static const Program program{
        .name = "quorvel",
        .usage_title = "\nSerial terminal/uploader for Linux: Command line:\n",
        .arguments_heading = "Arguments, in any order (a later one of the same kind replaces an earlier one):",
        .keys_heading = "Keys (each one is sent to the board, then acts):",
        .default_device = "/dev/ttyUSB0",
        .default_rate = -1,
        .options = joined({{
            {.kind = ArgumentKind::device, .usage = "serial_device", .matches = quorvel_device,
             .set = set_device_argument,
             .help = "begins with /dev/: the serial device (default /dev/ttyUSB0)"},
            {.kind = ArgumentKind::rate, .usage = "b=baudrate", .matches = quorvel_rate, .set = set_rate_argument,
             .help = "4800, 9600, 19200, 38400, 57600 or 115200; anything else runs at 19200 (the default)"},
            {.usage = "log=FILE", .prefix = "log=", .set = set_log,
             .help = "append what the board sends, as it comes, to FILE (file requests left out)"},
            {.usage = "files=DIR|off", .prefix = "files=", .set = set_files,
             .help = "the board's files only inside DIR; off: no file service, 0xE0 is shown"},
        }, view_options(&BoardView::english_help), {
            {.words = {"--timestamp-format"}, .value = "wall|start|delta|iso", .set = set_stamp_format,
             .help = "the timestamps: wall clock [14:03:27.512] (the default), since the start [+0:00:12.345], "
                     "since the last line [+0.250], ISO 8601 [2027-01-04T14:03:27.512]"},
            {.words = {"-a", "--attach"}, .flag = Flag::attach, .turn = turn_flag,
             .help = "no reset at start-up: attach to the running board"},
            {.words = {"-w", "--wait"}, .flag = Flag::wait, .turn = turn_flag,
             .help = "a device not there yet is waited for (Ctrl-X gives up), then the run goes on"},
            {.words = {"--command-key"}, .value = "KEY", .set = set_command_key, .warned = warn_command_key,
             .help = "a key (C-t) that, followed by a letter, acts: then Ctrl-X, Ctrl-R, Ctrl-U are keys for the board"},
            {.words = {"-e", "--echo"}, .flag = Flag::echo, .turn = turn_flag,
             .help = "show the keys typed (local echo)"},
            {.words = {"--enter"}, .value = "cr|lf|crlf", .set = set_enter, .warned = warn_enter,
             .help = "what Enter sends: cr, lf or crlf (default: as typed)"},
            {.words = {"--map"}, .value = "NAMES", .set = set_map, .warned = warn_map,
             .help = "icrcrnl: the board's lone CR shown as CR LF; inlcrnl: its lone LF (the log stays raw)"},
            {.kind = ArgumentKind::answer, .words = {"-l", "--list"}, .turn = ask<Action::list>,
             .help = "list the serial devices present, and exit"},
            {.kind = ArgumentKind::answer, .words = {"-h", "--help"}, .turn = ask<Action::help>,
             .help = "this text, and exit"},
            {.kind = ArgumentKind::answer, .words = {"--version"}, .turn = ask<Action::version>,
             .help = "the version, and exit"},
            {.words = {"-u", "--upload-only"}, .turn = turn_upload_only,
             .help = "reset, upload the .hex file and exit: 0 all lines taken, 1 no device, 2 no file, 3 no answer, "
                     "4 lines answered E; with --loader also 7 no sync, 8 wrong chip, 9 verify failed, 10 the image does not fit"},
            {.kind = ArgumentKind::baud, .words = {"-b", "--baud"}, .value = "RATE", .set = set_baud,
             .help = "any rate the port's driver takes (921600, 1000000 ...); wins over b="},
            {.words = {"-p", "--port"}, .value = "PATH", .set = set_port,
             .help = "any path to the serial device, a link anywhere, or a name under /dev (ttyUSB0)"},
            {.words = {"--line"}, .value = "8N1", .set = set_framing,
             .help = "data bits 5-8, parity N/E/O, stop bits 1/2 (default: 8N1, stop bits as the port had them)"},
            {.words = {"--flow"}, .value = "FLOW", .set = set_flow,
             .help = "flow control none, rtscts or xonxoff (default: as the port had it)"},
            {.words = {"--dtr"}, .value = "on|off", .set = set_dtr,
             .help = "DTR after the open and at each reopen: on (active) or off (the default)"},
            {.words = {"--rts"}, .value = "on|off", .set = set_rts,
             .help = "RTS after the open and at each reopen: on (active) or off (the default)"},
            {.words = {"--keep-lines"}, .turn = turn_keep_lines,
             .help = "at exit DTR and RTS stay as they are (no hang-up), so the next open does not reset the board"},
            {.words = {"--pulse"}, .value = "MS", .set = set_pulse,
             .help = "the reset pulse's length in ms (default 500)"},
            {.words = {"--reset"}, .value = "STEPS", .set = set_reset_steps,
             .help = "the reset as steps in place of the pulse: dtr=on|off, rts=on|off, wait=MS, joined by commas"},
            {.words = {"-q", "--quiet"}, .turn = turn_quiet,
             .help = "no usage text; a port without modem lines gets one note, not an error per call"},
            {.kind = ArgumentKind::config, .words = {"--config"}, .value = "FILE", .set = set_config_file,
             .help = "the profiles file (default $XDG_CONFIG_HOME/quorvel/config, ~/.config/quorvel/config)"},
            {.kind = ArgumentKind::answer, .words = {"--profiles"}, .turn = ask<Action::profiles>,
             .help = "list the config file's profiles, and exit"},
            {.kind = ArgumentKind::profile, .usage = "PROFILE", .matches = never,
             .help = "a section of the config file: its settings, under the command line's"},
            {.kind = ArgumentKind::script, .words = {"--script"}, .value = "FILE", .script = ScriptWordKind::file,
             .help = "after the reset and upload, run the session script FILE (-: standard input) in place of the "
                     "keyboard; exit 0 at its end, 5 an expect not met in time, 6 a script error"},
            {.kind = ArgumentKind::script, .words = {"--expect"}, .value = "TEXT", .script = ScriptWordKind::expect,
             .help = "a script step: wait up to 10 s until the board shows TEXT"},
            {.kind = ArgumentKind::script, .words = {"--send"}, .value = "TEXT", .script = ScriptWordKind::send,
             .help = "a script step: send TEXT (\\r, \\n, \\xNN)"},
            {.words = {"--loader"}, .value = "NAME", .set = set_loader,
             .help = "line (default: the HEX file line by line), stk500v1 (optiboot, ATmegaBOOT), stk500v2 "
                     "(Mega 2560), stm32 (system bootloader): written, read back and compared"},
            {.words = {"--mcu"}, .value = "CHIP", .set = set_mcu,
             .help = "the chip the image is for (atmega328p, atmega2560, stm32f103 ...): another chip is refused"},
            {.words = {"--entry"}, .value = "STEPS", .set = set_entry,
             .help = "the way into the bootloader, in place of the loader's own: steps as --reset takes them"},
            {.words = {"--loader-baud"}, .value = "RATE", .set = set_loader_rate,
             .help = "the bootloader's rate (default 115200; 57600 for ATmegaBOOT); the terminal's comes back after"},
            {.words = {"--boot-size"}, .value = "BYTES", .set = set_boot_size,
             .help = "bytes of the bootloader at the top of an AVR's flash (default the chip's stock one)"},
            {.words = {"--bin"}, .value = "FILE", .set = set_binary,
             .help = "a raw binary image to flash with --loader, at --address"},
            {.words = {"--address"}, .value = "ADDR", .set = set_address,
             .help = "where --bin's image goes (0x08000000 for an STM32's flash, 0 for an AVR's)"},
            {.words = {"--elf"}, .value = "FILE", .named = Named::elf, .set = set_named,
             .help = "the firmware's ELF: crash addresses the board prints (PC=0x..., a backtrace) shown under the "
                     "line as function at file:line"},
            {.words = {"--addr2line"}, .value = "PROGRAM", .named = Named::addr2line, .set = set_named,
             .help = "the addr2line that reads the ELF (default: its toolchain's, avr- or arm-none-eabi-addr2line)"},
            {.words = {"--addr-pattern"}, .value = "REGEX",
             .named = Named::addr_pattern, .set = set_addr_pattern,
             .help = "where a line holds addresses: a regular expression as expect-re's, its first group the hex "
                     "address (default: after PC, LR, RA, ret, backtrace)"},
            {.words = {"--log-decoded"}, .flag = Flag::log_decoded, .turn = turn_flag,
             .help = "the log keeps the decoded lines too"},
            {.words = {"--junit"}, .value = "FILE", .named = Named::junit, .set = set_named,
             .help = "with a script: its expects and uploads as test cases in FILE, JUnit XML for CI"},
            {.kind = ArgumentKind::upload_file, .usage = "file.hex", .matches = anything, .set = set_upload_file,
             .help = "any other argument: uploaded after the reset if it ends in .hex or .ihx"},
        }}),
        .keys = {
            {.name = "Ctrl-X", .help = "quit"},
            {.name = "Ctrl-R", .help = "reset the board (DTR high for 0.5 s)"},
            {.name = "KEY ?",
             .help = "with --command-key KEY: Ctrl-X, Ctrl-R are the board's; KEY q quits, KEY ? lists the rest"},
        },
        .rate_also_names_more = false,
        .keeps_asked_rate = true,
        .line_rate = quorvel_line_rate,
        .ignored = quorvel_ignored,
        .rate_warning = quorvel_rate_warning,
    };
    return program;
}

// Each row's `english` is the line of quorvane's help in English.
const Program& quorvane_program()
{
    static const Program program{
        .name = "quorvane",
        .usage_title = "\nTerminal serial/carregador para Windows: linha de comando:\n",
        .arguments_heading = "Argumentos, em qualquer ordem (um posterior do mesmo tipo vence o anterior):",
        .keys_heading = "Teclas (cada uma vai para a placa, depois age):",
        .default_device = "COM1",
        .default_rate = kQuorvaneDefaultRate,
        .options = joined({{
            {.kind = ArgumentKind::device, .usage = "COMn", .matches = quorvane_port, .set = set_device_argument,
             .help = "COMn, comn ou \\\\.\\COMn: a porta, mai\xFAsculas ou min\xFAsculas (padr\xE3o COM1); uma palavra "
                     "que s\xF3 parece uma (COMX) encerra, status 1",
             .english = "COMn, comn or \\\\.\\COMn: the port, any case (default COM1); a word that only looks like "
                        "one (COMX) ends the run, exit status 1"},
            {.kind = ArgumentKind::rate, .usage = "b=baudrate", .matches = quorvane_rate, .set = set_rate_argument,
             .help = "come\xE7" "a com b e tem =: a velocidade, de 300 a 115200 (padr\xE3o 9600)",
             .english = "begins with b and holds =: the rate, 300 to 115200 (default 9600)"},
            {.kind = ArgumentKind::upload_file, .usage = "file.hex", .matches = hex_file, .set = set_upload_file,
             .help = "termina em .hex ou .ihx: enviado depois do reset",
             .english = "ends in .hex or .ihx: uploaded after the reset"},
            {.usage = "log=FILE", .prefix = "log=", .set = set_log,
             .help = "acrescenta ao FILE o que a placa envia, como chega",
             .english = "append what the board sends to FILE"},
        }, view_options(&BoardView::portuguese_help), {
            {.words = {"--timestamp-format"}, .value = "wall|start|delta|iso", .set = set_stamp_format,
             .help = "a hora: rel\xF3gio [14:03:27.512] (o padr\xE3o), desde o in\xED" "cio [+0:00:12.345], desde a "
                     "linha anterior [+0.250], ISO 8601 [2027-01-04T14:03:27.512]",
             .english = "the timestamps: wall clock [14:03:27.512] (the default), since the start [+0:00:12.345], "
                        "since the last line [+0.250], ISO 8601 [2027-01-04T14:03:27.512]"},
            {.words = {"-a", "--attach"}, .flag = Flag::attach, .turn = turn_flag,
             .help = "sem reset ao iniciar: conecta \xE0 placa rodando", .english = "no reset at start-up"},
            {.words = {"-w", "--wait"}, .flag = Flag::wait, .turn = turn_flag,
             .help = "espera pela porta que ainda n\xE3o est\xE1 a\xED (Ctrl-X desiste), depois segue",
             .english = "a port not there yet is waited for (Ctrl-X gives up), then the run goes on"},
            {.words = {"--vt-keys"}, .flag = Flag::vt_keys, .turn = turn_flag,
             .help = "setas, Home, End, Delete e F1-F12 como as de um console Linux (ESC [ A ...), Backspace 0x7F",
             .english = "arrows, Home, End, Delete, F1-F12 as a Linux console sends them, Backspace 0x7F"},
            {.words = {"--utf8"}, .flag = Flag::utf8, .turn = turn_flag,
             .help = "o console em UTF-8 (p\xE1" "gina de c\xF3" "digo 65001) enquanto roda: acentos da placa em UTF-8",
             .english = "the console in UTF-8 (code page 65001) while running"},
            {.words = {"--command-key"}, .value = "KEY", .set = set_command_key, .warned = warn_command_key,
             .help = "tecla (C-t) que, seguida de uma letra, age: Ctrl-X, Ctrl-R, Ctrl-U v\xE3o para a placa",
             .english = "a key (C-t) that, with a letter after it, acts; Ctrl-X, Ctrl-R, Ctrl-U are then keys for "
                        "the board"},
            {.words = {"-e", "--echo"}, .flag = Flag::echo, .turn = turn_flag,
             .help = "mostra as teclas digitadas (eco local)", .english = "show the keys typed (local echo)"},
            {.words = {"--enter"}, .value = "cr|lf|crlf", .set = set_enter, .warned = warn_enter,
             .help = "o que Enter envia: cr, lf ou crlf (padr\xE3o: CR, como o console d\xE1)",
             .english = "what Enter sends: cr, lf or crlf (default: CR, as the console gives it)"},
            {.words = {"--map"}, .value = "NAMES", .set = set_map, .warned = warn_map,
             .help = "icrcrnl: CR sozinho da placa mostrado como CR LF; inlcrnl: LF sozinho (o log fica como veio)",
             .english = "icrcrnl: the board's lone CR shown as CR LF; inlcrnl: its lone LF"},
            {.kind = ArgumentKind::answer, .words = {"-l", "--list"}, .turn = ask<Action::list>,
             .help = "lista as portas COM presentes, e sai",
             .english = "list the COM ports, and exit"},
            {.kind = ArgumentKind::answer, .words = {"-h", "--help", "/?"}, .turn = ask<Action::help>,
             .help = "este texto, e sai",
             .english = "this text, and exit"},
            {.kind = ArgumentKind::answer, .words = {"--version"}, .turn = ask<Action::version>,
             .help = "a vers\xE3o, e sai",
             .english = "the version, and exit"},
            {.words = {"-u", "--upload-only"}, .turn = turn_upload_only,
             .help = "reset, envia o arquivo .hex e sai: 0 tudo aceito, 1 sem porta, 2 sem arquivo ou linha que "
                     "n\xE3o \xE9 registro, 3 sem resposta, 4 linhas com E; com --loader tamb\xE9m 7 sem sincronia, "
                     "8 chip errado, 9 confer\xEAncia falhou, 10 a imagem n\xE3o cabe",
             .english = "reset, upload the .hex file and exit: 0 all accepted, 1 no port, 2 no file or a line that "
                        "is not a record, 3 no answer, 4 lines answered E; with --loader also 7 no sync, 8 wrong chip, "
                        "9 verify failed, 10 the image does not fit"},
            {.kind = ArgumentKind::baud, .words = {"-b", "--baud"}, .value = "RATE", .set = set_baud,
             .help = "qualquer velocidade que o driver aceite (921600, 1000000 ...); vence b=",
             .english = "any rate the port's driver takes; wins over b="},
            {.words = {"-p", "--port"}, .value = "PATH", .set = set_port,
             .help = "a porta por qualquer nome (COM3, \\\\.\\COM12, um padr\xE3o como COM*)",
             .english = "the port by any name (COM3, \\\\.\\COM12, a pattern such as COM*)"},
            {.words = {"--line"}, .value = "8N1", .set = set_framing,
             .help = "bits de dados 5-8, paridade N/E/O, bits de parada 1/2 (padr\xE3o 8N1)",
             .english = "data bits 5-8, parity N/E/O, stop bits 1/2 (default 8N1)"},
            {.words = {"--flow"}, .value = "FLOW", .set = set_flow,
             .help = "controle de fluxo none, rtscts ou xonxoff (padr\xE3o none)",
             .english = "flow control none, rtscts or xonxoff (default none)"},
            {.words = {"--dtr"}, .value = "on|off", .set = set_dtr,
             .help = "DTR depois de abrir a porta e a cada reabertura: on (ativo) ou off (o padr\xE3o)",
             .english = "DTR after the open and at each reopen: on (active) or off (the default)"},
            {.words = {"--rts"}, .value = "on|off", .set = set_rts,
             .help = "RTS depois de abrir a porta e a cada reabertura: on (ativo) ou off (o padr\xE3o)",
             .english = "RTS after the open and at each reopen: on (active) or off (the default)"},
            {.words = {"--keep-lines"}, .turn = turn_keep_lines,
             .help = "ao sair DTR e RTS ficam como est\xE3o: o programa n\xE3o os baixa",
             .english = "at exit DTR and RTS stay as they are: quorvane does not drop them"},
            {.words = {"--pulse"}, .value = "MS", .set = set_pulse,
             .help = "a dura\xE7\xE3o do pulso de reset em ms (padr\xE3o 500)",
             .english = "the reset pulse's length in ms (default 500)"},
            {.words = {"--reset"}, .value = "STEPS", .set = set_reset_steps,
             .help = "o reset como passos no lugar do pulso: dtr=on|off, rts=on|off, wait=MS, separados por v\xEDrgulas",
             .english = "the reset as steps in place of the pulse: dtr=on|off, rts=on|off, wait=MS, joined by commas "
                        "(dtr=on,rts=on,wait=100,dtr=off)"},
            {.words = {"-q", "--quiet"}, .turn = turn_quiet,
             .help = "aceito para perfis comuns aos dois programas (o quorvane n\xE3o mostra texto de uso)",
             .english = "accepted for shared profiles (quorvane prints no usage text)"},
            {.kind = ArgumentKind::config, .words = {"--config"}, .value = "FILE", .set = set_config_file,
             .help = "o arquivo de perfis (padr\xE3o %APPDATA%\\quorvane\\config)",
             .english = "the profiles file (default %APPDATA%\\quorvane\\config)"},
            {.kind = ArgumentKind::answer, .words = {"--profiles"}, .turn = ask<Action::profiles>,
             .help = "lista os perfis do arquivo de configura\xE7\xE3o, e sai",
             .english = "list the config file's profiles, and exit"},
            {.kind = ArgumentKind::profile, .usage = "PROFILE", .matches = never,
             .help = "uma se\xE7\xE3o do arquivo de configura\xE7\xE3o: seus valores",
             .english = "a section of the config file: its settings, under the command line's"},
            {.kind = ArgumentKind::script, .words = {"--script"}, .value = "FILE", .script = ScriptWordKind::file,
             .help = "depois do reset e do envio, roda o roteiro FILE (-: entrada padr\xE3o) no lugar do teclado; "
                     "sai com 0 no fim, 5 um expect sem resposta a tempo, 6 um erro no roteiro",
             .english = "after the reset and upload, run the session script FILE (-: standard input) in place of "
                        "the keyboard: 0 at its end, 5 an expect not met in time, 6 a script error"},
            {.kind = ArgumentKind::script, .words = {"--expect"}, .value = "TEXT", .script = ScriptWordKind::expect,
             .help = "um passo do roteiro: espera at\xE9 10 s que a placa mostre TEXT",
             .english = "a script step: wait up to 10 s until the board shows TEXT"},
            {.kind = ArgumentKind::script, .words = {"--send"}, .value = "TEXT", .script = ScriptWordKind::send,
             .help = "um passo do roteiro: envia TEXT (\\r, \\n, \\xNN)",
             .english = "a script step: send TEXT (\\r, \\n, \\xNN)"},
            {.words = {"--loader"}, .value = "NAME", .set = set_loader,
             .help = "line (padr\xE3o: o arquivo HEX linha a linha), stk500v1 (optiboot, ATmegaBOOT), stk500v2 "
                     "(Mega 2560), stm32 (bootloader do sistema): gravado, lido de volta e comparado",
             .english = "line (default: the HEX file line by line), stk500v1 (optiboot, ATmegaBOOT), stk500v2 "
                        "(Mega 2560) or stm32 (system bootloader): written, read back, compared"},
            {.words = {"--mcu"}, .value = "CHIP", .set = set_mcu,
             .help = "o chip para o qual \xE9 a imagem (atmega328p, atmega2560, stm32f103 ...): outro \xE9 recusado",
             .english = "the chip the image is for (atmega328p, atmega2560, stm32f103 ...): another is refused"},
            {.words = {"--entry"}, .value = "STEPS", .set = set_entry,
             .help = "como entrar no bootloader, no lugar do jeito do loader: passos como os de --reset",
             .english = "the way into the bootloader, in place of the loader's own: steps as --reset takes them"},
            {.words = {"--loader-baud"}, .value = "RATE", .set = set_loader_rate,
             .help = "a velocidade do bootloader (padr\xE3o 115200; 57600 para o ATmegaBOOT); a do terminal volta depois",
             .english = "the bootloader's rate (default 115200; 57600 for ATmegaBOOT); the terminal's comes back"},
            {.words = {"--boot-size"}, .value = "BYTES", .set = set_boot_size,
             .help = "bytes do bootloader no topo da flash de um AVR (padr\xE3o: o de f\xE1" "brica do chip)",
             .english = "bytes of the bootloader at the top of an AVR's flash (default the chip's stock one)"},
            {.words = {"--bin"}, .value = "FILE", .set = set_binary,
             .help = "uma imagem bin\xE1ria crua para gravar com --loader, em --address",
             .english = "a raw binary image for a bootloader's loader, at --address"},
            {.words = {"--address"}, .value = "ADDR", .set = set_address,
             .help = "onde vai a imagem de --bin (0x08000000 na flash de um STM32, 0 na de um AVR)",
             .english = "where --bin's image goes (0x08000000 on an STM32, 0 on an AVR)"},
            {.words = {"--elf"}, .value = "FILE", .named = Named::elf, .set = set_named,
             .help = "o ELF do firmware: endere\xE7os de falha que a placa imprime (PC=0x..., backtrace) mostrados "
                     "sob a linha como fun\xE7\xE3o at arquivo:linha",
             .english = "the firmware's ELF: crash addresses the board prints shown under the line as function at "
                        "file:line"},
            {.words = {"--addr2line"}, .value = "PROGRAM", .named = Named::addr2line, .set = set_named,
             .help = "o addr2line que l\xEA o ELF (padr\xE3o: o do seu toolchain, avr- ou arm-none-eabi-addr2line)",
             .english = "the addr2line that reads the ELF (default: its toolchain's addr2line.exe on the PATH)"},
            {.words = {"--addr-pattern"}, .value = "REGEX",
             .named = Named::addr_pattern, .set = set_addr_pattern,
             .help = "onde a linha tem endere\xE7os: express\xE3o regular como a do expect-re, o primeiro grupo o "
                     "endere\xE7o hexa (padr\xE3o: depois de PC, LR, RA, ret, backtrace)",
             .english = "where a line holds addresses: a regular expression as expect-re's, its first group the hex "
                        "address"},
            {.words = {"--log-decoded"}, .flag = Flag::log_decoded, .turn = turn_flag,
             .help = "o log guarda tamb\xE9m as linhas decodificadas", .english = "the log keeps the decoded lines too"},
            {.words = {"--junit"}, .value = "FILE", .named = Named::junit, .set = set_named,
             .help = "com roteiro: seus expects e envios como casos de teste em FILE, XML JUnit para CI",
             .english = "with a script: its expects and uploads as test cases in FILE, JUnit XML for CI"},
        }}),
        .keys = {
            {.name = "Ctrl-X", .help = "sai", .english = "quit"},
            {.name = "Ctrl-R", .help = "reset da placa (DTR alto por 0,5 s)",
             .english = "reset the board (DTR high for 0.5 s)"},
            {.name = "Ctrl-U", .help = "pede o nome de um arquivo hex e o envia",
             .english = "asks for a HEX file's name and uploads it"},
            {.name = "Ctrl-C", .help = "vai para a placa como 0x03; n\xE3o encerra o quorvane",
             .english = "sent as 0x03; it does not end quorvane"},
            {.name = "KEY ?",
             .help = "com --command-key KEY: Ctrl-X, Ctrl-R, Ctrl-U s\xE3o da placa; KEY q sai, KEY ? lista o resto",
             .english = "with --command-key KEY: KEY q quits, KEY ? lists the other letters"},
        },
        .rate_also_names_more = true,
        .keeps_asked_rate = false,
        .line_rate = quorvane_line_rate,
        .ignored = quorvane_ignored,
        .rate_warning = quorvane_rate_warning,
        .listed_rate = quorvane_listed_rate,
        .profile_words = {
            .names_no_profile = "\"%s\" n\xE3o \xE9 perfil de %s (perfis: %s): nada foi aberto",
            .text_file_beside = "\"%s\" n\xE3o \xE9 perfil: n\xE3o h\xE1 %s, s\xF3 %s (o Bloco de Notas p\xF4s .txt): "
                                "renomeie-o; nada foi aberto",
            .no_profiles = "nenhum",
            .utf16 = "o arquivo de configura\xE7\xE3o \"%s\" est\xE1 em UTF-16 (\"Unicode\" do Bloco de Notas): "
                     "salve-o como UTF-8 ou ANSI",
        },
    };
    return program;
}

bool is_usable_port_name(const char* name)
{
    const char* rest = begins_with(name, kDevicePrefix) ? name + std::strlen(kDevicePrefix) : name;
    if (!begins_with_any_case(rest, "com") || rest[3] == '\0') {
        return false;
    }
    // "com1.hex" has always named COM1.
    return std::isdigit(static_cast<unsigned char>(rest[3])) != 0;
}

std::string quorvane_help_in_english()
{
    return help_rows(quorvane_program(), &Option::english, &Key::english, "In English:",
                     "Keys (each is sent to the board, then acts when typed alone):");
}
