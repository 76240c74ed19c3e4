#include "loaders/session_flash.h"

#include "terminal/line_steps.h"
#include "settings/extencao.h"
#include "terminal/terminal_session.h"

#include <string>

namespace {

class SessionLink : public LoaderLink {
public:
    explicit SessionLink(TerminalSession& session) : session_(session) {}

    void send(const uint8_t* bytes, size_t count) override { session_.send_to_line(bytes, count); }
    int receive(int milliseconds) override
    {
        const int byte = session_.next_byte(milliseconds);
        if (byte == LineReader::kGone) {
            return kLineGone;
        }
        return byte < 0 ? kLate : byte;
    }
    void discard_input() override { session_.discard_pending(); }
    Clock& clock() override { return session_.clock(); }

private:
    TerminalSession& session_;
};

// Lines among the session's messages; on a terminal the progress line is
// redrawn in place, elsewhere only its last state is written.
class SessionReport : public LoaderReport {
public:
    explicit SessionReport(TerminalSession& session) : session_(session) {}
    ~SessionReport() override { end_progress(); }

    void say(const std::string& line) override
    {
        end_progress();
        session_.show_message_line(line + "\n");
    }

    void progress(const std::string& line, bool last) override
    {
        if (!session_.console().messages_redrawn()) {
            if (last) {
                session_.show_message_line(line + "\n");
            }
            return;
        }
        std::string shown = (progress_open_ ? "\r" : "") + line;
        // Spaces over what a longer line before left.
        if (line.size() < shown_length_) {
            shown.append(shown_length_ - line.size(), ' ');
        }
        shown_length_ = line.size();
        if (!progress_open_) {
            session_.start_fresh_line_for_prompt();
        }
        progress_open_ = !last;
        session_.show_message(shown + (last ? "\n" : ""));
        if (last) {
            shown_length_ = 0;
        }
    }

private:
    void end_progress()
    {
        if (progress_open_) {
            session_.show_message("\n");
            progress_open_ = false;
            shown_length_ = 0;
        }
    }

    TerminalSession& session_;
    bool progress_open_ = false;
    size_t shown_length_ = 0;
};

std::string whole_file(std::FILE* file, bool& read_failed)
{
    std::string bytes;
    char chunk[4096];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, count);
    }
    read_failed = std::ferror(file) != 0;
    std::fclose(file);
    return bytes;
}

// The file as an image, or a message and nullptr-like failure.
bool read_image(TerminalSession& session, const char* path, std::FILE* file, FlashImage& image)
{
    const TerminalRules& rules = session.rules();
    const LoaderSettings& settings = session.settings().loader;
    bool read_failed = false;
    const std::string bytes = whole_file(file, read_failed);
    std::string error;
    if (read_failed) {
        error = "read error";
    } else if (settings.binary) {
        read_binary_image(bytes, settings.address, image, error);
    } else {
        read_intel_hex(bytes, image, error);
    }
    if (!error.empty()) {
        session.show_message_line(filled_in(rules.bad_image, {path, error}) + "\n");
        return false;
    }
    return true;
}

// The terminal's rate and parity, put back however the loader ends.
class LineForLoader {
public:
    LineForLoader(TerminalSession& session, int rate, Parity parity)
        : port_(session.line_port()), rate_(port_.rate_in_force()), parity_(terminal_parity(session))
    {
        taken_ = port_.set_rate(rate) && port_.set_parity(parity);
    }
    ~LineForLoader()
    {
        port_.set_parity(parity_);
        if (rate_ > 0) {
            port_.set_rate(rate_);
        }
    }
    bool taken() const { return taken_; }

private:
    static Parity terminal_parity(TerminalSession& session)
    {
        const PortSettings& line = session.settings().port;
        return line.framing_given ? line.parity : Parity::none;
    }

    Port& port_;
    int rate_;
    Parity parity_;
    bool taken_ = false;
};

// The settings' steps were checked when they were read, the loaders' own by a test.
LineSteps steps_of(const std::string& text)
{
    LineSteps steps;
    parse_line_steps(text, steps);
    return steps;
}

}  // namespace

UploadOutcome refuse_binary_for_line(TerminalSession& session, const char* path)
{
    session.show_message_line(filled_in(session.rules().binary_needs_loader, {path}) + "\n");
    return UploadOutcome::kFileUnreadable;
}

UploadOutcome flash_over_session(TerminalSession& session, const LoaderKind& kind, const char* path, std::FILE* file)
{
    const LoaderSettings& settings = session.settings().loader;
    const TerminalRules& rules = session.rules();
    if (settings.binary && !settings.address_given) {
        std::fclose(file);
        session.show_message_line(filled_in(rules.binary_needs_address, {path}) + "\n");
        return UploadOutcome::kFileUnreadable;
    }
    FlashImage image;
    if (!read_image(session, path, file, image)) {
        return UploadOutcome::kFileUnreadable;
    }
    const int rate = settings.rate > 0 ? settings.rate : kind.rate;
    LineForLoader line(session, rate, kind.parity);
    if (!line.taken()) {
        const std::string setup = std::to_string(rate) + " " + framing_name(8, kind.parity, 1);
        session.show_message_line(filled_in(rules.loader_rate_refused, {session.line_port().name(), setup}) + "\n");
        return UploadOutcome::kPortNotOpened;
    }
    SessionLink link(session);
    SessionReport report(session);
    Port& port = session.line_port();
    run_line_steps(port, session.clock(), steps_of(settings.entry.empty() ? kind.entry : settings.entry));
    std::unique_ptr<Bootloader> bootloader = kind.make(link);
    const LoaderJob job{kind.name, rate, settings.mcu.empty() ? nullptr : chip_named(settings.mcu),
                        settings.boot_bytes};
    const UploadOutcome outcome = flash_image(*bootloader, image, job, link, report, rules.loader_words);
    if (*kind.leave != '\0') {
        run_line_steps(port, session.clock(), steps_of(kind.leave));
    }
    return outcome;
}
