/*
 * Wraps Linux TCP client calls. ResolveIpv4 fills an IPv4 address from a literal or a name lookup,
 * TcpConnect opens a non-blocking socket and waits for it under a timeout, and the send, receive,
 * wait and close helpers act on that descriptor. SocketErrorFromErrno turns the errno these calls
 * leave into the socket error table's codes.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int SocketErrorFromErrno(int err)
{
    switch (err) {
    case ECONNRESET: return SOCK_ECONNRESET;
    case ENOTCONN: return SOCK_ENOTCONN;
    case ECONNABORTED:
    case EPIPE: return SOCK_ECONNABORTED;
    case ETIMEDOUT: return SOCK_ETIMEDOUT;
    case ENETDOWN: return SOCK_ENETDOWN;
    case ENETRESET: return SOCK_ENETRESET;
    case EMSGSIZE: return SOCK_EMSGSIZE;
    case EBADF:
    case ENOTSOCK: return SOCK_ENOTSOCK;
    case EFAULT: return SOCK_EFAULT;
    case EAGAIN: return SOCK_EWOULDBLOCK;
    case ECONNREFUSED: return SOCK_ECONNREFUSED;
    case EHOSTUNREACH:
    case ENETUNREACH: return SOCK_EHOSTUNREACH;
    // Unlisted errno values become 10000 plus the value, or 10000 when it lies outside 1 to 999:
    // EINTR (4) gives 10004.
    default: return 10000 + (err > 0 && err < 1000 ? err : 0);
    }
}

namespace {

// Four dotted decimal numbers, each 0 to 255, and nothing else.
bool ParseDottedQuad(const char *host, uint8_t octets[4])
{
    unsigned v[4];
    int used = 0;
    if (sscanf(host, "%3u.%3u.%3u.%3u%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
        host[used] != 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (v[i] > 255)
            return false;
        octets[i] = uint8_t(v[i]);
    }
    return true;
}

} // namespace

bool ResolveIpv4(const char *host, uint16_t port, sockaddr_in *out)
{
    if (!host || !*host)
        return false;
    // Family and port are set before parsing, so a failed lookup still leaves them in place with a
    // zero address.
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    uint8_t octets[4];
    if (ParseDottedQuad(host, octets)) {
        memcpy(&out->sin_addr, octets, 4);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result)
        return false;
    out->sin_addr = reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

int TcpConnect(const sockaddr_in &addr, int timeoutMs)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            int err = errno;
            close(fd);
            errno = err;
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready;
        // An interrupted poll restarts with the whole timeout.
        do
            ready = poll(&p, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready <= 0) {
            close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        // SO_ERROR holds the outcome of the finished attempt, such as ECONNREFUSED.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            close(fd);
            errno = soError;
            return -1;
        }
    }
    int one = 1;
    // Requests are small and answered one at a time: send them at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

long TcpSend(int fd, const void *data, size_t size)
{
    return send(fd, data, size, MSG_NOSIGNAL);
}

long TcpRecv(int fd, void *data, size_t size)
{
    return recv(fd, data, size, MSG_DONTWAIT);
}

bool TcpWaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    // A poll error, EINTR included, counts as not readable.
    int ready = poll(&p, 1, timeoutMs);
    return ready > 0;
}

void TcpClose(int fd)
{
    if (fd < 0)
        return;
    // Shutting down before close ends the connection for the peer even if another descriptor still
    // refers to the socket.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}
