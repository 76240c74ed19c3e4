// quorvel: serial terminal and HEX loader for a board on a serial line.

#include "clock.h"
#include "command_line.h"
#include "extencao.h"
#include "keyboard.h"
#include "serial.h"
#include "session.h"
#include "standard_streams.h"
#include "terminal.h"
#include "upload.h"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kSettleMilliseconds = 500;
constexpr useconds_t kBeforeUploadMicroseconds = 100;

const char kNotAKeyboard[] = "\nInput must be from a keyboard.\n";

}  // namespace

int main(int argc, char* argv[])
{
    guard_standard_descriptors();
    const Settings settings = read_command_line(argc, argv);
    // Help, version and the device list open nothing and need no keyboard.
    if (settings.action != Action::terminal) {
        return answer_without_line(settings);
    }
    if (!isatty(STDIN_FILENO)) {
        (void)!write(STDERR_FILENO, kNotAKeyboard, sizeof kNotAKeyboard - 1);
        return -1;
    }
    if (!make_console_writable()) {
        return 1;
    }
    print_warnings(settings);
    puts(usage_text(quorvel_program()).c_str());
    fflush(stdout);

    // The line would read our own keys, Ctrl-X among them.
    if (is_own_console(settings.device.c_str())) {
        fprintf(stderr, "\nUnable to open \"%s\": it is this program's own console\n", settings.device.c_str());
        return 1;
    }
    SystemClock clock;
    Session session(clock);
    if (OpenSerial(session.port(), settings.device.c_str(), settings.rate) < 0) {
        list_devices_if_missing(settings);
        return 1;
    }
    kbd_rawmode();

    const bool uploading = !settings.upload_file.empty() && is_hex_file_name(settings.upload_file.c_str());
    // Attaching leaves a running board as it is.
    if (!settings.attach) {
        clock.sleep(kSettleMilliseconds);
        reset(session.port(), clock, [&] {
            if (!uploading) {  // an upload discards it below
                session.show_pending_as_text();
            }
        });
        clock.sleep(kSettleMilliseconds);
    }

    if (uploading) {
        // What the board sent before and during its restart is not a reply.
        session.discard_pending();
        usleep(kBeforeUploadMicroseconds);
        envia_hex(session, settings.upload_file.c_str());
    }

    terminal_loop(session);
    session.port().close();
    return 0;
}
