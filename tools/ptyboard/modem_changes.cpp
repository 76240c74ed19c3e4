#include "modem_changes.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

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

std::vector<ModemEvent> ModemWatch::poll()
{
    struct stat status;
    const long long size = stat(path_.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
    if (size == size_seen_) {
        return {};
    }
    std::vector<ModemEvent> events = read_modem_record(path_);
    if (size < size_seen_ || events.size() < events_seen_) {
        events_seen_ = 0;  // started again
    }
    size_seen_ = size;
    events.erase(events.begin(), events.begin() + static_cast<long>(events_seen_));
    events_seen_ += events.size();
    return events;
}

std::string modem_recorder_library()
{
    return MODEM_RECORDER_PATH;
}

}  // namespace ptyboard
