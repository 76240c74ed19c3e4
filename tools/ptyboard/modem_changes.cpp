#include "modem_changes.h"

#include <fstream>
#include <sstream>

namespace ptyboard {

std::vector<ModemEvent> read_modem_record(const std::string& path)
{
    std::vector<ModemEvent> events;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long long nanoseconds = 0;
        std::string change;
        int bits = 0;
        if (fields >> nanoseconds >> change >> bits) {
            const bool modem = change == "SET" || change == "CLR";
            events.push_back({std::chrono::nanoseconds(nanoseconds), change == "SET", modem ? bits : 0, change,
                              modem ? 0 : bits});
        }
    }
    return events;
}

std::vector<ModemEvent> events_for(const std::vector<ModemEvent>& events, int bit)
{
    std::vector<ModemEvent> selected;
    for (const ModemEvent& event : events) {
        if ((event.bits & bit) != 0) {
            selected.push_back(event);
        }
    }
    return selected;
}

std::string modem_recorder_library()
{
    return MODEM_RECORDER_PATH;
}

}  // namespace ptyboard
