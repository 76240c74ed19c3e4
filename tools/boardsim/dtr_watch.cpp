/*
 * Each poll reads the whole modem record again, keeps its DTR events and turns those past the
 * count already seen into edges, judged against the level left by the previous call.
 */
#include "dtr_watch.h"

#include "modem_record.h"

#include <sys/ioctl.h>

namespace boardsim {

DtrWatch::DtrWatch(std::string record_path) : path_(std::move(record_path)) {}

std::vector<DtrEdge> DtrWatch::poll()
{
    const std::vector<bench::ModemEvent> events = bench::events_for(bench::read_modem_record(path_), TIOCM_DTR);
    if (events.size() < events_seen_) {
        events_seen_ = 0;  // the file was started again
    }
    std::vector<DtrEdge> edges;
    for (size_t i = events_seen_; i < events.size(); ++i) {
        // Only a change of level is an edge: from low, set, set, clear gives one asserted and one
        // dropped.
        if (events[i].set && !high_) {
            edges.push_back(DtrEdge::kAsserted);
        } else if (!events[i].set && high_) {
            edges.push_back(DtrEdge::kDropped);
        }
        high_ = events[i].set;
    }
    events_seen_ = events.size();
    return edges;
}

}  // namespace boardsim
