// All termios handling of the program. termios2 comes from the kernel headers, which clash with
// the C library's <termios.h>; this file therefore speaks to the driver with ioctl alone.
#include "platform/serial_port.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <asm/termios.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/files.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

// The termios speed constants of the standard rates; anything else goes by BOTHER.
struct RateCode {
    uint32_t baud;
    unsigned code;
};
// SetBaud maps a rate to its code and GetBaud a code back; a rate missing here still works through
// BOTHER with the exact number in the speed fields.
constexpr RateCode STANDARD_RATES[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Clears the output code and the input code above IBSHIFT, then sets the table code or BOTHER:
// 9600 gives B9600, while 250000 gives BOTHER with c_ispeed and c_ospeed both 250000.
void SetBaud(termios2 &t, uint32_t baud)
{
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    unsigned code = BOTHER;
    for (const RateCode &r : STANDARD_RATES)
        if (r.baud == baud)
            code = r.code;
    t.c_cflag |= code;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}

// Reads the output code only; BOTHER, or a code absent from the table such as B0, yields c_ospeed
// as stored.
uint32_t GetBaud(const termios2 &t)
{
    unsigned code = t.c_cflag & CBAUD;
    if (code == BOTHER)
        return t.c_ospeed;
    for (const RateCode &r : STANDARD_RATES)
        if (r.code == code)
            return r.baud;
    return t.c_ospeed;
}

// The line settings into the control and input flags.
void EncodeLine(termios2 &t, const SerialSettings &s)
{
    // Only adds INPCK, IXON and IXOFF, never removes them, so SerialSetSettings clears those flags
    // first and SerialControlFlags starts from a zeroed struct.
    SetBaud(t, s.baud);
    t.c_cflag &= ~CSIZE;
    // Any data-bit count but 5, 6 or 7, such as 9 or 0, gives eight bits; any stop-bit count but 2
    // gives one.
    switch (s.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~CSTOPB;
    // With CMSPAR the parity bit is fixed, PARODD choosing 1 for mark and its absence 0 for space.
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case SERIAL_PARITY_NONE: break;
    case SERIAL_PARITY_EVEN: t.c_cflag |= PARENB; break;
    case SERIAL_PARITY_ODD: t.c_cflag |= PARENB | PARODD; break;
    case SERIAL_PARITY_MARK: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SERIAL_PARITY_SPACE: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (s.parity != SERIAL_PARITY_NONE)
        t.c_iflag |= INPCK;
    if (s.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    // Either setting enables RTS/CTS, so SERIAL_RTS_HANDSHAKE turns it on even with ctsFlow false.
    bool handshake = s.ctsFlow || s.rts == SERIAL_RTS_HANDSHAKE;
    if (handshake)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~CRTSCTS;
}

} // namespace

std::string SerialDevicePath(const char *name)
{
    if (!name || !*name)
        return {};
    std::string n(name);
    if (n.find('/') != std::string::npos)
        return n;
    if (n == "." || n == "..")
        return {};
    // Found as the file layer finds the user's files: the exact spelling first, then any case.
    struct stat st;
    std::string local = ExistingFileName(n.c_str());
    // lstat accepts a symbolic link whose target is missing; the ./ prefix gives the result a
    // slash, so passing it back in returns it unchanged.
    if (lstat(local.c_str(), &st) == 0)
        return "./" + local;
    std::string dev = ExistingFileName(("/dev/" + n).c_str());
    if (lstat(dev.c_str(), &st) == 0)
        return dev;
    return {};
}

int SerialOpen(const std::string &path, bool exclusive, int access)
{
    // The low two bits pick the mode: 1 read only, 2 write only, 0 or 3 both.
    int mode = (access & 3) == 1 ? O_RDONLY : (access & 3) == 2 ? O_WRONLY : O_RDWR;
    int fd = open(path.c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (exclusive) {
        // A held lock closes the descriptor and reports EACCES in place of the lock's own errno;
        // TIOCEXCL's result is ignored.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            errno = EACCES;
            return -1;
        }
        ioctl(fd, TIOCEXCL);
    }
    return fd;
}

bool SerialGetSettings(int fd, SerialSettings *s)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Only the output rate is read back, xonXoff reflects IXON alone, and the rts field is left
    // untouched.
    s->baud = GetBaud(t);
    switch (t.c_cflag & CSIZE) {
    case CS5: s->dataBits = 5; break;
    case CS6: s->dataBits = 6; break;
    case CS7: s->dataBits = 7; break;
    default: s->dataBits = 8; break;
    }
    s->stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    if (!(t.c_cflag & PARENB))
        s->parity = SERIAL_PARITY_NONE;
    else if (t.c_cflag & CMSPAR)
        s->parity = (t.c_cflag & PARODD) ? SERIAL_PARITY_MARK : SERIAL_PARITY_SPACE;
    else
        s->parity = (t.c_cflag & PARODD) ? SERIAL_PARITY_ODD : SERIAL_PARITY_EVEN;
    s->ctsFlow = (t.c_cflag & CRTSCTS) != 0;
    s->xonXoff = (t.c_iflag & IXON) != 0;
    return true;
}

bool SerialSetSettings(int fd, const SerialSettings &s, bool *softwareRts)
{
    // Starting from the driver's current settings keeps every flag not changed below.
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Raw binary transfer: no translation, no echo, no signals, every byte as it comes.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    EncodeLine(t, s);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return false;

    // DTR on; RTS as asked.
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &dtr);
    bool software = false;
    serial_rs485 rs{};
    // Toggle asks the driver to raise RTS itself while sending; when it refuses, RTS is dropped
    // here and softwareRts tells the caller to drive it around writes.
    if (s.rts == SERIAL_RTS_TOGGLE) {
        rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        software = ioctl(fd, TIOCSRS485, &rs) != 0;
        if (software)
            SerialSetRts(fd, false);
    } else {
        // Leave RS-485 mode if an earlier setting had entered it; drivers without it refuse.
        ioctl(fd, TIOCSRS485, &rs);
        // Under CRTSCTS the driver drives RTS, so it is raised here only without handshake.
        if (!(t.c_cflag & CRTSCTS))
            SerialSetRts(fd, true);
    }
    if (softwareRts)
        *softwareRts = software;
    return true;
}

void SerialSetLowLatency(int fd)
{
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) != 0)
        return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &ss);
}

void SerialSetRts(int fd, bool on)
{
    int rts = TIOCM_RTS;
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &rts);
}

int SerialOutputPending(int fd)
{
    // A failed ioctl also gives 0, indistinguishable from an empty queue.
    int n = 0;
    if (ioctl(fd, TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

uint32_t SerialCharMicros(const SerialSettings &s)
{
    // Start, data, parity and stop bits, rounded up: 8E1 at 9600 baud is 11 bits, 11000000 / 9600
    // = 1145.8, so 1146 microseconds; a zero rate counts as 9600.
    uint32_t bits = 1u + s.dataBits + (s.parity != SERIAL_PARITY_NONE ? 1u : 0u) + s.stopBits;
    uint32_t baud = s.baud ? s.baud : 9600;
    return (bits * 1000000u + baud - 1) / baud;
}

void SerialDrain(int fd)
{
    // A nonzero TCSBRK argument sends no break and only waits for output to drain.
    ioctl(fd, TCSBRK, 1);
}

unsigned SerialControlFlags(const SerialSettings &settings)
{
    termios2 t{};
    EncodeLine(t, settings);
    return t.c_cflag;
}

uint64_t SerialDeviceNumber(int fd)
{
    struct stat st;
    // Zero also answers for a descriptor that is not a character device.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return 0;
    return st.st_rdev;
}

bool SerialIsPseudoTerminal(uint64_t device)
{
    unsigned m = major(device);
    return m >= 136 && m <= 143; // the Unix98 pseudo-terminal slaves
}
