// TCP client sockets on Linux, with the error codes of the program's socket error table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

// Error codes of the socket error table.
enum SocketErrorCode : int {
    SOCK_EFAULT = 10014,
    SOCK_ENOTSOCK = 10038,
    SOCK_EMSGSIZE = 10040,
    SOCK_EWOULDBLOCK = 10035,
    SOCK_ENETDOWN = 10050,
    SOCK_ENETRESET = 10052,
    SOCK_ECONNABORTED = 10053,
    SOCK_ECONNRESET = 10054,
    SOCK_ENOTCONN = 10057,
    SOCK_ETIMEDOUT = 10060,
    SOCK_ECONNREFUSED = 10061,
    SOCK_EHOSTUNREACH = 10065,
};

// The table's code for an errno value.
int SocketErrorFromErrno(int err);

// Fills an IPv4 address for host and port. A host written as four dotted numbers of 0 to 255
// is taken as it stands; anything else is looked up by name. False when it cannot be resolved.
bool ResolveIpv4(const char *host, uint16_t port, sockaddr_in *out);

// Connects a TCP stream socket to addr, waiting at most timeoutMs, and leaves it non-blocking.
// Returns the descriptor, or -1 with errno set.
int TcpConnect(const sockaddr_in &addr, int timeoutMs);

// Sends without raising SIGPIPE. Returns the bytes sent or -1 with errno set.
long TcpSend(int fd, const void *data, size_t size);

// Receives what is there without waiting. Returns the bytes received, 0 when the peer has
// closed, or -1 with errno set (EAGAIN when nothing is there).
long TcpRecv(int fd, void *data, size_t size);

// Waits up to timeoutMs for the socket to become readable (or closed). True when it is.
bool TcpWaitReadable(int fd, int timeoutMs);

// Shuts the connection down both ways and closes the descriptor.
void TcpClose(int fd);
