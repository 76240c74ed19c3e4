#include "terminal/session_commands.h"

#include "terminal/line_steps.h"
#include "terminal/terminal_loop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(TerminalSession& session, const std::string& text)
{
    session.show_message_line(session.rules().commands.prefix + text + "\n");
}

const char* on_off(TerminalSession& session, bool on)
{
    return on ? session.rules().commands.on : session.rules().commands.off;
}

void toggle_view(TerminalSession& session, ViewName view, const char* words)
{
    const bool on = !session.view_shown(view);
    if (session.show_view(view, on)) {
        say(session, with_name(words, on_off(session, on)));
    }
}

void toggle_log(TerminalSession& session)
{
    const CommandWords& words = session.rules().commands;
    if (!session.has_log()) {
        say(session, words.no_log);
        return;
    }
    const bool on = !session.log_written();
    session.write_log(on);
    say(session, with_name(words.log, on_off(session, on)));
}

void send_break(TerminalSession& session)
{
    Port& port = session.line_port();
    const CommandWords& words = session.rules().commands;
    say(session, port.send_break() ? std::string(words.break_sent) : with_name(words.break_failed, port.name()));
}

// A whole number from 1 up, nothing after it.
int typed_rate(const std::string& typed)
{
    char* end = nullptr;
    const long rate = std::strtol(typed.c_str(), &end, 10);
    const bool whole = !typed.empty() && end != nullptr && *end == '\0';
    return whole && rate > 0 && rate <= 100000000 ? static_cast<int>(rate) : -1;
}

void change_rate(TerminalSession& session)
{
    const CommandWords& words = session.rules().commands;
    session.start_fresh_line_for_prompt();
    // As a file name is: up to the first space or line end (the line may keep its newline).
    const std::string typed = cut_file_name(session.console().ask_line(std::string(words.prefix) + words.rate_prompt));
    if (typed.empty()) {
        say(session, words.rate_kept);  // given up (Esc): not a rate refused
        return;
    }
    const int rate = typed_rate(typed);
    const bool set = rate > 0 && session.line_port().set_rate(rate);
    say(session, with_name(set ? words.rate_set : words.rate_refused, set ? std::to_string(rate) : typed));
}

const char* line_name(ModemLine line) { return line == ModemLine::dtr ? "DTR" : "RTS"; }

void toggle_line(TerminalSession& session, ModemLine line)
{
    Port& port = session.line_port();
    const CommandWords& words = session.rules().commands;
    const bool on = !port.modem_line(line);
    if (port.set_modem_line(line, on)) {
        say(session, filled(words.line_level, {line_name(line), on_off(session, on)}));
    } else {
        say(session, filled(words.line_refused, {line_name(line), port.name()}));
    }
}

// The DTR pulse alone, whatever steps the reset is made of.
void pulse_dtr(TerminalSession& session)
{
    Port& port = session.line_port();
    const CommandWords& words = session.rules().commands;
    const int length = session.settings().port.pulse_milliseconds;
    const bool pulsed = run_line_steps(port, session.clock(), dtr_pulse(length, port.modem_line(ModemLine::dtr)),
                                       [&session] { session.show_pending_as_text(); });
    say(session, pulsed ? with_name(words.pulsed, std::to_string(length))
                        : filled(words.line_refused, {"DTR", port.name()}));
}

// Enter and the board's line ends go round their choices.
constexpr unsigned kEnterCycle[] = {0, kEnterSendsCr, kEnterSendsLf, kEnterSendsCrLf};
constexpr unsigned kMapCycle[] = {0, kShowLoneLfAsCrLf, kShowLoneCrAsCrLf, kShowLoneCrAsCrLf | kShowLoneLfAsCrLf};
constexpr StampFormat kStampCycle[] = {StampFormat::wall, StampFormat::since_start, StampFormat::since_line,
                                       StampFormat::iso};

template <typename T, size_t N>
T next_in(const T (&cycle)[N], T now)
{
    for (size_t i = 0; i < N; ++i) {
        if (cycle[i] == now) {
            return cycle[(i + 1) % N];
        }
    }
    return cycle[0];
}

void cycle_enter(TerminalSession& session)
{
    const unsigned flag = next_in(kEnterCycle, session.enter());
    session.set_enter(flag);
    const char* sends = flag == kEnterSendsCr ? "CR" : flag == kEnterSendsLf ? "LF" : flag == kEnterSendsCrLf ? "CR LF"
                                                                                               : session.rules().commands.as_typed;
    say(session, with_name(session.rules().commands.enter, sends));
}

void cycle_map(TerminalSession& session)
{
    const unsigned flags = next_in(kMapCycle, session.board_map());
    if (!session.set_board_map(flags)) {
        return;
    }
    std::string names;
    if ((flags & kShowLoneCrAsCrLf) != 0) {
        names = "icrcrnl";
    }
    if ((flags & kShowLoneLfAsCrLf) != 0) {
        names += names.empty() ? "inlcrnl" : ",inlcrnl";
    }
    say(session, with_name(session.rules().commands.map, names.empty() ? session.rules().commands.none : names));
}

void toggle_files(TerminalSession& session)
{
    const CommandWords& words = session.rules().commands;
    const bool on = !session.serving_files();
    say(session, session.serve_files(on) ? with_name(words.files, on_off(session, on)) : std::string(words.no_files));
}

void cycle_stamp_format(TerminalSession& session)
{
    const StampFormat format = next_in(kStampCycle, session.stamp_format());
    if (session.set_stamp_format(format)) {
        say(session, with_name(session.rules().commands.stamp_format, stamp_format_name(format)));
    }
}

void toggle_hex_input(TerminalSession& session)
{
    session.set_hex_input(!session.hex_input());
    say(session, with_name(session.rules().commands.hex_input, on_off(session, session.hex_input())));
}

std::string uptime_text(int64_t milliseconds)
{
    const int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

void show_settings(TerminalSession& session)
{
    say(session, session.line_port().describe());
    say(session, filled(session.rules().commands.counts,
                        {std::to_string(session.bytes_from_board()), std::to_string(session.bytes_to_board()),
                         uptime_text(session.uptime())}));
}

void toggle_echo(TerminalSession& session)
{
    session.set_echo(!session.echo_on());
    say(session, with_name(session.rules().commands.echo, on_off(session, session.echo_on())));
}

void toggle_timestamps(TerminalSession& session)
{
    toggle_view(session, ViewName::timestamps, session.rules().commands.timestamps);
}

void toggle_hex_view(TerminalSession& session) { toggle_view(session, ViewName::hex, session.rules().commands.hex); }

void toggle_dtr(TerminalSession& session) { toggle_line(session, ModemLine::dtr); }
void toggle_rts(TerminalSession& session) { toggle_line(session, ModemLine::rts); }

void ask_for_upload(TerminalSession& session)
{
    const CommandWords& words = session.rules().commands;
    session.start_fresh_line_for_prompt();
    upload_asked_file(session, std::string(words.prefix) + words.upload_prompt);
}

void show_help(TerminalSession& session)
{
    say(session, command_help(session.settings().command_key, session.rules().commands.portuguese));
}

}  // namespace

// The letters in the help line's order.
const std::vector<CommandKey>& command_keys()
{
    static const std::vector<CommandKey> keys{
        {.letter = 'q', .english = "quit", .portuguese = "sai", .stands_for = "Ctrl-X", .quits = true},
        {.letter = 'r', .english = "reset (DTR pulse)", .portuguese = "reset (pulso DTR)", .run = reset_board,
         .needs_line = true, .stands_for = "Ctrl-R"},
        {.letter = 'b', .english = "break", .portuguese = "break", .run = send_break, .needs_line = true},
        {.letter = 'u', .english = "upload a HEX file", .portuguese = "envia arquivo hex", .run = ask_for_upload,
         .needs_line = true, .stands_for = "Ctrl-U"},
        {.letter = 'e', .english = "echo", .portuguese = "eco", .run = toggle_echo},
        {.letter = 't', .english = "timestamps", .portuguese = "hora", .run = toggle_timestamps},
        {.letter = 'x', .english = "hex view", .portuguese = "hexa", .run = toggle_hex_view},
        {.letter = 'l', .english = "log", .portuguese = "log", .run = toggle_log},
        {.letter = 'B', .english = "rate", .portuguese = "velocidade", .run = change_rate, .needs_line = true},
        {.letter = 'd', .english = "DTR on/off", .portuguese = "DTR liga/desliga", .run = toggle_dtr,
         .needs_line = true},
        {.letter = 'g', .english = "RTS on/off", .portuguese = "RTS liga/desliga", .run = toggle_rts,
         .needs_line = true},
        {.letter = 'p', .english = "DTR pulse", .portuguese = "pulso DTR", .run = pulse_dtr, .needs_line = true},
        {.letter = 'h', .english = "hex input", .portuguese = "entrada hexa", .run = toggle_hex_input},
        {.letter = 'n', .english = "what Enter sends", .portuguese = "o que Enter envia", .run = cycle_enter},
        {.letter = 'm', .english = "line-end map", .portuguese = "mapa de fim de linha", .run = cycle_map},
        {.letter = 'f', .english = "file service", .portuguese = "servi\xE7o de arquivos", .run = toggle_files},
        {.letter = 'T', .english = "timestamp format", .portuguese = "formato da hora",
         .run = cycle_stamp_format},
        {.letter = 's', .english = "settings and counts", .portuguese = "ajustes e contagens",
         .run = show_settings},
        {.letter = '?', .english = "this help", .portuguese = "esta ajuda", .run = show_help},
    };
    return keys;
}

void reset_board(TerminalSession& session)
{
    Port& port = session.line_port();
    const bool raised = run_line_steps(port, session.clock(), reset_steps(session.settings().port, port.modem_line(ModemLine::dtr)),
                                       [&session] { session.show_pending_as_text(); });
    const TerminalWords& words = session.rules().words;
    session.show_message_line(raised ? std::string(words.board_reset) : with_name(words.reset_failed, port.name()));
}

void upload_asked_file(TerminalSession& session, const std::string& prompt)
{
    const std::string typed = session.console().ask_line(prompt);
    // What the board said meanwhile (a loader's answer to the key itself)
    // shows on its own line, before the answers and any word of the upload.
    session.show_pending_as_text();
    session.pipeline().finish_lines();
    session.start_fresh_line_for_prompt();
    session.upload_hex(cut_file_name(typed).c_str());
}

void run_command(TerminalSession& session, const CommandKey& key)
{
    if (key.run != nullptr && (!key.needs_line || session.line_port().is_open())) {
        key.run(session);
    }
}

void say_unknown_command(TerminalSession& session, int command_key)
{
    say(session, with_name(session.rules().commands.unknown, key_name(command_key)));
}
