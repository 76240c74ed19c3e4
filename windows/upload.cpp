#include "upload.h"

#include "session.h"

// A named entry point kept for callers: the session's upload on a port the
// caller opened, which stays open and set up for the terminal.
int envia_hex(const char* path, HANDLE port)
{
    Session session;
    session.port() = CommPort(port);
    const TerminalSession::Upload upload = session.upload_hex(path);
    session.port().use_terminal_reads();
    session.port().release();
    return !upload.opened || upload.result.end == UploadEnd::kNoAnswer ? -1 : 0;
}
