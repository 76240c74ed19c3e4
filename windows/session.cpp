#include "session.h"

#include "quorvane_rules.h"

Session::Session()
    : TerminalSession(comm_port, windows_console, windows_clock, polling_waiter, quorvane_rules())
{
}
