// HostLog: reads a file from the computer that runs quorvel and writes a
// log there, over the same Serial line that quorvel shows as its terminal.
//
// Upload it, then run quorvel on the board's port in a directory holding
// message.txt:
//
//     quorvel /dev/ttyACM0 b=115200
//
// The sketch shows message.txt and writes log.txt beside it; then it echoes
// what you type. Ctrl-X ends quorvel.

#include <quorvel.h>

static qv_files files;

static void say_status(const char *what, int status)
{
    Serial.print(what);
    Serial.print(": host error ");
    Serial.println(status);
}

// Shows the host's message.txt; returns how many bytes it had.
static unsigned show_message()
{
    uint8_t chunk[32];
    uint8_t count;
    unsigned total = 0;
    int status = qv_file_open_read(&files, "message.txt", &count);
    if (status != QV_OK) {
        say_status("HostLog: can't open message.txt", status);
        return 0;
    }
    Serial.println("HostLog: message.txt says:");
    while ((status = qv_file_read(&files, chunk, sizeof chunk, &count)) == QV_OK && count > 0) {
        Serial.write(chunk, count);  // between requests: the host shows it
        total += count;
        if (count < sizeof chunk) {
            break;
        }
    }
    qv_file_close(&files, &count);
    return total;
}

static void write_log(unsigned message_bytes)
{
    char line[48];
    uint8_t count;
    int status = qv_file_open_write(&files, "log.txt", &count);
    if (status == QV_OK) {
        const int length = snprintf(line, sizeof line, "HostLog started; message.txt had %u bytes\n", message_bytes);
        status = qv_file_write(&files, (const uint8_t *)line, (uint8_t)length, &count);
    }
    const int closed = qv_file_close(&files, &count);
    if (status != QV_OK || closed != QV_OK) {
        say_status("HostLog: can't write log.txt", status != QV_OK ? status : closed);
        return;
    }
    Serial.println("HostLog: log.txt written");
}

void setup()
{
    Serial.begin(115200);
    qv_files_init(&files, quorvel_link(Serial), 2000);
    write_log(show_message());
}

void loop()
{
    if (Serial.available() > 0) {
        Serial.write(Serial.read());
    }
}
