#pragma once
// Follows the modem record that the preloaded recorder appends to while the
// host program runs, and turns its DTR changes into edges: a pty carries no
// modem lines, so this file is the board's DTR wire.

#include <string>
#include <vector>

namespace boardsim {

enum class DtrEdge { kAsserted, kDropped };

class DtrWatch {
public:
    explicit DtrWatch(std::string record_path);

    // The DTR edges recorded since the last call, oldest first. Dropping DTR
    // while it is already low (as the host does when it opens the port) is
    // no edge. A file that does not exist yet holds no edges.
    std::vector<DtrEdge> poll();

private:
    std::string path_;
    size_t events_seen_ = 0;
    bool high_ = false;
};

}  // namespace boardsim
