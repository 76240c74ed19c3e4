#pragma once
// A devpts instance of the calling process's own: after enter_private_devpts
// the process (and what it starts) sees a fresh /dev/pts, and /dev/ptmx makes
// its ptys there. A test that frees a pty number and watches who takes it
// plays there, so the pty that takes the number is the test's, never a
// terminal of the machine. Needs a single-threaded process (a fresh child).

#include <string>

namespace bench {

// Enters a user and mount namespace of its own (the caller's ids mapped to
// root) and mounts the new instance. "" when done, otherwise why not.
std::string enter_private_devpts();

}  // namespace bench
