#include "comm.h"

#include "console_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr DWORD kBreakMilliseconds = 250;

// The port's present settings; zeros when they can't be read.
DCB current_state(HANDLE port)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
    }
    return dcb;
}

void set_framing(DCB& dcb, const PortSettings& line)
{
    dcb.ByteSize = static_cast<BYTE>(line.data_bits);
    dcb.Parity = line.parity == Parity::even ? EVENPARITY : line.parity == Parity::odd ? ODDPARITY : NOPARITY;
    dcb.fParity = line.parity != Parity::none;
    dcb.StopBits = line.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
}

// As found is off on Windows: the port is always set up without flow control.
void set_flow(DCB& dcb, Flow flow)
{
    constexpr char kXon = 0x11;
    constexpr char kXoff = 0x13;
    if (flow == Flow::rtscts) {
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (flow == Flow::xonxoff) {
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        dcb.XonChar = kXon;
        dcb.XoffChar = kXoff;
    }
}

// A line asked to rest on is enabled in the DCB itself: SetCommState with
// it disabled would drop it first, an edge that resets the board.
void set_line(DCB& dcb, int rate, bool dtr_on, bool rts_on)
{
    dcb.BaudRate = static_cast<DWORD>(rate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    // Left on by an earlier program, these could block a write for ever
    // (writes have no timeout) or stop all I/O after one line error.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fAbortOnError = FALSE;
}

// What a handle leads to: Wine answers with the device file beneath the COM
// link (a pty's number gives the same answer each time it is handed out);
// Windows answers nothing for a COM port, and a port is then always taken.
bool device_of(HANDLE handle, FILE_ID_INFO& id)
{
    return GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) != 0;
}

bool same_device(const FILE_ID_INFO& a, const FILE_ID_INFO& b)
{
    return a.VolumeSerialNumber == b.VolumeSerialNumber &&
           std::memcmp(a.FileId.Identifier, b.FileId.Identifier, sizeof a.FileId.Identifier) == 0;
}

std::string still_looking(const std::string& name, const char* what)
{
    return "quorvane: " + name + what + ": n\xE3o tomada; procurando (Ctrl-X sai)\n";
}

// COM10 and up open only through the device path; COM1..COM9 work there too.
// A name given as the device path ("\\.\COM12") is used as it is.
HANDLE create_port(const char* name)
{
    const std::string prefix = "\\\\.\\";
    const std::string device = std::string(name).compare(0, prefix.size(), prefix) == 0 ? name : prefix + name;
    return CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CommPort::CommPort(CommPort&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)),
      name_(std::move(other.name_)),
      rate_(other.rate_),
      device_known_(other.device_known_),
      device_(other.device_),
      refusal_(std::move(other.refusal_)),
      line_(other.line_)
{
    start_levels(other.modem_line(ModemLine::dtr), other.modem_line(ModemLine::rts));
}

CommPort& CommPort::operator=(CommPort&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        name_ = std::move(other.name_);
        rate_ = other.rate_;
        device_known_ = other.device_known_;
        device_ = other.device_;
        refusal_ = std::move(other.refusal_);
        line_ = other.line_;
        start_levels(other.modem_line(ModemLine::dtr), other.modem_line(ModemLine::rts));
    }
    return *this;
}

bool CommPort::present(const char* name)
{
    // Wine opens a COM name whose device has gone as something that is no
    // port: only one whose settings can be read is there.
    const HANDLE probe = create_port(name);
    if (probe != INVALID_HANDLE_VALUE) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        const bool port = GetCommState(probe, &dcb) != FALSE;
        CloseHandle(probe);
        return port;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool CommPort::open_quietly(const char* name, int rate)
{
    close();
    name_ = name;
    rate_ = rate;
    handle_ = create_port(name);
    return is_open();
}

bool CommPort::set_up(int rate)
{
    DCB dcb = current_state(handle_);
    set_line(dcb, rate, modem_line(ModemLine::dtr), modem_line(ModemLine::rts));
    if (line_.framing_given) {
        set_framing(dcb, line_);
    }
    set_flow(dcb, line_.flow);
    if (!SetCommState(handle_, &dcb)) {
        return false;
    }
    SetCommMask(handle_, EV_RXCHAR | EV_TXEMPTY);
    use_terminal_reads();
    drive_modem_line(ModemLine::dtr, modem_line(ModemLine::dtr));
    // Under handshake the driver drives RTS itself.
    if (line_.flow != Flow::rtscts) {
        drive_modem_line(ModemLine::rts, modem_line(ModemLine::rts));
    }
    return true;
}

bool CommPort::open(const char* name, int rate, const PortSettings& line)
{
    line_ = line;
    start_levels(line.dtr_on, line.rts_on);
    if (!open_quietly(name, rate)) {
        print_latin1(stderr, ("N\xE3o abriu a " + std::string(name) + "\n").c_str());
        return false;
    }
    if (!set_up(rate)) {
        if (line_.baud != 0) {
            print_latin1(stderr, ("quorvane: a porta " + std::string(name) + " n\xE3o aceita " +
                                  std::to_string(rate) + " baud\n").c_str());
        }
        print_latin1(stderr, ("quorvane: " + std::string(name) + " recusou a configura\xE7\xE3o (SetCommState)\n").c_str());
        close();
        return false;
    }
    remember_device();
    report_what_the_driver_kept();
    return true;
}

// A driver may round a rate it takes, or keep a format of its own (a pty
// under wine is always 8N1): what it keeps is what is in force.
void CommPort::report_what_the_driver_kept()
{
    const DCB dcb = current_state(handle_);
    const std::string framing = line_in_force().substr(0, 3);
    const std::string asked = framing_name(line_.data_bits, line_.parity, line_.stop_bits);
    if (line_.framing_given && framing != asked) {
        print_latin1(stderr, ("quorvane: a porta " + name_ + " fica em " + framing + ", n\xE3o " + asked + "\n").c_str());
    }
    if (line_.baud != 0 && dcb.BaudRate != 0 && static_cast<int>(dcb.BaudRate) != rate_) {
        print_latin1(stderr, ("quorvane: a porta " + name_ + " usa " + std::to_string(dcb.BaudRate) + " baud, n\xE3o " +
                              std::to_string(rate_) + "\n").c_str());
        rate_ = static_cast<int>(dcb.BaudRate);
    }
}

std::string CommPort::line_in_force()
{
    const DCB dcb = current_state(handle_);
    const Parity parity = dcb.Parity == EVENPARITY ? Parity::even : dcb.Parity == ODDPARITY ? Parity::odd : Parity::none;
    const Flow flow = dcb.fOutxCtsFlow ? Flow::rtscts : dcb.fOutX ? Flow::xonxoff : Flow::none;
    return framing_name(dcb.ByteSize, parity, dcb.StopBits == TWOSTOPBITS ? 2 : 1) + ", fluxo " + flow_name(flow);
}

bool CommPort::reopen()
{
    const std::string name = name_;
    refusal_.clear();
    if (open_quietly(name.c_str(), rate_) && (!may_take_again() || !set_up(rate_))) {
        close();
    }
    if (is_open()) {
        remember_device();
    }
    return is_open();
}

// Looked at before anything is set on it.
bool CommPort::may_take_again()
{
    FILE_ID_INFO now{};
    if (device_known_ && device_of(handle_, now) && same_device(now, device_)) {
        refusal_ = still_looking(name_, " ainda leva ao dispositivo que sumiu, agora de outro programa");
        return false;
    }
    return true;
}

void CommPort::remember_device()
{
    device_known_ = device_of(handle_, device_);
}

void CommPort::close()
{
    byte_kept_ = false;
    known_arrived_ = 0;
    answer_wait_set_ = 0;
    if (is_open()) {
        CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }
}

void CommPort::drop_input()
{
    byte_kept_ = false;
    known_arrived_ = 0;
    PurgeComm(handle_, PURGE_RXCLEAR);
}

HANDLE CommPort::release()
{
    return std::exchange(handle_, INVALID_HANDLE_VALUE);
}

bool CommPort::drive_modem_line(ModemLine line, bool on)
{
    const DWORD function = line == ModemLine::dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    return EscapeCommFunction(handle_, function) != FALSE;
}

bool CommPort::send_break()
{
    if (!SetCommBreak(handle_)) {
        return false;
    }
    Sleep(kBreakMilliseconds);
    return ClearCommBreak(handle_) != FALSE;
}

bool CommPort::set_rate(int rate)
{
    DCB dcb = current_state(handle_);
    dcb.BaudRate = static_cast<DWORD>(rate);
    if (rate <= 0 || !SetCommState(handle_, &dcb)) {
        return false;
    }
    rate_ = rate;
    return true;
}

bool CommPort::set_parity(Parity parity)
{
    DCB dcb = current_state(handle_);
    dcb.Parity = parity == Parity::even ? EVENPARITY : parity == Parity::odd ? ODDPARITY : NOPARITY;
    dcb.fParity = parity != Parity::none;
    if (!SetCommState(handle_, &dcb)) {
        return false;
    }
    return true;
}

std::string CommPort::describe()
{
    const DCB dcb = current_state(handle_);
    const char parity[] = "NOEMS";
    const char* stops = dcb.StopBits == ONESTOPBIT ? "1" : dcb.StopBits == TWOSTOPBITS ? "2" : "1.5";
    std::string text = name_ + " " + std::to_string(dcb.BaudRate) + " baud " + std::to_string(dcb.ByteSize) +
                       (dcb.Parity < 5 ? parity[dcb.Parity] : '?') + stops + ", linhas: DTR" +
                       (modem_line(ModemLine::dtr) ? "+" : "-") + " RTS" + (modem_line(ModemLine::rts) ? "+ " : "- ");
    DWORD lines = 0;
    const bool known = GetCommModemStatus(handle_, &lines) != FALSE;
    text += std::string("CTS") + (known && (lines & MS_CTS_ON) ? "+" : "-") + " DSR" +
            (known && (lines & MS_DSR_ON) ? "+" : "-") + " DCD" + (known && (lines & MS_RLSD_ON) ? "+" : "-") +
            " RI" + (known && (lines & MS_RING_ON) ? "+" : "-");
    return known ? text : text + " (?)";
}

void CommPort::set_read_timeouts(DWORD interval, DWORD total)
{
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = interval;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = total;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(handle_, &timeouts);
}

void CommPort::use_terminal_reads()
{
    set_read_timeouts(MAXDWORD, 0);
    answer_wait_set_ = 0;
}

DWORD CommPort::arrived_bytes()
{
    COMSTAT status{};
    DWORD errors = 0;
    return ClearCommError(handle_, &errors, &status) ? status.cbInQue : kGone;
}

// The count is kept for the read that follows: under Wine each question to
// the driver costs, and a relay asks once a pass.
bool CommPort::has_news()
{
    if (byte_kept_) {
        return true;
    }
    known_arrived_ = arrived_bytes();
    return known_arrived_ != 0;
}

// One byte asked for ends the read when it comes, on Windows and on Wine,
// and at once when one is there already. The timeouts stay set for the next
// wait: a read of bytes that have arrived returns at once under either
// setting.
bool CommPort::wait_for_bytes(int milliseconds)
{
    if (byte_kept_) {
        return true;
    }
    if (milliseconds <= 0) {
        return has_news();
    }
    if (answer_wait_set_ != static_cast<DWORD>(milliseconds)) {
        set_read_timeouts(0, static_cast<DWORD>(milliseconds));
        answer_wait_set_ = static_cast<DWORD>(milliseconds);
    }
    if (read_file(&kept_byte_, 1) == 1) {
        byte_kept_ = true;
        return true;
    }
    return arrived_bytes() == kGone;
}

DWORD CommPort::read_file(void* buffer, DWORD size)
{
    DWORD count = 0;
    if (!ReadFile(handle_, buffer, size, &count, nullptr)) {
        return 0;
    }
    return count;
}

long CommPort::read(uint8_t* into, size_t most)
{
    if (!is_open()) {
        return kFailed;
    }
    // The byte an answer's wait brought is the answer: no more is asked for.
    if (byte_kept_ && most > 0) {
        into[0] = kept_byte_;
        byte_kept_ = false;
        return 1;
    }
    const DWORD waiting = known_arrived_ != 0 ? known_arrived_ : arrived_bytes();
    known_arrived_ = 0;
    if (waiting == kGone) {
        return kFailed;
    }
    if (waiting == 0) {
        return kNothingNow;
    }
    // All that is there by now, more than the count may have said: reads
    // that return at once take it.
    if (answer_wait_set_ != 0) {
        use_terminal_reads();
    }
    return static_cast<long>(read_file(into, static_cast<DWORD>(std::min<size_t>(most, MAXDWORD))));
}

long CommPort::write(const uint8_t* bytes, size_t count)
{
    if (!is_open()) {
        return kFailed;
    }
    DWORD written = 0;
    WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr);
    return static_cast<long>(count);
}

// A named entry point kept for callers: the port opened, set up and given away.
HANDLE AbreComm(const char* name, int rate)
{
    CommPort port;
    return port.open(name, rate) ? port.release() : INVALID_HANDLE_VALUE;
}
