#include "proto/modbus_tcp.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "proto/error_texts.h"
#include "proto/modbus_pdu.h"

namespace {

constexpr int MBAP_SIZE = 6;
constexpr int CONNECT_WAIT_MS = 3000;

struct SocketErrorEntry {
    int code;
    const char *text;
    bool reconnect;
};

constexpr SocketErrorEntry SOCKET_ERRORS[] = {
    {10014, "Buffer overflow or protection fault", false},
    {10038, "Handle corruption S", false},
    {10040, "Reply message too large", false},
    {10050, "The network subsystem has failed", false},
    {10052, "Connection broken by keep-alive failure", true},
    {10053, "Circuit terminated by time-out or failure", true},
    {10054, "Circuit reset by peer", true},
    {10057, "The socket is not connected", true},
    {10060, "Connection dropped by network or peer failure", true},
    {10093, "WSAStartup not initialized", false},
};

// Reads and drops whatever is waiting on the socket (the rest of an abandoned reply).
void Drain(LinkHandle *link)
{
    uint8_t scratch[256];
    // Bounded, so that a peer that never stops sending cannot hold the program here.
    for (int i = 0; i < 64 && TcpRecv(link->socket, scratch, sizeof scratch) > 0; ++i) {
    }
}

bool SendFrame(LinkHandle *link, const uint8_t *frame, int size)
{
    int sent = 0;
    while (sent < size) {
        long n = TcpSend(link->socket, frame + sent, size_t(size - sent));
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // The socket's buffer is full (it never is for one small request); wait briefly.
            TcpWaitReadable(-1, 10);
            continue;
        }
        ReportSocketError("Send ", link, n < 0 ? errno : ECONNRESET);
        return false;
    }
    return true;
}

// Sends the PDU as one framed request and returns the matching reply's size (0 on failure).
int Transact(LinkHandle *link, const uint8_t *pdu, int pduSize, uint8_t *reply)
{
    uint16_t tid = ++link->transaction;
    uint8_t frame[MBAP_SIZE + 1 + MSG_DATA_SIZE];
    PutWordBE(frame, tid);
    PutWordBE(frame + 2, 0);
    PutWordBE(frame + 4, unsigned(pduSize + 1));
    frame[6] = uint8_t(SlaveAddress(link));
    memcpy(frame + 7, pdu, size_t(pduSize));
    if (link->socket < 0) {
        // An earlier reconnection failed: try again before this request.
        TcpReconnect(link);
        if (link->socket < 0) {
            ReportSocketError("Send ", link, ENOTCONN);
            return 0;
        }
    }
    // After a reply read whole nothing of ours is left on the socket (anything a peer sends
    // unasked is told apart by its transaction); after an abandoned reply its rest is dropped.
    if (!link->socketInStep)
        Drain(link);
    link->socketInStep = false;
    if (!SendFrame(link, frame, MBAP_SIZE + 1 + pduSize))
        return 0;
    for (;;) {
        int size = TcpReceiveReply(link, reply);
        if (size == 0)
            return 0;
        // An earlier request's reply (counting modulo 65536) is skipped.
        if (int16_t(GetWordBE(reply) - tid) < 0)
            continue;
        return size;
    }
}

// The checks common to every reply. False with the text set.
bool CheckReplyHead(LinkHandle *link, const uint8_t *reply, int size, int function)
{
    if (reply[6] != uint8_t(SlaveAddress(link))) {
        SetLinkError(link, "Reply drop doesn't match query");
        return false;
    }
    if (size < 8) {
        SetLinkError(link, "Reply opcode doesn't match query");
        return false;
    }
    if (reply[7] == function + 0x80) {
        unsigned code = size > 8 ? reply[8] : 0;
        if (const char *text = ModbusExceptionMessage(code))
            SetLinkError(link, "%s", text);
        else
            SetLinkError(link, "Modbus error reply %u", code);
        return false;
    }
    if (reply[7] != function) {
        SetLinkError(link, "Reply opcode doesn't match query");
        return false;
    }
    return true;
}

// The values of a read reply: byteCount at offset 8 must be as expected and the frame must
// hold them all.
bool TakeValues(LinkHandle *link, const uint8_t *reply, int size, unsigned expectedCount,
                int valuesAt, int count, uint16_t *values)
{
    unsigned byteCount = size > 8 ? reply[8] : 0;
    if (byteCount != expectedCount || size < valuesAt + 2 * count) {
        SetLinkError(link, "Reply length %u doesn't match query %u", byteCount, unsigned(count));
        return false;
    }
    CopyWordsBE(reply + valuesAt, count, values);
    return true;
}

} // namespace

void ReportSocketError(const char *prefix, LinkHandle *link, int err)
{
    int code = SocketErrorFromErrno(err);
    for (const SocketErrorEntry &e : SOCKET_ERRORS) {
        if (e.code == code) {
            SetLinkError(link, "%s%s", prefix, e.text);
            if (e.reconnect && link->socket >= 0)
                TcpReconnect(link);
            return;
        }
    }
    SetLinkError(link, "%s WINSOCK error %d", prefix, code);
}

void TcpReconnect(LinkHandle *link)
{
    link->socketInStep = false;
    TcpClose(link->socket);
    link->socket = TcpConnect(link->peer, CONNECT_WAIT_MS);
}

LinkHandle *OpenTcpLink(const char *host, int tcpPort, int unit)
{
    LinkHandle *link = new (std::nothrow) LinkHandle;
    if (!link)
        return nullptr;
    SlaveAddress(link) = uint16_t(unit);
    link->kind = LK_MODBUS_TCP;
    link->idle = DefaultIdle;
    link->transaction = uint16_t(time(nullptr));
    if (!ResolveIpv4(host, uint16_t(tcpPort), &link->peer)) {
        delete link;
        return nullptr;
    }
    link->socket = TcpConnect(link->peer, CONNECT_WAIT_MS);
    if (link->socket < 0) {
        delete link;
        return nullptr;
    }
    link->magic = LINK_MAGIC;
    link->replyTimeout = DEFAULT_REPLY_TIMEOUT;
    return link;
}

void CloseTcpLink(LinkHandle *link)
{
    TcpClose(link->socket);
    link->socket = -1;
}

int TcpReceiveReply(LinkHandle *link, uint8_t *buffer)
{
    int wanted = MBAP_SIZE;
    int received = 0;
    int ticks = link->replyTimeout;
    bool peerClosed = false;
    bool moreMayBeThere = false; // the last receive brought bytes: try again before waiting
    for (;;) {
        if (!moreMayBeThere) {
            // Wait for the reply; a closed connection would wake poll at once, so it sleeps.
            bool gone = peerClosed || link->socket < 0;
            TcpWaitReadable(gone ? -1 : link->socket, TICK_MS);
        }
        long n = link->socket >= 0 ? TcpRecv(link->socket, buffer + received,
                                              size_t(wanted - received))
                                   : -1;
        if (n < 0 && errno != EAGAIN && link->socket >= 0) {
            ReportSocketError("Recv ", link, errno);
            return 0;
        }
        if (n == 0)
            peerClosed = true;
        moreMayBeThere = n > 0;
        if (n <= 0) {
            if (ticks == 0) {
                SetLinkError(link, "Reply timeout");
                // A closed connection stays closed: the next request gets a new one.
                if (peerClosed || link->socket < 0)
                    TcpReconnect(link);
                return 0;
            }
            --ticks;
        } else {
            received += int(n);
        }
        if (link->idle(link->idleUserWord) == 0) {
            ReplyCountdown = 0;
            SetLinkError(link, "Application idle abort");
            return 0;
        }
        if (received == MBAP_SIZE && wanted == MBAP_SIZE) {
            int length = GetWordBE(buffer + 4);
            if (length < 1 || MBAP_SIZE + length > TCP_REPLY_MAX) {
                // No valid reply is this long (or this short): refuse it whole.
                SetLinkError(link, "Recv Reply message too large");
                Drain(link);
                return 0;
            }
            wanted = MBAP_SIZE + length;
        }
        if (received == wanted) {
            link->socketInStep = true;
            return received;
        }
    }
}

int TcpRead(LinkHandle *link, int function, int first, int count, uint16_t *values)
{
    uint8_t pdu[8];
    int pduSize = BuildReadPdu(pdu, function, first, count);
    uint8_t reply[TCP_REPLY_MAX];
    int size = Transact(link, pdu, pduSize, reply);
    if (!size || !CheckReplyHead(link, reply, size, function) ||
        !TakeValues(link, reply, size, unsigned(2 * count), 9, count, values))
        return 0;
    return 1;
}

int TcpWrite(LinkHandle *link, int first, int count, const uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int pduSize = BuildWritePdu(pdu, first, count, values);
    uint8_t reply[TCP_REPLY_MAX];
    int size = Transact(link, pdu, pduSize, reply);
    return size && CheckReplyHead(link, reply, size, 16) ? 1 : 0;
}

int TcpReadGeneralReference(LinkHandle *link, int file, int record, int count, uint16_t *values)
{
    uint8_t pdu[16];
    int pduSize = BuildReadGeneralReferencePdu(pdu, file, record, count);
    uint8_t reply[TCP_REPLY_MAX];
    int size = Transact(link, pdu, pduSize, reply);
    if (!size || !CheckReplyHead(link, reply, size, 20) ||
        !TakeValues(link, reply, size, unsigned(2 * count + 2), 11, count, values))
        return 0;
    return 1;
}

int TcpWriteGeneralReference(LinkHandle *link, int first, int count, const uint16_t *values)
{
    uint8_t pdu[MSG_DATA_SIZE];
    int pduSize = BuildWriteGeneralReferencePdu(pdu, first, count, values);
    uint8_t reply[TCP_REPLY_MAX];
    int size = Transact(link, pdu, pduSize, reply);
    return size && CheckReplyHead(link, reply, size, 21) ? 1 : 0;
}
