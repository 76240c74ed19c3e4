/*
 * Turns a growing record of DTR changes into edges: each poll reads the whole record again, skips
 * the changes already seen and compares the rest with the last level.
 */
#include "dtr_wire.h"

#include "modem_changes.h"

#include <sys/ioctl.h>

namespace ptyboard {

namespace {

// Each DTR change in the record: true asserted, false dropped.
std::vector<bool> dtr_changes(const std::string& path)
{
    std::vector<bool> changes;
    for (const ModemEvent& event : events_for(read_modem_record(path), TIOCM_DTR)) {
        changes.push_back(event.set);
    }
    return changes;
}

}  // namespace

DtrWire::DtrWire(std::string record_path) : path_(std::move(record_path)) {}

std::vector<DtrEdge> DtrWire::poll()
{
    const std::vector<bool> changes = dtr_changes(path_);
    if (changes.size() < changes_seen_) {
        changes_seen_ = 0;  // the file was started again
    }
    std::vector<DtrEdge> edges;
    for (size_t i = changes_seen_; i < changes.size(); ++i) {
        // Repeated levels give no edge: from low, the changes true, true, false, false yield one
        // kAsserted and one kDropped.
        if (changes[i] && !high_) {
            edges.push_back(DtrEdge::kAsserted);
        } else if (!changes[i] && high_) {
            edges.push_back(DtrEdge::kDropped);
        }
        high_ = changes[i];
    }
    changes_seen_ = changes.size();
    return edges;
}

}  // namespace ptyboard
