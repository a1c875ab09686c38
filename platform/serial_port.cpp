/*
 * Wraps one tty descriptor: Open takes it exclusively, Configure sets raw mode and line
 * parameters, and the other calls work on fd_, which is -1 while the port is closed. The
 * descriptor is non-blocking, so ReadByte and Write do their waiting in poll. Where the driver has
 * no modem lines, ModemStatus joins scripted bits with those SetLine kept in ownLines_. The
 * scripted state is shared by the whole process under one mutex, while a SerialPort has no lock of
 * its own.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/test_seams.h"
#include "platform/threads.h"

namespace platform {
namespace {

constexpr int kReadSliceMs = 100;

struct SpeedCode {
    int baud;
    speed_t code;
};
// The rates Configure accepts and ReadBack can name; one that is not listed, such as 14400, is
// refused.
constexpr SpeedCode kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::mutex& ScriptMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, int>& ScriptedLines() {
    static std::map<std::string, int> lines;
    return lines;
}
// Counts per device path, raised only by status reads that the file did not answer.
std::map<std::string, std::uint64_t>& ScriptedReads() {
    static std::map<std::string, std::uint64_t> reads;
    return reads;
}

// Unknown words are skipped, and no words give 0. "DSR CTS" gives 0x100 | 0x020 = 0x120.
int LineBitsOfWords(std::istream& words) {
    int bits = 0;
    std::string w;
    while (words >> w) {
        if (w == "DSR") bits |= kModemDsr;
        else if (w == "CTS") bits |= kModemCts;
        else if (w == "RI") bits |= kModemRi;
        else if (w == "DCD") bits |= kModemDcd;
    }
    return bits;
}

// The scripted status lines of a port: the file first (it is what an outside test drives),
// then the lines set in the process.
int ScriptedStatus(const std::string& path) {
    // The file is opened again at each call, so an edit shows at the next status read.
    if (const char* file = TestSeamValue(TestSeam::ModemLines)) {
        std::ifstream in(file);
        std::string line;
        // -1 means no line was found, while 0 means all lines off: a line with just the device
        // path therefore overrides "*". Of several lines for one path the last wins.
        int any = -1, own = -1;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string device;
            if (!(words >> device)) continue;
            if (device == path) own = LineBitsOfWords(words);
            else if (device == "*") any = LineBitsOfWords(words);
        }
        if (own >= 0) return own;
        if (any >= 0) return any;
    }
    // The count and the look-up share one lock, so a raised count means that read saw the map as
    // it stood then.
    std::lock_guard lock(ScriptMutex());
    ++ScriptedReads()[path];
    const auto& lines = ScriptedLines();
    if (auto it = lines.find(path); it != lines.end()) return it->second;
    if (auto it = lines.find(""); it != lines.end()) return it->second;
    return 0;
}

// These errors switch a port to the remembered and scripted lines; any other error stays a
// failure.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

// "COM3" becomes /dev/ttyS2. "COM0", "Com3" or "COM3x" do not match the pattern and are returned
// unchanged as device paths.
std::string SerialDevicePath(std::string_view name) {
    if (name.empty() || name.size() > kSerialNameMax) return {};
    if (name.size() > 3 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com")) {
        int n = 0;
        bool digits = true;
        for (char c : name.substr(3)) {
            // The bound on n stops a long row of digits from overflowing it.
            if (c < '0' || c > '9' || n > 1000) digits = false;
            else n = n * 10 + (c - '0');
        }
        if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::string(name);
}

SerialPort::~SerialPort() { Close(); }

// Closes the current port first, so a failed Open leaves the object closed. O_NONBLOCK also keeps
// open from waiting for a carrier.
bool SerialPort::Open(std::string_view name) {
    Close();
    const std::string path = SerialDevicePath(name);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // TIOCEXCL keeps other openers out (not a privileged one); the advisory lock also keeps out
    // a second program of ours whatever its rights.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    // Set only after every check has passed, since fd_ alone decides whether the port counts as
    // open.
    fd_ = fd;
    path_ = path;
    ownLines_ = 0;
    return true;
}

// Flushes before closing, so that unsent bytes are dropped and close need not wait for them to
// drain. A second call does nothing.
void SerialPort::Close() {
    if (fd_ < 0) return;
    ::tcflush(fd_, TCIOFLUSH);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    ownLines_ = 0;
}

// Changes a copy of the current attributes and applies it in one step, so an unlisted speed
// returns before the port is touched.
bool SerialPort::Configure(const SerialSettings& s) {
    if (fd_ < 0) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    speed_t speed = 0;
    for (const SpeedCode& c : kSpeeds)
        if (c.baud == s.baudRate) speed = c.code;
    if (!speed) return false;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // Cleared first, because the code below only sets bits and an earlier configuration would
    // otherwise show through.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    // CLOCAL makes the driver ignore the carrier line; CREAD turns the receiver on.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    switch (s.parity) {
        case SerialParity::Even: t.c_cflag |= PARENB; break;
        case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
        // With CMSPAR the parity bit is constant: 1 with PARODD (mark), 0 without it (space).
        case SerialParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
        case SerialParity::None: break;
    }
    if (s.parity != SerialParity::None) t.c_iflag |= INPCK;
    // One and a half stop bits exist only with five data bits; the line sends them for CSTOPB.
    if (s.stopBits != SerialStopBits::One) t.c_cflag |= CSTOPB;
    if (s.flow == SerialFlowControl::CtsRts) t.c_cflag |= CRTSCTS;
    if (s.flow == SerialFlowControl::XonXoff) t.c_iflag |= IXON | IXOFF;
    // The characters that resume (17) and pause (19) sending under XonXoff.
    t.c_cc[VSTART] = 17;
    t.c_cc[VSTOP] = 19;
    // With both at 0 a read returns at once, even with nothing there. ReadByte polls first, as it
    // takes a read of 0 bytes for a failure.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    ::tcflush(fd_, TCIOFLUSH);
    return true;
}

// Not every setting comes back as given: OneAndHalf reads as Two and DsrDtr as None, and a speed
// outside the table gives baud rate 0.
bool SerialPort::ReadBack(SerialSettings* s) const {
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0) return false;
    const speed_t speed = ::cfgetospeed(&t);
    s->baudRate = 0;
    for (const SpeedCode& c : kSpeeds)
        if (c.code == speed) s->baudRate = c.baud;
    switch (t.c_cflag & CSIZE) {
        case CS5: s->dataBits = 5; break;
        case CS6: s->dataBits = 6; break;
        case CS7: s->dataBits = 7; break;
        default: s->dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB)) s->parity = SerialParity::None;
    else if (t.c_cflag & CMSPAR) s->parity = (t.c_cflag & PARODD) ? SerialParity::Mark : SerialParity::Space;
    else s->parity = (t.c_cflag & PARODD) ? SerialParity::Odd : SerialParity::Even;
    s->stopBits = (t.c_cflag & CSTOPB) ? SerialStopBits::Two : SerialStopBits::One;
    if (t.c_cflag & CRTSCTS) s->flow = SerialFlowControl::CtsRts;
    else if ((t.c_iflag & IXON) && (t.c_iflag & IXOFF)) s->flow = SerialFlowControl::XonXoff;
    else s->flow = SerialFlowControl::None;
    return true;
}

// Changes only the given line. Without modem lines the change is kept in ownLines_: raising DTR
// and RTS gives 0x006, and lowering DTR then leaves 0x004.
bool SerialPort::SetLine(ModemLine line, bool on) {
    if (fd_ < 0) return false;
    int bits = line;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    if (!NoModemLines(errno)) return false;
    ownLines_ = on ? (ownLines_ | line) : (ownLines_ & ~line);
    return true;
}

bool SerialPort::SetBreak(bool on) {
    if (fd_ < 0) return false;
    return ::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 || NoModemLines(errno);
}

// The driver's bits are returned unconverted, because the kModem* values equal the TIOCM_* ones.
int SerialPort::ModemStatus() const {
    if (fd_ < 0) return 0;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) return bits;
    if (!NoModemLines(errno)) return 0;
    return ScriptedStatus(path_) | ownLines_;
}

int SerialPort::ReadByte(const std::atomic<int>* stop) {
    if (fd_ < 0) return -1;
    for (;;) {
        // Tested before each poll, so a set flag ends the read even when bytes are waiting.
        if (stop ? stop->load() != 0 : CurrentThreadShouldStop()) return -1;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, kReadSliceMs);
        if (r < 0 && errno != EINTR) return -1;
        // A time-out or an interrupting signal only starts the next slice.
        if (r <= 0) continue;
        unsigned char byte = 0;
        const ssize_t n = ::read(fd_, &byte, 1);
        // The byte is unsigned, so 0xFF returns 255 and cannot be mistaken for -1.
        if (n == 1) return byte;
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
    }
}

// Goes on after partial writes until all bytes are taken. On -1 some of them may already have been
// sent.
int SerialPort::Write(const void* bytes, int count) {
    if (fd_ < 0 || count < 0) return -1;
    const auto* p = static_cast<const unsigned char*>(bytes);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd w{fd_, POLLOUT, 0};
            // The output queue is full: waits up to a second for room, counted afresh at each
            // stall.
            if (::poll(&w, 1, 1000) > 0) continue;
        }
        return -1;
    }
    return done;
}

int SerialPort::InputCount() const {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return 0;
    return n;
}

bool SerialPort::Purge() { return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0; }

// 0 is a real entry, all lines off, and hides the entry for every port; only a negative value
// removes one.
void SetScriptedModemLines(const std::string& devicePath, int bits) {
    std::lock_guard lock(ScriptMutex());
    if (bits < 0) ScriptedLines().erase(devicePath);
    else ScriptedLines()[devicePath] = bits;
}

std::uint64_t ScriptedModemLineReads(const std::string& devicePath) {
    std::lock_guard lock(ScriptMutex());
    const auto it = ScriptedReads().find(devicePath);
    return it == ScriptedReads().end() ? 0 : it->second;
}

// The read counts stay, so a test must compare against a count taken earlier.
void ClearScriptedModemLines() {
    std::lock_guard lock(ScriptMutex());
    ScriptedLines().clear();
}

}  // namespace platform
