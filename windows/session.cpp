#include "session.h"

#include "disk_file.h"
#include "quorvane_rules.h"

namespace {

// quorvane's rules with the HEX file opened as Windows allows it: a file on
// a disk only (a device name such as aux.hex would be read as the device).
const TerminalRules& rules_on_windows()
{
    static const TerminalRules rules = [] {
        TerminalRules on_windows = quorvane_rules();
        on_windows.open_upload_file = open_upload_file;
        return on_windows;
    }();
    return rules;
}

}  // namespace

Session::Session(std::vector<ScriptStep>* script)
    : QuorvaneDevices(script),
      TerminalSession(comm_port, in_use.console(), windows_clock, in_use.waiter(), rules_on_windows())
{
    in_use.drive(*this);
}
