#include "quorvel_rules.h"

#include "host_file.h"
#include "upload.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t kHexPieceSize = 79;
constexpr size_t kReplyBufferSize = 80;

// The upload's own errors say the reason alone.
std::FILE* open_hex_file(const char* path)
{
    return ::open_hex_file(path, false);
}

const TerminalRules kQuorvelRules = {
    .words = {
        .board_reset = "Board reset\n",
        .reset_failed = "quorvel: reset failed: DTR can't be raised on \"%s\" (a pty or a network line has none)\n",
        .line_gone = "quorvel: \"%s\" is gone; looking for it (Ctrl-X quits)\n",
        .line_back = "quorvel: \"%s\" is back\n",
        .waiting = "quorvel: \"%s\" is not there; waiting for it (Ctrl-X quits)\n",
    },
    .commands = {
        .prefix = "quorvel: ",
        .portuguese = false,
        .on = "on",
        .off = "off",
        .echo = "echo %s",
        .timestamps = "timestamps %s",
        .hex = "hex view %s",
        .log = "log %s",
        .no_log = "no log: name one with log=FILE",
        .break_sent = "break sent",
        .break_failed = "break failed: \"%s\" can't send one",
        .rate_prompt = "rate: ",
        .rate_set = "the line runs at %s baud",
        .rate_refused = "\"%s\": not a rate this line takes; the rate stays as it was",
        .rate_kept = "the rate stays as it was",
        .upload_prompt = "HEX file to upload: ",
        .unknown = "no such command: %s ? lists them",
        .counts = "%s bytes from the board, %s to it, in %s",
        .line_level = "%s %s",
        .line_refused = "%s can't be set on \"%s\"",
        .pulsed = "DTR pulsed for %s ms",
        .hex_input = "hex input %s",
        .enter = "Enter sends %s",
        .as_typed = "what the terminal gives",
        .map = "the board's line ends shown: %s",
        .none = "as they come",
        .files = "file service %s",
        .no_files = "no file service to turn on",
        .stamp_format = "timestamps %s",
    },
    .gone_for_good = "quorvel: \"%s\" is gone; a pty does not come back\n",
    .asks_for_uploads = false,  // Ctrl-U is a key like any other
    .upload_prompt = "",
    .one_key_per_pass = false,  // a pass reads every waiting key; only the last one acts
    .upload = {
        .piece_size = kHexPieceSize,
        .stops_at_non_record = false,
        .refusal_goes_on = true,
        .other_answer_is_failure = true,
    },
    .upload_words = {
        .empty_file = ": empty, nothing sent",
        .line_refused = "line answered",
        .lines_refused = "lines answered",
        // OK, File read error, No answer, No answer
        .closing = {errmsg[0], errmsg[1], errmsg[3], errmsg[3]},
    },
    .answer_most = kReplyBufferSize,  // an answer is what one read brings
    .answer_stops_before_escape = true,  // and ends before a file request
    .answers_apart = false,  // answers show as the board's bytes do
    .answers_every_ms = 0,
    .open_upload_file = open_hex_file,
    .loader_words = {
        .bootloader = "quorvel: %s at %s baud: waiting for the bootloader",
        .chip = "quorvel: %s (%s): the image's %s bytes, 0x%s to 0x%s",
        .writing = "writing",
        .verifying = "verifying",
        .progress = "quorvel: %s %s/%s bytes %s%% %s B/s",
        .done = "OK: %s bytes written and verified in %s s",
        .no_sync = "quorvel: no sync: the bootloader did not answer %s tries in %s ms "
                   "(the port, --loader, --loader-baud, the board's reset: see \"Flashing a stock board\")",
        .no_answer = "quorvel: No answer: the bootloader fell silent at 0x%s",
        .refused = "quorvel: the bootloader refused the write at 0x%s",
        .wrong_chip = "quorvel: wrong chip: the board has %s (signature %s), the image is for %s: nothing written",
        .unknown_chip = "quorvel: unknown chip %s: name it with --mcu (%s)",
        .mismatch = "quorvel: verify failed at 0x%s: wrote 0x%s, read 0x%s",
        .past_flash = "quorvel: the image ends at 0x%s, past the end of %s's flash at 0x%s: nothing written",
        .over_boot = "quorvel: the image ends at 0x%s, over the bootloader from 0x%s (%s bytes, --boot-size): "
                     "nothing written",
        .below_flash = "quorvel: the image starts at 0x%s, below %s's flash at 0x%s: nothing written",
    },
    .binary_needs_address = "quorvel: %s: a raw binary needs its address: --address ADDR",
    .binary_needs_loader = "quorvel: %s: a raw binary needs a bootloader's loader: --loader stk500v1, stk500v2 or stm32",
    .loader_rate_refused = "quorvel: \"%s\" does not take the bootloader's line (%s): nothing written",
    .bad_image = "quorvel: %s: %s: nothing written",
};

}  // namespace

const TerminalRules& quorvel_rules()
{
    return kQuorvelRules;
}
