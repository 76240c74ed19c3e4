#include "terminal/line_steps.h"

#include <cctype>
#include <cstdlib>

namespace {

struct LineName {
    const char* name;
    ModemLine line;
};

constexpr LineName kLines[] = {
    {"dtr", ModemLine::dtr},
    {"rts", ModemLine::rts},
};

const char kStepForms[] = "dtr=on|off, rts=on|off or wait=MS, joined by commas";

bool parse_level(const std::string& text, bool& on)
{
    if (text == "on" || text == "1") {
        on = true;
    } else if (text == "off" || text == "0") {
        on = false;
    } else {
        return false;
    }
    return true;
}

bool parse_wait(const std::string& text, int& milliseconds)
{
    if (text.empty() || text.size() > 5) {
        return false;
    }
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    milliseconds = std::atoi(text.c_str());
    return milliseconds <= kLongestStepWait;
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool parse_step(const std::string& text, LineStep& step)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string name = lower(text.substr(0, equals));
    const std::string value = lower(text.substr(equals + 1));
    if (name == "wait") {
        step = wait_step(0);
        return parse_wait(value, step.milliseconds);
    }
    for (const LineName& line : kLines) {
        if (name == line.name) {
            step = set_step(line.line, false);
            return parse_level(value, step.on);
        }
    }
    return false;
}

const char* name_of(ModemLine line)
{
    for (const LineName& entry : kLines) {
        if (entry.line == line) {
            return entry.name;
        }
    }
    return "?";
}

}  // namespace

LineStep set_step(ModemLine line, bool on)
{
    LineStep step{LineStep::Kind::set};
    step.line = line;
    step.on = on;
    return step;
}

LineStep wait_step(int milliseconds)
{
    LineStep step{LineStep::Kind::wait};
    step.milliseconds = milliseconds;
    return step;
}

std::string parse_line_steps(const std::string& text, LineSteps& steps)
{
    LineSteps read;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        LineStep step;
        if (!parse_step(piece, step)) {
            const std::string why = piece.empty() ? "an empty step" : "\"" + piece + "\" is not a step";
            return why + ": " + kStepForms + (piece.rfind("wait=", 0) == 0 ? " (up to 60000 ms)" : "");
        }
        read.push_back(step);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    steps = std::move(read);
    return "";
}

std::string line_steps_text(const LineSteps& steps)
{
    std::string text;
    for (const LineStep& step : steps) {
        if (!text.empty()) {
            text += ",";
        }
        text += step.kind == LineStep::Kind::wait ? "wait=" + std::to_string(step.milliseconds)
                                                  : std::string(name_of(step.line)) + (step.on ? "=on" : "=off");
    }
    return text;
}

LineSteps dtr_pulse(int milliseconds, bool dtr_rests_on)
{
    return {set_step(ModemLine::dtr, !dtr_rests_on), wait_step(milliseconds), set_step(ModemLine::dtr, dtr_rests_on)};
}

bool run_line_steps(Port& port, Clock& clock, const LineSteps& steps, const std::function<void()>& before_release)
{
    size_t last_wait = steps.size();
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == LineStep::Kind::wait) {
            last_wait = i;
        }
    }
    bool all_set = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        const LineStep& step = steps[i];
        if (step.kind == LineStep::Kind::wait) {
            clock.sleep(step.milliseconds);
        } else {
            // Each step is tried: a line the port lacks must not cut the waits short.
            all_set = port.set_modem_line(step.line, step.on) && all_set;
        }
        if (i == last_wait && before_release) {
            before_release();
        }
    }
    if (last_wait == steps.size() && before_release) {
        before_release();
    }
    return all_set;
}
