#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {
namespace {

// The standard rate code when there is one: programs that set the line with the C library's
// termios cannot take back a rate given as BOTHER.
tcflag_t RateCode(unsigned baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return BOTHER;
    }
}

} // namespace

bool SetRawLine(int fd, const LineSettings &s)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    // Raw: no input checks or translation, no output processing, no echo or line editing.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    tcflag_t rate = RateCode(s.baud);
    t.c_cflag |= (s.dataBits == 7 ? CS7 : CS8) | CREAD | CLOCAL | rate | (rate << IBSHIFT);
    if (s.parity)
        t.c_cflag |= PARENB | (s.evenParity ? 0 : PARODD);
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = t.c_ospeed = s.baud;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

void FlushLine(int fd)
{
    // Only our own replies: a master that opened the line just after the last one left may
    // already have sent its request, which must not be thrown away with them.
    ioctl(fd, TCFLSH, TCIFLUSH);
}

bool GetLine(int fd, LineSettings &s)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    s.baud = t.c_ospeed ? t.c_ospeed : 9600;
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    s.parity = t.c_cflag & PARENB;
    s.evenParity = !(t.c_cflag & PARODD);
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return true;
}

} // namespace sim
