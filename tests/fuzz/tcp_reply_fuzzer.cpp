// Feeds arbitrary bytes to the Modbus TCP reply reader through a socket pair whose far end has
// sent them and closed. The reply buffer is exactly as large as the reader is promised.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "link/link_handle.h"
#include "link/serial_link.h"
#include "proto/modbus_tcp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
        return 0;
    if (size && send(pair[1], data, size, MSG_NOSIGNAL) != ssize_t(size)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]);
    LinkHandle *link = new LinkHandle;
    link->kind = LK_MODBUS_TCP;
    link->idle = DefaultIdle;
    link->socket = pair[0];
    link->replyTimeout = 0;
    link->peer.sin_family = AF_INET; // reconnection goes nowhere: 0.0.0.0 port 0 refuses
    uint8_t *buffer = new uint8_t[TCP_REPLY_MAX];
    while (int n = TcpReceiveReply(link, buffer)) {
        if (n > TCP_REPLY_MAX)
            __builtin_trap();
    }
    delete[] buffer;
    if (link->socket >= 0)
        close(link->socket);
    delete link;
    return 0;
}
