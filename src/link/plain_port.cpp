/*
 * Provides synchronous serial port calls over POSIX descriptors. Each SioPort holds a descriptor
 * and a running byte count, and every call first looks its handle up in a mutex-guarded list of
 * open ports, so a closed or unknown pointer gets SIO_INVALID_HANDLE. Reads and writes share
 * Transfer, which repeats read or write and, when nothing moves, waits with poll until the count
 * is met, the deadline passes or the device reports a hangup. StatusFromErrno maps errno values to
 * SIO_* codes. _setuart changes only the fields it is given, starting from the device's current
 * settings.
 */
#include "link/plain_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "link/serial_link.h"
#include "platform/serial_port.h"

struct SioPort {
    int fd = -1;
    // Both reads and writes add to this, including the partial count of a failed or short
    // transfer.
    uint64_t offset = 0; // bytes moved since opening
};

namespace {

// The ports that are open; a handle not among them is invalid.
std::mutex OpenPortsLock;
std::vector<SioPort *> OpenPorts;

bool IsOpenPort(SioPort *port)
{
    std::lock_guard<std::mutex> g(OpenPortsLock);
    return port && std::find(OpenPorts.begin(), OpenPorts.end(), port) != OpenPorts.end();
}

int StatusFromErrno(int err)
{
    switch (err) {
    // EIO, ENXIO and ENODEV count as the device having gone away.
    case 0: return SIO_OK;
    case ENOENT:
    case ENOTDIR: return SIO_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY: return SIO_ACCESS_DENIED;
    case EBADF: return SIO_INVALID_HANDLE;
    case EIO:
    case ENXIO:
    case ENODEV: return SIO_END_OF_FILE;
    default: return SIO_OTHER_ERROR;
    }
}

// Converts units of 10 ms to milliseconds, so 5 gives 50. Zero becomes 1 ms rather than no wait,
// and a negative limit becomes -1, which makes poll wait without end.
int LimitMs(int timeLimit)
{
    if (timeLimit < 0)
        return -1;
    if (timeLimit == 0)
        return 1;
    return timeLimit * 10;
}

// Moves count bytes with read or write, waiting with poll for at most timeLimit.
template <typename Op>
int Transfer(SioPort *port, int timeLimit, int count, int *done, short event, Op op)
{
    *done = 0;
    if (!IsOpenPort(port))
        return SIO_INVALID_HANDLE;
    int limit = LimitMs(timeLimit);
    // With no limit, the deadline is simply now; it is never checked, because limit is negative.
    uint64_t deadline = MonotonicMicros() + uint64_t(limit > 0 ? limit : 0) * 1000u;
    int moved = 0;
    int status = SIO_OK;
    while (moved < count) {
        ssize_t n = op(moved, count - moved);
        if (n > 0) {
            moved += int(n);
            continue;
        }
        // Only a read returning 0 means end of file; a write that moves nothing falls through to
        // the wait.
        if (n == 0 && event == POLLIN) {
            status = SIO_END_OF_FILE;
            break;
        }
        // EAGAIN and EINTR mean nothing was ready, so the loop waits; any other error stops with
        // its mapped status.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            status = StatusFromErrno(errno);
            break;
        }
        int wait = -1;
        if (limit >= 0) {
            uint64_t now = MonotonicMicros();
            if (now >= deadline)
                break;
            // Rounded up to whole milliseconds so poll does not wake before the deadline: 1500 µs
            // left gives 2 ms.
            wait = int((deadline - now + 999) / 1000);
        }
        pollfd p{port->fd, event, 0};
        int ready = poll(&p, 1, wait);
        // A hangup or error without the wanted event ends the transfer. A poll timeout just loops,
        // and the next pass checks the deadline after one more try.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & event)) {
            status = SIO_END_OF_FILE;
            break;
        }
    }
    *done = moved;
    port->offset += uint64_t(moved);
    if (status != SIO_OK)
        return status;
    // An error status wins over SIO_SHORT; either way *done holds the bytes moved.
    return moved < count ? SIO_SHORT : SIO_OK;
}

} // namespace

int _openuart(const char *name, int mode, SioPort **port)
{
    SioPort *p = new (std::nothrow) SioPort;
    if (!p)
        return SIO_NO_MEMORY;
    std::string path = SerialDevicePath(name);
    if (path.empty()) {
        delete p;
        return SIO_NOT_FOUND;
    }
    p->fd = SerialOpen(path, true, mode);
    if (p->fd < 0) {
        // errno is read before delete, which could change it.
        int status = StatusFromErrno(errno);
        delete p;
        return status;
    }
    // USB adapters hold received bytes for up to 16 ms unless asked not to.
    SerialSetLowLatency(p->fd);
    // A fresh terminal device may be in line mode with echo: take it raw, keeping its rate.
    SerialSettings s;
    if (SerialGetSettings(p->fd, &s)) {
        // Any failure to read or set the settings here is ignored; the port still opens.
        s.rts = s.ctsFlow ? SERIAL_RTS_HANDSHAKE : SERIAL_RTS_ON;
        SerialSetSettings(p->fd, s);
    }
    {
        std::lock_guard<std::mutex> g(OpenPortsLock);
        // The port is registered only once it is fully open, so a failed open leaves nothing in
        // the list.
        OpenPorts.push_back(p);
    }
    *port = p;
    return SIO_OK;
}

int _setuart(SioPort *port, long baud, int dataBits, int stopBits, int parity, int flags)
{
    if (!IsOpenPort(port))
        return SIO_INVALID_HANDLE;
    SerialSettings s;
    if (!SerialGetSettings(port->fd, &s)) {
        printf("GetCommState (in _setuart (in nt_sio)) returned failure: %ld\n", long(errno));
        exit(1);
    }
    // A baud rate of zero or less keeps the current rate.
    if (baud > 0)
        s.baud = uint32_t(baud);
    switch (parity) {
    case 0: s.parity = SERIAL_PARITY_NONE; break;
    case 1: s.parity = SERIAL_PARITY_EVEN; break;
    case 2: s.parity = SERIAL_PARITY_ODD; break;
    case 5: s.parity = SERIAL_PARITY_SPACE; break;
    case 6: s.parity = SERIAL_PARITY_MARK; break;
    default: break;
    }
    s.xonXoff = flags & 1;
    s.ctsFlow = flags & 2;
    s.rts = (flags & 2) ? SERIAL_RTS_HANDSHAKE : SERIAL_RTS_ON;
    // Data bits outside 5 to 8 keep the current value; any stop-bit count other than 2 becomes 1.
    if (dataBits >= 5 && dataBits <= 8)
        s.dataBits = uint8_t(dataBits);
    s.stopBits = stopBits == 2 ? 2 : 1;
    if (!SerialSetSettings(port->fd, s)) {
        printf("SetCommState (in _setuart (in nt_sio)) returned failure: %ld\n", long(errno));
        exit(1);
    }
    return SIO_OK;
}

int _readuart(SioPort *port, int timeLimit, void *buffer, int count, int *done)
{
    uint8_t *out = static_cast<uint8_t *>(buffer);
    return Transfer(port, timeLimit, count, done, POLLIN,
                    [&](int at, int left) { return read(port->fd, out + at, size_t(left)); });
}

int _writeuart(SioPort *port, int timeLimit, const void *buffer, int count, int *done)
{
    const uint8_t *in = static_cast<const uint8_t *>(buffer);
    return Transfer(port, timeLimit, count, done, POLLOUT,
                    [&](int at, int left) { return write(port->fd, in + at, size_t(left)); });
}

int _closeuart(SioPort *port)
{
    {
        std::lock_guard<std::mutex> g(OpenPortsLock);
        auto it = std::find(OpenPorts.begin(), OpenPorts.end(), port);
        // The port is taken out of the list before close, so other calls already reject it while
        // it closes.
        if (!port || it == OpenPorts.end())
            return SIO_INVALID_HANDLE;
        OpenPorts.erase(it);
    }
    // EINTR counts as closed. Any other failure puts the port back in the list and reports
    // SIO_INVALID_HANDLE.
    if (close(port->fd) != 0 && errno != EINTR) {
        std::lock_guard<std::mutex> g(OpenPortsLock);
        OpenPorts.push_back(port);
        return SIO_INVALID_HANDLE;
    }
    delete port;
    return SIO_OK;
}

int SioPortDescriptor(const SioPort *port)
{
    // This checks only for null, not whether the port is still open.
    return port ? port->fd : -1;
}
