#include "session.h"

#include "qv_protocol.h"
#include "quorvel_rules.h"

Session::Session(PollClock& clock, ConsoleDescriptors console, std::vector<ScriptStep>* script)
    : QuorvelDevices(clock, console, script),
      TerminalSession(serial_port, in_use.console(), clock, in_use.waiter(), quorvel_rules()),
      files_(answer_sink(), progress_sink())
{
    serve_requests(files_);
    in_use.drive(*this);
}

// A named entry point kept for callers: the next byte of a file request.
int sd_getchar(Session& session)
{
    const int byte = session.next_byte(QV_FILE_BYTE_WAIT_MS);
    return byte == LineReader::kGone ? 0 : byte;
}
