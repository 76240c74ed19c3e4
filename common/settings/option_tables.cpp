// The two programs' arguments and keys, and the words they warn with.
// quorvane's texts are Portuguese in Latin-1, like its other messages.

#include "settings/options.h"

#include "views/board_views.h"
#include "settings/extencao.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

constexpr const char* kDevicePrefix = "\\\\.\\";

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// quorvel ----------------------------------------------------------------

bool quorvel_rate(const char* argument) { return begins_with(argument, "b="); }
bool quorvel_device(const char* argument) { return begins_with(argument, "/dev/"); }
bool anything(const char*) { return true; }

// A profile's name is found before the table is read (it must name a section).
bool never(const char*) { return false; }

std::string quorvel_ignored(const char* argument, const char* displaced)
{
    std::string line = "quorvel: " + quoted(argument) + " ignored: not b=rate, /dev/device or a .hex/.ihx file";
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
    return "quorvane: " + quoted(argument) + " ignorado: n\xE3o \xE9 porta COMn, b=velocidade nem arquivo .hex/.ihx";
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
        options.push_back({ArgumentKind::view, nullptr, "", view.words, view.*help, nullptr, view.name});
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
        "quorvel",
        "\nSerial terminal/uploader for Linux: Command line:\n",
        "Arguments, in any order (a later one of the same kind replaces an earlier one):",
        "Keys (each one is sent to the board, then acts):",
        "/dev/ttyUSB0",
        -1,
        joined({{
            {ArgumentKind::device, quorvel_device, "serial_device", {},
             "begins with /dev/: the serial device (default /dev/ttyUSB0)"},
            {ArgumentKind::rate, quorvel_rate, "b=baudrate", {},
             "4800, 9600, 19200, 38400, 57600 or 115200; anything else runs at 19200 (the default)"},
            {ArgumentKind::log, nullptr, "log=FILE", {},
             "append what the board sends, as it comes, to FILE (file requests left out)", "log="},
            {ArgumentKind::files, nullptr, "files=DIR|off", {},
             "the board's files only inside DIR; off: no file service, 0xE0 is shown", "files="},
        }, view_options(&BoardView::english_help), {
            {ArgumentKind::flag, nullptr, "", {"-a", "--attach"}, "no reset at start-up: attach to the running board",
             nullptr, nullptr, "attach"},
            {ArgumentKind::command_key, nullptr, "", {"--command-key"},
             "a key (C-t) that, followed by a letter, acts: then Ctrl-X, Ctrl-R, Ctrl-U are keys for the board",
             nullptr, nullptr, nullptr, "KEY"},
            {ArgumentKind::flag, nullptr, "", {"-e", "--echo"}, "show the keys typed (local echo)", nullptr, nullptr,
             "echo"},
            {ArgumentKind::enter, nullptr, "", {"--enter"}, "what Enter sends: cr, lf or crlf (default: as typed)",
             nullptr, nullptr, nullptr, "cr|lf|crlf"},
            {ArgumentKind::map, nullptr, "", {"--map"},
             "icrcrnl: the board's lone CR shown as CR LF; inlcrnl: its lone LF (the log stays raw)", nullptr,
             nullptr, nullptr, "NAMES"},
            {ArgumentKind::list, nullptr, "", {"-l", "--list"}, "list the serial devices present, and exit"},
            {ArgumentKind::help, nullptr, "", {"-h", "--help"}, "this text, and exit"},
            {ArgumentKind::version, nullptr, "", {"--version"}, "the version, and exit"},
            {ArgumentKind::upload_only, nullptr, "", {"-u", "--upload-only"},
             "reset, upload the .hex file and exit: 0 all lines taken, 1 no device, 2 no file, 3 no answer, 4 lines answered E"},
            {ArgumentKind::baud, nullptr, "", {"-b", "--baud"},
             "any rate the port's driver takes (921600, 1000000 ...); wins over b=", nullptr, nullptr, nullptr, "RATE"},
            {ArgumentKind::port, nullptr, "", {"-p", "--port"},
             "any path to the serial device, a link anywhere, or a name under /dev (ttyUSB0)", nullptr, nullptr, nullptr,
             "PATH"},
            {ArgumentKind::framing, nullptr, "", {"--line"},
             "data bits 5-8, parity N/E/O, stop bits 1/2 (default: 8N1, stop bits as the port had them)", nullptr,
             nullptr, nullptr, "8N1"},
            {ArgumentKind::flow, nullptr, "", {"--flow"},
             "flow control none, rtscts or xonxoff (default: as the port had it)", nullptr, nullptr, nullptr, "FLOW"},
            {ArgumentKind::quiet, nullptr, "", {"-q", "--quiet"},
             "no usage text; a port without modem lines gets one note, not an error per call"},
            {ArgumentKind::config, nullptr, "", {"--config"},
             "the profiles file (default $XDG_CONFIG_HOME/quorvel/config, ~/.config/quorvel/config)", nullptr, nullptr, nullptr,
             "FILE"},
            {ArgumentKind::profiles, nullptr, "", {"--profiles"}, "list the config file's profiles, and exit"},
            {ArgumentKind::profile, never, "PROFILE", {},
             "a section of the config file: its settings, under the command line's"},
            {ArgumentKind::script, nullptr, "", {"--script"},
             "after the reset and upload, run the session script FILE (-: standard input) in place of the keyboard; "
             "exit 0 at its end, 5 an expect not met in time, 6 a script error",
             nullptr, nullptr, nullptr, "FILE"},
            {ArgumentKind::script, nullptr, "", {"--expect"},
             "a script step: wait up to 10 s until the board shows TEXT", nullptr, nullptr, nullptr, "TEXT"},
            {ArgumentKind::script, nullptr, "", {"--send"}, "a script step: send TEXT (\\r, \\n, \\xNN)", nullptr,
             nullptr, nullptr, "TEXT"},
            {ArgumentKind::upload_file, anything, "file.hex", {},
             "any other argument: uploaded after the reset if it ends in .hex or .ihx"},
        }}),
        {
            {"Ctrl-X", "quit"},
            {"Ctrl-R", "reset the board (DTR high for 0.5 s)"},
            {"KEY ?", "with --command-key KEY: Ctrl-X, Ctrl-R are the board's; KEY q quits, KEY ? lists the rest"},
        },
        false,
        true,
        quorvel_line_rate,
        quorvel_ignored,
        quorvel_rate_warning,
    };
    return program;
}

const Program& quorvane_program()
{
    static const Program program{
        "quorvane",
        "\nTerminal serial/carregador para Windows: linha de comando:\n",
        "Argumentos, em qualquer ordem (um posterior do mesmo tipo substitui o anterior):",
        "Teclas (cada uma vai para a placa, depois age):",
        "COM1",
        kQuorvaneDefaultRate,
        joined({{
            {ArgumentKind::device, quorvane_port, "COMn", {}, "COMn, comn ou \\\\.\\COMn: a porta (padr\xE3o COM1)"},
            {ArgumentKind::rate, quorvane_rate, "b=baudrate", {},
             "come\xE7" "a com b e tem =: a velocidade, de 300 a 115200 (padr\xE3o 9600)"},
            {ArgumentKind::upload_file, hex_file, "file.hex", {}, "termina em .hex ou .ihx: enviado depois do reset"},
            {ArgumentKind::log, nullptr, "log=FILE", {},
             "acrescenta ao FILE o que a placa envia, como chega", "log="},
        }, view_options(&BoardView::portuguese_help), {
            {ArgumentKind::flag, nullptr, "", {"-a", "--attach"}, "sem reset ao iniciar: conecta \xE0 placa rodando",
             nullptr, nullptr, "attach"},
            {ArgumentKind::flag, nullptr, "", {"--vt-keys"},
             "setas, Home, End, Delete e F1-F12 como as de um console Linux (ESC [ A ...), Backspace 0x7F",
             nullptr, nullptr, "vt-keys"},
            {ArgumentKind::flag, nullptr, "", {"--utf8"},
             "o console em UTF-8 (p\xE1" "gina de c\xF3" "digo 65001) enquanto roda: acentos da placa em UTF-8",
             nullptr, nullptr, "utf8"},
            {ArgumentKind::command_key, nullptr, "", {"--command-key"},
             "tecla (C-t) que, seguida de uma letra, age: Ctrl-X, Ctrl-R, Ctrl-U v\xE3o para a placa",
             nullptr, nullptr, nullptr, "KEY"},
            {ArgumentKind::flag, nullptr, "", {"-e", "--echo"}, "mostra as teclas digitadas (eco local)", nullptr,
             nullptr, "echo"},
            {ArgumentKind::enter, nullptr, "", {"--enter"}, "o que Enter envia: cr, lf ou crlf (padr\xE3o: como vem)",
             nullptr, nullptr, nullptr, "cr|lf|crlf"},
            {ArgumentKind::map, nullptr, "", {"--map"},
             "icrcrnl: CR sozinho da placa mostrado como CR LF; inlcrnl: LF sozinho (o log fica como veio)", nullptr,
             nullptr, nullptr, "NAMES"},
            {ArgumentKind::list, nullptr, "", {"-l", "--list"}, "lista as portas COM presentes, e sai"},
            {ArgumentKind::help, nullptr, "", {"-h", "--help", "/?"}, "este texto, e sai"},
            {ArgumentKind::version, nullptr, "", {"--version"}, "a vers\xE3o, e sai"},
            {ArgumentKind::upload_only, nullptr, "", {"-u", "--upload-only"},
             "reset, envia o arquivo .hex e sai: 0 tudo aceito, 1 sem porta, 2 sem arquivo ou linha que "
             "n\xE3o \xE9 registro, 3 sem resposta, 4 linhas com E"},
            {ArgumentKind::baud, nullptr, "", {"-b", "--baud"},
             "qualquer velocidade que o driver aceite (921600, 1000000 ...); vence b=", nullptr, nullptr, nullptr, "RATE"},
            {ArgumentKind::port, nullptr, "", {"-p", "--port"}, "a porta por qualquer nome (COM3, \\\\.\\COM12)",
             nullptr, nullptr, nullptr, "PATH"},
            {ArgumentKind::framing, nullptr, "", {"--line"},
             "bits de dados 5-8, paridade N/E/O, bits de parada 1/2 (padr\xE3o 8N1)", nullptr, nullptr, nullptr, "8N1"},
            {ArgumentKind::flow, nullptr, "", {"--flow"}, "controle de fluxo none, rtscts ou xonxoff (padr\xE3o none)",
             nullptr, nullptr, nullptr, "FLOW"},
            {ArgumentKind::quiet, nullptr, "", {"-q", "--quiet"}, "sem texto de uso nem avisos das linhas de modem"},
            {ArgumentKind::config, nullptr, "", {"--config"},
             "o arquivo de perfis (padr\xE3o %APPDATA%\\quorvane\\config)", nullptr, nullptr, nullptr, "FILE"},
            {ArgumentKind::profiles, nullptr, "", {"--profiles"}, "lista os perfis do arquivo de configura\xE7\xE3o, e sai"},
            {ArgumentKind::profile, never, "PROFILE", {}, "uma se\xE7\xE3o do arquivo de configura\xE7\xE3o: seus valores"},
            {ArgumentKind::script, nullptr, "", {"--script"},
             "depois do reset e do envio, roda o roteiro FILE (-: entrada padr\xE3o) no lugar do teclado; "
             "sai com 0 no fim, 5 um expect sem resposta a tempo, 6 um erro no roteiro",
             nullptr, nullptr, nullptr, "FILE"},
            {ArgumentKind::script, nullptr, "", {"--expect"},
             "um passo do roteiro: espera at\xE9 10 s que a placa mostre TEXT", nullptr, nullptr, nullptr, "TEXT"},
            {ArgumentKind::script, nullptr, "", {"--send"}, "um passo do roteiro: envia TEXT (\\r, \\n, \\xNN)",
             nullptr, nullptr, nullptr, "TEXT"},
        }}),
        {
            {"Ctrl-X", "sai"},
            {"Ctrl-R", "reset da placa (DTR alto por 0,5 s)"},
            {"Ctrl-U", "pede o nome de um arquivo hex e o envia"},
            {"KEY ?", "com --command-key KEY: Ctrl-X, Ctrl-R, Ctrl-U s\xE3o da placa; KEY q sai, KEY ? lista o resto"},
        },
        true,
        false,
        quorvane_line_rate,
        quorvane_ignored,
        quorvane_rate_warning,
        quorvane_listed_rate,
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
    return "In English:\n"
           "  COMn, comn, \\\\.\\COMn   the port, any case (default COM1); a word that only looks like one\n"
           "                  (COMX) ends the run, exit status 1\n"
           "  b=baudrate      begins with b and holds =: the rate, 300 to 115200 (default 9600)\n"
           "  file.hex        ends in .hex or .ihx: uploaded after the reset\n"
           "  log=FILE        append what the board sends to FILE\n"
           "  -t, --timestamps  begin each line with the time\n"
           "  -x, --hex       show the board's bytes as hex\n"
           "  -a, --attach    no reset at start-up\n"
           "  --vt-keys       arrows, Home, End, Delete, F1-F12 as a Linux console sends them, Backspace 0x7F\n"
           "  --utf8          the console in UTF-8 (code page 65001) while running\n"
           "  --command-key KEY  a key (C-t) that, with a letter after it, acts; Ctrl-X, Ctrl-R, Ctrl-U\n"
           "                  are then keys for the board\n"
           "  -e, --echo      show the keys typed (local echo)\n"
           "  --enter cr|lf|crlf  what Enter sends (default: CR, as the console gives it)\n"
           "  --map NAMES     icrcrnl: the board's lone CR shown as CR LF; inlcrnl: its lone LF\n"
           "  -l, --list      list the COM ports, and exit\n"
           "  -h, --help, /?  this text, and exit\n"
           "  --version       the version, and exit\n"
           "  -u, --upload-only  reset, upload the .hex file and exit: 0 all accepted, 1 no port,\n"
           "                  2 no file or a line that is not a record, 3 no answer, 4 lines answered E\n"
           "  -b, --baud RATE  any rate the port's driver takes; wins over b=\n"
           "  -p, --port PATH  the port by any name (COM3, \\\\.\\COM12, a pattern such as COM*)\n"
           "  --line 8N1      data bits 5-8, parity N/E/O, stop bits 1/2 (default 8N1)\n"
           "  --flow FLOW     flow control none, rtscts or xonxoff (default none)\n"
           "  -q, --quiet     accepted for shared profiles (quorvane prints no usage text)\n"
           "  --config FILE   the profiles file (default %APPDATA%\\quorvane\\config)\n"
           "  --profiles      list the config file's profiles, and exit\n"
           "  PROFILE         a section of the config file: its settings, under the command line's\n"
           "  --script FILE   after the reset and upload, run the session script FILE (-: standard input)\n"
           "                  in place of the keyboard: 0 at its end, 5 an expect not met in time, 6 a script error\n"
           "  --expect TEXT   a script step: wait up to 10 s until the board shows TEXT\n"
           "  --send TEXT     a script step: send TEXT (\\r, \\n, \\xNN)\n"
           "Keys (each is sent to the board, then acts when typed alone):\n"
           "  Ctrl-X          quit\n"
           "  Ctrl-R          reset the board (DTR high for 0.5 s)\n"
           "  Ctrl-U          asks for a HEX file's name and uploads it\n"
           "  Ctrl-C          sent as 0x03; it does not end quorvane\n"
           "  KEY ?           with --command-key KEY: KEY q quits, KEY ? lists the other letters\n";
}
