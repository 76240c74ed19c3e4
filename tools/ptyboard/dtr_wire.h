#pragma once
// The DTR line between a host program and a board on a pty. A pty carries no
// modem lines, so the host program runs with the modem recorder preloaded
// (libmodem_recorder.so, built beside this): it lets the program's DTR and
// RTS requests succeed and appends each change to the file named by the
// environment variable MODEM_RECORD, one line "<monotonic ns> SET|CLR <bits>".
// DtrWire follows that file and turns its DTR changes into edges.

#include "modem_changes.h"

#include <string>
#include <vector>

namespace ptyboard {

enum class DtrEdge { kAsserted, kDropped };

class DtrWire {
public:
    explicit DtrWire(std::string record_path);

    // The DTR edges recorded since the last call, oldest first. Dropping DTR
    // while it is already low (as the host does when it opens the port) is
    // no edge. A file that does not exist yet holds no edges; a file that
    // starts again (a new run of the host) is followed from its start.
    std::vector<DtrEdge> poll();

private:
    std::string path_;
    size_t changes_seen_ = 0;
    bool high_ = false;
};

}  // namespace ptyboard
