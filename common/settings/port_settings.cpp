#include "settings/port_settings.h"

#include <cctype>
#include <climits>

bool parse_baud(const std::string& text, int& baud)
{
    if (text.empty() || text.size() > 10) {
        return false;
    }
    long long value = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > INT_MAX) {
        return false;
    }
    baud = static_cast<int>(value);
    return true;
}

bool parse_framing(const std::string& text, PortSettings& settings)
{
    if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2')) {
        return false;
    }
    Parity parity = Parity::none;
    switch (std::toupper(static_cast<unsigned char>(text[1]))) {
    case 'N': parity = Parity::none; break;
    case 'E': parity = Parity::even; break;
    case 'O': parity = Parity::odd; break;
    default: return false;
    }
    settings.framing_given = true;
    settings.data_bits = text[0] - '0';
    settings.parity = parity;
    settings.stop_bits = text[2] - '0';
    return true;
}

bool parse_flow(const std::string& text, Flow& flow)
{
    for (Flow candidate : {Flow::none, Flow::rtscts, Flow::xonxoff}) {
        if (text == flow_name(candidate)) {
            flow = candidate;
            return true;
        }
    }
    return false;
}

std::string framing_name(int data_bits, Parity parity, int stop_bits)
{
    const char letter = parity == Parity::even ? 'E' : parity == Parity::odd ? 'O' : 'N';
    return std::to_string(data_bits) + letter + std::to_string(stop_bits);
}

const char* flow_name(Flow flow)
{
    switch (flow) {
    case Flow::none: return "none";
    case Flow::rtscts: return "rtscts";
    case Flow::xonxoff: return "xonxoff";
    case Flow::as_found: break;
    }
    return "as found";
}

LineSteps reset_steps(const PortSettings& settings, bool dtr_rests_on)
{
    return settings.reset_given ? settings.reset : dtr_pulse(settings.pulse_milliseconds, dtr_rests_on);
}

bool parse_line_level(const std::string& text, bool& on)
{
    LineSteps steps;
    if (!parse_line_steps("dtr=" + text, steps).empty() || text.find(',') != std::string::npos) {
        return false;
    }
    on = steps.front().on;
    return true;
}

bool parse_pulse(const std::string& text, int& milliseconds)
{
    LineSteps steps;
    if (!parse_line_steps("wait=" + text, steps).empty() || text.find(',') != std::string::npos ||
        steps.front().milliseconds == 0) {
        return false;
    }
    milliseconds = steps.front().milliseconds;
    return true;
}
