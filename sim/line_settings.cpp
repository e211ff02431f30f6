#include "line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

bool SetRawLine(int fd, const LineSettings &s)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= (s.dataBits == 7 ? CS7 : CS8) | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    if (s.parity)
        t.c_cflag |= PARENB | (s.evenParity ? 0 : PARODD);
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = t.c_ospeed = s.baud;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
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
