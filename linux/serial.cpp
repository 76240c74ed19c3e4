#include "serial.h"
#include "system_error.h"

#include "standard_streams.h"
#include "any_rate.h"
#include "descriptor_io.h"
#include "network_line.h"
#include "port_list.h"
#include "terminal/command_keys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

const char kPortInUse[] = "Port in use by another program";
const char kStillLooking[] = "; still looking (Ctrl-X quits)\n";

// The port a fatal signal must let go of; only a signal handler reads it.
volatile sig_atomic_t port_for_signals = -1;

struct SpeedEntry {
    int rate;
    speed_t speed;
};

constexpr SpeedEntry kSpeeds[] = {
    {4800, B4800}, {9600, B9600}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};
constexpr SpeedEntry kFallbackSpeed = {19200, B19200};


tcflag_t size_flag(int data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

void set_framing(struct termios& tio, const PortSettings& line)
{
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= size_flag(line.data_bits);
    if (line.parity != Parity::none) {
        tio.c_cflag |= PARENB | (line.parity == Parity::odd ? PARODD : 0);
    }
    if (line.stop_bits == 2) {
        tio.c_cflag |= CSTOPB;
    }
}

void set_flow(struct termios& tio, Flow flow)
{
    if (flow == Flow::as_found) {
        return;
    }
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == Flow::rtscts) {
        tio.c_cflag |= CRTSCTS;
    } else if (flow == Flow::xonxoff) {
        tio.c_iflag |= IXON | IXOFF;
    }
}

// "8E1", read from the settings the port took.
std::string framing_in_force(const struct termios& tio)
{
    const tcflag_t size = tio.c_cflag & CSIZE;
    const int data_bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const Parity parity = (tio.c_cflag & PARENB) == 0 ? Parity::none
                          : (tio.c_cflag & PARODD) != 0 ? Parity::odd
                                                        : Parity::even;
    return framing_name(data_bits, parity, (tio.c_cflag & CSTOPB) != 0 ? 2 : 1);
}

Flow flow_in_force(const struct termios& tio)
{
    return (tio.c_cflag & CRTSCTS) != 0 ? Flow::rtscts : (tio.c_iflag & IXON) != 0 ? Flow::xonxoff : Flow::none;
}

// "Line 8E1, flow rtscts" as the port took them; a driver that keeps its own
// (a pty is always 8 bits, no parity) is named.
void report_line(const char* path, int fd, const PortSettings& line)
{
    struct termios taken {};
    if (tcgetattr(fd, &taken) < 0) {
        return;
    }
    const std::string framing = framing_in_force(taken);
    const std::string asked = framing_name(line.data_bits, line.parity, line.stop_bits);
    if (line.framing_given && framing != asked) {
        fprintf(stderr, "quorvel: the driver of \"%s\" keeps %s, not %s\n", path, framing.c_str(), asked.c_str());
    }
    fprintf(stderr, "Line %s, flow %s\n", framing.c_str(), flow_name(flow_in_force(taken)));
}

SpeedEntry speed_for(int rate)
{
    for (const SpeedEntry& entry : kSpeeds) {
        if (entry.rate == rate) {
            return entry;
        }
    }
    return kFallbackSpeed;
}

// Raw 8-bit line; stop bits, flow control, CLOCAL, CREAD and c_cc stay as found.
void make_raw(struct termios& tio)
{
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB);
    tio.c_cflag |= CS8;
}

// glibc reads the settings back after setting them and calls a size or
// parity that the driver dropped EINVAL (a pty keeps 8N1) though all the rest
// took: no failure, and report_line says what the driver kept.
int apply_settings(int fd, const struct termios& tio)
{
    if (tcsetattr(fd, TCSANOW, &tio) == 0) {
        return 0;
    }
    struct termios taken {};
    if (errno != EINVAL || tcgetattr(fd, &taken) < 0) {
        return -1;
    }
    constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD;
    const bool rest_taken = (taken.c_cflag & ~kFraming) == (tio.c_cflag & ~kFraming) &&
                            taken.c_iflag == tio.c_iflag && taken.c_oflag == tio.c_oflag &&
                            taken.c_lflag == tio.c_lflag;
    errno = EINVAL;
    return rest_taken ? 0 : -1;
}

// The device numbers' kinds (majors) of pty slaves: Unix 98 and the old BSD ones.
constexpr unsigned kFirstPtyKind = 136;
constexpr unsigned kLastPtyKind = 143;
constexpr unsigned kOldPtyKind = 3;

bool is_pty(const struct stat& info)
{
    const unsigned kind = major(info.st_rdev);
    return S_ISCHR(info.st_mode) && ((kind >= kFirstPtyKind && kind <= kLastPtyKind) || kind == kOldPtyKind);
}

std::string quoted_path(const std::string& path) { return "quorvel: \"" + path + "\""; }

// The rates a line may be changed to while the session runs (the command
// key's B): every rate termios names from 50 up.
constexpr SpeedEntry kAllSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// --baud: a rate of the table is set the standard way, others through termios2.
bool standard_speed(int rate, speed_t& speed)
{
    for (const SpeedEntry& entry : kAllSpeeds) {
        if (entry.rate == rate) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

int rate_of(speed_t speed)
{
    for (const SpeedEntry& entry : kAllSpeeds) {
        if (entry.speed == speed) {
            return entry.rate;
        }
    }
    return 0;
}

// "8N1", as the settings have it.
std::string framing_of(const struct termios& tio)
{
    const tcflag_t size = tio.c_cflag & CSIZE;
    const char bits = size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    const char parity = (tio.c_cflag & PARENB) == 0 ? 'N' : (tio.c_cflag & PARODD) != 0 ? 'O' : 'E';
    const char stops = (tio.c_cflag & CSTOPB) != 0 ? '2' : '1';
    return std::string{bits, parity, stops};
}

void report_open_failure(const char* path, const char* reason)
{
    fprintf(stderr, "\nUnable to open \"%s\": %s\n", path, reason);
}

}  // namespace

SerialPort::SerialPort(int fd) : fd_(fd)
{
}

SerialPort::~SerialPort()
{
    if (fd_ >= 0) {
        close();
    }
}

SerialPort::SerialPort(SerialPort&& other) noexcept
{
    *this = std::move(other);
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            close();
        }
        fd_ = std::exchange(other.fd_, -1);
        start_levels(other.modem_line(ModemLine::dtr), other.modem_line(ModemLine::rts));
        path_ = std::move(other.path_);
        settings_ = other.settings_;
        configured_ = other.configured_;
        was_pty_ = other.was_pty_;
        device_ = other.device_;
        named_by_link_ = other.named_by_link_;
        refusal_ = std::move(other.refusal_);
        line_ = other.line_;
        rate_ = other.rate_;
        custom_rate_ = other.custom_rate_;
        modem_note_given_ = other.modem_note_given_;
        command_key_ = other.command_key_;
        identity_ = std::move(other.identity_);
        shown_name_ = std::move(other.shown_name_);
        dev_root_ = std::move(other.dev_root_);
        sys_root_ = std::move(other.sys_root_);
        network_ = other.network_;
        reconnect_ = std::move(other.reconnect_);
    }
    return *this;
}

// Without O_NOCTTY the port would become our controlling terminal when we
// have none, and its hang-up would kill us with SIGHUP.
int SerialPort::open_descriptor(const char* path, bool report)
{
    fd_ = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0 && !report) {
        return -1;
    }
    if (fd_ < 0) {
        std::string prefix = std::string("\nUnable to open \"") + path + "\"";
        say_system_error(prefix, errno);
        return -1;
    }
    // Looked at again once open: the name may have been swapped meanwhile.
    struct stat info;
    if (!report && (fstat(fd_, &info) != 0 || !may_take_again(info, true))) {
        ::close(fd_);
        fd_ = -1;
        return -1;
    }
    if (!take_port(path, report)) {
        return -1;
    }
    remember_device();
    port_for_signals = fd_;
    put_start_level(ModemLine::dtr);
    put_start_level(ModemLine::rts);
    return 0;
}

// Another program holding the port would split the board's bytes with us and
// see its board reset. The lock is advisory: programs that take it (picocom,
// tio) are kept out by it; TIOCEXCL keeps out other openers, root excepted.
// A file system without flock can't say "in use", so that failure is let pass.
bool SerialPort::take_port(const char* path, bool report)
{
    if (flock(fd_, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
        if (report) {
            report_open_failure(path, kPortInUse);
        }
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    ioctl(fd_, TIOCEXCL);
    return true;
}

// The open raises both lines on Linux: each is put where it was asked to
// rest (dropped, unless --dtr or --rts on), as it was last set on a reopen.
void SerialPort::put_start_level(ModemLine which)
{
    const bool on = modem_line(which);
    int line = which == ModemLine::dtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) < 0) {
        if (line_.quiet) {
            note_no_modem_lines();
        } else {
            say_system_error("ioctl failed", errno);
        }
    }
}

// Quiet: one line for a port without modem lines, instead of one per call.
void SerialPort::note_no_modem_lines()
{
    if (!modem_note_given_) {
        modem_note_given_ = true;
        fprintf(stderr, "quorvel: \"%s\" has no modem lines: a reset can't reach the board\n", path_.c_str());
    }
}

void SerialPort::set_line(struct termios& tio, int rate) const
{
    make_raw(tio);
    speed_t speed = B38400;  // replaced through termios2 for a rate outside the table
    if (line_.baud == 0) {
        speed = speed_for(rate).speed;
    } else {
        standard_speed(line_.baud, speed);
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // Without the hang-up on the last close the lines stay where they are at
    // exit, and the next open finds them there: no edge to reset the board.
    if (line_.keep_lines) {
        tio.c_cflag &= ~HUPCL;
    }
    if (line_.framing_given) {
        set_framing(tio, line_);
    }
    set_flow(tio, line_.flow);
}

// --baud: a rate outside the table goes through termios2; either way the
// rate the driver runs at is read back, and named when it is not the one asked.
int SerialPort::set_asked_rate()
{
    speed_t speed = 0;
    custom_rate_ = !standard_speed(line_.baud, speed);
    if (custom_rate_ && !set_any_rate(fd_, line_.baud)) {
        const int error = errno;
        fprintf(stderr, "quorvel: the driver of \"%s\" does not take %d baud: %s\n", path_.c_str(), line_.baud,
                system_error_text(error).c_str());
        return -1;
    }
    const int in_force = ::rate_in_force(fd_);
    rate_ = in_force > 0 ? in_force : line_.baud;
    if (rate_ != line_.baud) {
        fprintf(stderr, "quorvel: the driver of \"%s\" runs at %d baud, not %d\n", path_.c_str(), rate_,
                line_.baud);
    }
    return 0;
}

int SerialPort::close_after_error()
{
    say_system_error("", errno);
    port_for_signals = -1;
    ::close(fd_);
    fd_ = -1;
    return -1;
}

// tcp:HOST:PORT or unix:PATH: no modem lines and no line settings; after the
// peer closes, it is connected to again as a device that comes back.
int SerialPort::open_network_line(const char* name, int rate)
{
    std::string error;
    fd_ = connect_network_line(name, error);
    if (fd_ < 0) {
        report_open_failure(name, error.c_str());
        return -1;
    }
    configured_ = true;
    modem_note_given_ = true;
    rate_ = line_.baud != 0 ? line_.baud : speed_for(rate).rate;
    fprintf(stderr, "quorvel: \"%s\" is a network line: it has no modem lines, a reset can't reach the board\n",
            name);
    print_banner(name);
    return 0;
}

// With a command key the keys that act are named as they are typed then.
void SerialPort::print_banner(const char* path) const
{
    std::string keys = keys_named("Ctrl-X to exit\nCtrl-R RESET remote device\n", command_key_);
    if (command_key_ >= 0) {
        keys += key_name(command_key_) + " ? lists every command\n";
    }
    fprintf(stderr, "Terminal 2012-1: Opened \"%s\" @ %d baud\n%s", path, rate_, keys.c_str());
}

bool SerialPort::find_identity()
{
    UsbIdentity identity;
    if (!parse_usb_identity(identity_, identity).empty()) {
        return false;
    }
    const std::string found = usb_device_path(identity, dev_root_, sys_root_);
    if (found.empty()) {
        return false;
    }
    path_ = found;
    shown_name_ = identity_ + " (" + found + ")";
    return true;
}

bool SerialPort::present(const std::string& name) const
{
    if (is_network_line(name)) {
        return true;
    }
    if (is_usb_identity(name)) {
        UsbIdentity identity;
        return parse_usb_identity(name, identity).empty() && !usb_device_path(identity, dev_root_, sys_root_).empty();
    }
    struct stat info;
    return stat(name.c_str(), &info) == 0;
}

int SerialPort::open(const char* path, int rate, const PortSettings& line)
{
    identity_ = is_usb_identity(path) ? path : "";
    if (!identity_.empty()) {
        if (!find_identity()) {
            report_open_failure(path, "no USB device with these ids is plugged in (quorvel --list shows them)");
            return -1;
        }
        fprintf(stderr, "quorvel: \"%s\" is \"%s\"\n", path, path_.c_str());
        return open_found(path_, rate, line, true);
    }
    return open_found(path, rate, line, false);
}

int SerialPort::open_found(const std::string& found, int rate, const PortSettings& line, bool by_identity)
{
    const char* path = found.c_str();
    if (!by_identity) {
        path_ = found;
    }
    line_ = line;
    start_levels(line.dtr_on, line.rts_on);
    configured_ = false;
    modem_note_given_ = false;
    network_ = is_network_line(path);
    if (network_) {
        return open_network_line(path, rate);
    }
    if (open_descriptor(path, true) < 0) {
        return -1;
    }
    if (tcgetattr(fd_, &settings_) < 0) {
        return close_after_error();
    }
    set_line(settings_, rate);
    if (apply_settings(fd_, settings_) < 0) {
        return close_after_error();
    }
    rate_ = speed_for(rate).rate;
    if (line_.baud != 0 && set_asked_rate() < 0) {
        close();
        return -1;
    }
    configured_ = true;
    print_banner(path);
    if (line_.baud != 0 || line_.framing_given || line_.flow != Flow::as_found) {
        report_line(path, fd_, line_);
    }
    return 0;
}

bool SerialPort::reopen()
{
    if (fd_ >= 0) {
        close();
    }
    if (network_ && can_come_back()) {
        return reconnect();
    }
    refusal_.clear();
    // Whatever name the system gave it this time.
    if (!identity_.empty() && !find_identity()) {
        return false;
    }
    struct stat info;
    if (!can_come_back() || stat(path_.c_str(), &info) != 0 || !may_take_again(info, false) ||
        open_descriptor(path_.c_str(), false) < 0) {
        return false;
    }
    if (apply_settings(fd_, settings_) < 0) {
        refusal_ = quoted_path(path_) + " can't be set up: " + system_error_text(errno) + kStillLooking;
        port_for_signals = -1;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (custom_rate_ && !set_any_rate(fd_, line_.baud)) {
        close_after_error();
        return false;
    }
    return true;
}

// What the name leads to now, before anything is done to it. A gone pty's
// number goes to the next pty anyone opens: opening it again would take
// another program's terminal, set it raw and keep it. The program's own
// console would read its own keys, Ctrl-X among them.
bool SerialPort::may_take_again(const struct stat& info, bool opened)
{
    if (was_pty_ && S_ISCHR(info.st_mode) && info.st_rdev == device_) {
        refusal_ = quoted_path(path_) + " still leads to the pty that went away, now another program's: not taken" +
                   kStillLooking;
    } else if (is_own_console_device(info)) {
        refusal_ = quoted_path(path_) + " leads to this program's own console: not taken" + kStillLooking;
    } else if (!S_ISCHR(info.st_mode) || (opened && !isatty(fd_))) {
        refusal_ = quoted_path(path_) + " is not a serial line: not taken" + kStillLooking;
    }
    return refusal_.empty();
}

void SerialPort::remember_device()
{
    struct stat info;
    if (fstat(fd_, &info) == 0) {
        was_pty_ = is_pty(info);
        device_ = info.st_rdev;
    }
    struct stat name;
    named_by_link_ = lstat(path_.c_str(), &name) == 0 && S_ISLNK(name.st_mode);
}

// A pty named by its own number can only come back as another program's
// terminal. A link that leads to a pty (a simulator's fixed name) is followed
// again, as a /dev/serial/by-id/ name is, once it leads somewhere else.
bool SerialPort::can_come_back() const
{
    return configured_ && (!was_pty_ || named_by_link_ || !identity_.empty());
}

// One look for a network line: its name looked up and a connect started,
// or those under way looked at, without waiting, so that the loop (Ctrl-X)
// never waits on a name server or a peer that does not answer.
bool SerialPort::reconnect()
{
    if (!reconnect_) {
        reconnect_ = std::make_unique<NetworkReconnect>(path_);
    }
    fd_ = reconnect_->look();
    return fd_ >= 0;
}

void SerialPort::close()
{
    port_for_signals = -1;
    // The exclusive flag outlives us while anyone else keeps the port open.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

// A network line has no modem lines; a quiet port notes once that it has none.
bool SerialPort::drive_modem_line(ModemLine line, bool on)
{
    if (network_) {
        reset_error_ = EOPNOTSUPP;
        return false;
    }
    int bit = line == ModemLine::dtr ? TIOCM_DTR : TIOCM_RTS;
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) {
        return true;
    }
    reset_error_ = errno;
    if (line_.quiet) {
        note_no_modem_lines();
    }
    return false;
}

// A line without modem lines is no UART: a pty takes tcsendbreak and
// nothing reaches the other end.
bool SerialPort::send_break()
{
    int lines = 0;
    return ioctl(fd_, TIOCMGET, &lines) == 0 && tcsendbreak(fd_, 0) == 0;
}

bool SerialPort::set_rate(int rate)
{
    for (const SpeedEntry& entry : kAllSpeeds) {
        if (entry.rate != rate) {
            continue;
        }
        struct termios changed = settings_;
        cfsetispeed(&changed, entry.speed);
        cfsetospeed(&changed, entry.speed);
        if (tcsetattr(fd_, TCSANOW, &changed) < 0) {
            return false;
        }
        settings_ = changed;  // kept for a reopen
        return true;
    }
    return false;
}

int SerialPort::rate_in_force()
{
    if (custom_rate_) {
        return rate_;
    }
    return rate_of(cfgetospeed(&settings_));
}

bool SerialPort::set_parity(Parity parity)
{
    struct termios changed = settings_;
    changed.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    if (parity != Parity::none) {
        changed.c_cflag |= PARENB;
    }
    if (parity == Parity::odd) {
        changed.c_cflag |= PARODD;
    }
    if (tcsetattr(fd_, TCSANOW, &changed) < 0) {
        // A pty carries no parity bit (the kernel keeps it 8N1): its bytes arrive all the same.
        return was_pty_ && errno == EINVAL;
    }
    settings_ = changed;  // kept for a reopen
    return true;
}

std::string SerialPort::describe()
{
    struct termios now = settings_;
    tcgetattr(fd_, &now);
    std::string text = "\"" + path_ + "\" " + std::to_string(rate_of(cfgetospeed(&now))) + " baud " + framing_of(now) +
                       ((now.c_cflag & CRTSCTS) != 0 ? " rtscts" : "") + ", modem lines: ";
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) < 0) {
        return text + "none (" + system_error_text(errno) + ")";
    }
    const struct {
        int bit;
        const char* name;
    } kLines[] = {{TIOCM_DTR, "DTR"}, {TIOCM_RTS, "RTS"}, {TIOCM_CTS, "CTS"},
                  {TIOCM_DSR, "DSR"}, {TIOCM_CD, "DCD"},  {TIOCM_RI, "RI"}};
    for (const auto& line : kLines) {
        text += std::string(line.name) + ((lines & line.bit) != 0 ? "+ " : "- ");
    }
    text.pop_back();
    return text;
}

long SerialPort::read(uint8_t* into, size_t most)
{
    return read_now(fd_, into, most);
}

long SerialPort::write(const uint8_t* bytes, size_t count)
{
    return write_now(fd_, bytes, count, network_);
}

bool SerialPort::output_sent()
{
    int unsent = 0;
    return ioctl(fd_, TIOCOUTQ, &unsent) < 0 || unsent == 0;
}

void SerialPort::drop_output()
{
    tcflush(fd_, TCOFLUSH);
}

void SerialPort::drop_input()
{
    tcflush(fd_, TCIFLUSH);
}

// A named entry point kept for callers: SerialPort::open.
int OpenSerial(SerialPort& port, const char* path, int rate, const PortSettings& line)
{
    return port.open(path, rate, line);
}

// A named entry point kept for callers: the reset's steps on the port.
void reset(SerialPort& port, Clock& clock, const LineSteps& steps, const std::function<void()>& before_release)
{
    if (!run_line_steps(port, clock, steps, before_release) && !port.notes_missing_modem_lines()) {
        errno = port.reset_error();
        say_system_error("ioctl", errno);
    }
}

void release_port_for_signal()
{
    const int fd = port_for_signals;
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL);
        tcflush(fd, TCOFLUSH);
    }
}
