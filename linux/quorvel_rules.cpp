#include "quorvel_rules.h"

#include "host_file.h"
#include "upload.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kHexPieceSize = 79;
constexpr size_t kReplyBufferSize = 80;

// A FIFO or a device would hold the program before the terminal starts.
std::FILE* open_hex_file(const char* path)
{
    std::FILE* file = open_host_file(path, "rb");
    if (file == nullptr && (errno == ENODEV || errno == EISDIR)) {
        fprintf(stderr, "%s: Not a regular file\n", path);
    } else if (file == nullptr) {
        perror(nullptr);
    }
    return file;
}

const TerminalRules kQuorvelRules = {
    {"Board reset\n", "quorvel: reset failed: DTR can't be raised on \"%s\" (a pty or a network line has none)\n",
     "quorvel: \"%s\" is gone; looking for it (Ctrl-X quits)\n", "quorvel: \"%s\" is back\n"},
    {"quorvel: ", false, "on", "off", "echo %s", "timestamps %s", "hex view %s", "log %s",
     "no log: name one with log=FILE", "break sent", "break failed: \"%s\" can't send one", "rate: ",
     "the line runs at %s baud", "\"%s\": not a rate this line takes; the rate stays as it was",
     "HEX file to upload: ", "no such command: %s ? lists them", "%s bytes from the board, %s to it, in %s"},
    "quorvel: \"%s\" is gone; a pty does not come back\n",
    false,  // Ctrl-U is a key like any other
    "",
    false,  // a pass reads every waiting key; only the last one acts
    {kHexPieceSize, false, true, true},
    {": empty, nothing sent",
     "line answered",
     "lines answered",
     {errmsg[0], errmsg[1], errmsg[3], errmsg[3]}},  // OK, File read error, No answer, No answer
    kReplyBufferSize,  // an answer is what one read brings
    true,              // and ends before a file request
    false,             // answers show as the board's bytes do
    0,
    open_hex_file,
};

}  // namespace

const TerminalRules& quorvel_rules()
{
    return kQuorvelRules;
}
