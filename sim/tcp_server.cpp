/*
 * Accepts Modbus TCP masters on the loopback listener, splits each client's byte stream into MBAP
 * frames, answers each frame through ServeModbus and queues the replies for sending. The poll loop
 * calls AddPollFds and then Service with the same vector, so Service finds each client's entry
 * through pollIndex_ and the client order at the time of that call. Replies held back by the delay
 * fault wait in the client's delayed queue, and Deadline reports the earliest of them. A client
 * marked closing has its output discarded and is closed in the next Service pass.
 */
#include "tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modbus_pdu.h"
#include "replies.h"

namespace sim {
namespace {

constexpr size_t MBAP_SIZE = 7;          // transaction, protocol, length, unit
// 1 unit byte plus the 253-byte maximum Modbus PDU.
constexpr size_t MAX_LENGTH_FIELD = 254; // unit identifier and the largest PDU
// Connections beyond this many are accepted and closed at once in Accept.
constexpr size_t MAX_CLIENTS = 32;
// Checked in Answer, where each delayed reply counts as 16 bytes.
constexpr size_t MAX_PENDING_OUT = 65536;
constexpr uint8_t UNIT_ANY = 0;
// Units 0 and 255, and the map's serial drop, are served by the module itself.
constexpr uint8_t UNIT_MODULE = 255;

} // namespace

TcpServer::~TcpServer()
{
    for (Client &c : clients_)
        close(c.fd);
    if (listener_ >= 0)
        close(listener_);
}

// With port 0 the kernel picks a free port, and getsockname reads it back into port_. On failure
// listener_ may stay open until the destructor closes it.
bool TcpServer::Listen(int port, std::string &error)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener_, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

// The listener's entry goes first, followed by one entry per client in clients_ order. Service
// depends on both. POLLOUT is requested only while bytes are waiting to be sent.
void TcpServer::AddPollFds(std::vector<pollfd> &fds)
{
    pollIndex_ = fds.size();
    fds.push_back({listener_, POLLIN, 0});
    for (const Client &c : clients_)
        fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
}

// Only the front of each queue counts: replies leave in arrival order, so a later reply with a
// shorter delay still waits behind the front one.
Micros TcpServer::Deadline() const
{
    Micros d = NEVER;
    for (const Client &c : clients_)
        if (!c.delayed.empty())
            d = std::min(d, c.delayed.front().at);
    return d;
}

void TcpServer::Service(const std::vector<pollfd> &fds, Micros now)
{
    // Clients accepted below have no poll entry yet: serve only those that were polled.
    size_t polled = clients_.size();
    // WriteTo runs on every pass, even without POLLOUT, so that delayed replies which have come
    // due move into out and get sent.
    for (size_t i = 0; i < polled; ++i) {
        short revents = fds[pollIndex_ + 1 + i].revents;
        Client &c = clients_[i];
        if (revents & (POLLIN | POLLHUP | POLLERR))
            ReadFrom(c);
        WriteTo(c, now);
    }
    // The loop runs backwards because erasing an element shifts the indices after it.
    for (size_t i = clients_.size(); i-- > 0;)
        if (clients_[i].closing && clients_[i].out.empty())
            Drop(i);
    // New clients are accepted last, so the loop above never reads a poll entry that does not
    // exist.
    if (fds[pollIndex_].revents & POLLIN)
        Accept();
}

void TcpServer::Accept()
{
    // Accepts until accept4 fails, typically when no connection is waiting. Connections over the
    // limit are still accepted, which drains them from the backlog, and are then closed.
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listener_, reinterpret_cast<sockaddr *>(&peer), &len,
                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (clients_.size() >= MAX_CLIENTS) {
            close(fd);
            continue;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client c;
        c.fd = fd;
        c.peerIp = ntohl(peer.sin_addr.s_addr);
        clients_.push_back(std::move(c));
        map_.Count(STAT_ETHERNET, SW_CLIENT_CONNECTIONS);
        UpdateOpenCount();
    }
}

void TcpServer::ReadFrom(Client &c)
{
    uint8_t buf[4096];
    for (;;) {
        // Reads until the socket would block. If recv returns 0 (the peer closed) or a hard error,
        // the client is marked closing. When ServeFrames decides to hang up, reading stops at
        // once.
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            ServeFrames(c);
            if (c.closing)
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n < 0 && errno == ECONNRESET)
            map_.Count(STAT_ETHERNET, SW_CONNECTIONS_RESET);
        c.closing = true;
        c.out.clear();
        return;
    }
}

void TcpServer::ServeFrames(Client &c)
{
    size_t at = 0;
    // at is the offset of the next unparsed frame. Bytes are erased once, after the loop. A
    // partial frame stays in c.in until more data arrives.
    while (c.in.size() - at >= MBAP_SIZE && !c.closing) {
        const uint8_t *f = c.in.data() + at;
        size_t lengthField = LoadBe16(f + 4);
        // A frame no Modbus master sends: the stream cannot be trusted any further.
        if (LoadBe16(f + 2) != 0 || lengthField < 2 || lengthField > MAX_LENGTH_FIELD) {
            map_.Count(STAT_ETHERNET, SW_ILLEGAL_REQUESTS);
            c.closing = true;
            c.out.clear();
            break;
        }
        // A whole frame is 6 header bytes plus lengthField bytes. For example, lengthField 6
        // (unit, function, four data bytes) needs 12 bytes.
        if (c.in.size() - at < 6 + lengthField)
            break;
        Answer(c, f, 6 + lengthField);
        at += 6 + lengthField;
    }
    c.in.erase(c.in.begin(), c.in.begin() + long(at));
}

void TcpServer::Answer(Client &c, const uint8_t *frame, size_t length)
{
    map_.Count(STAT_ETHERNET, SW_CHARS_RECEIVED); // Ethernet frames received
    // A muted module still counts the frame as received but sends nothing back.
    if (Muted(faults_))
        return;
    if (faults_.Fire(FAULT_CLOSE)) {
        c.closing = true;
        c.out.clear();
        return;
    }
    Requester who;
    who.port = STAT_ETHERNET;
    who.peerIp = c.peerIp;
    uint8_t unit = frame[6];
    std::vector<uint8_t> pdu;
    if (unit == UNIT_ANY || unit == UNIT_MODULE || unit == map_.SerialDrop()) {
        ServeModbus(map_, frame + 7, length - 7, who, pdu);
    } else {
        // No device behind the module answers for this unit.
        pdu = {uint8_t(frame[7] | 0x80), EX_TARGET_NO_REPLY};
        map_.Count(STAT_ETHERNET, SW_ILLEGAL_REQUESTS);
    }
    // The reply copies the request's transaction and protocol identifiers. Its length field counts
    // the unit byte plus the PDU.
    std::vector<uint8_t> reply(frame, frame + 4);
    AppendBe16(reply, uint16_t(pdu.size() + 1));
    reply.push_back(unit);
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    Micros delay = 0;
    // When ShapeReply returns false the reply is dropped entirely. Otherwise it may have changed
    // the bytes or set a delay.
    if (!ShapeReply(faults_, reply, MBAP_SIZE, delay))
        return;
    if (c.out.size() + c.delayed.size() * 16 > MAX_PENDING_OUT) {
        // The master sends faster than it reads: hang up rather than hoard its replies.
        c.closing = true;
        c.out.clear();
        return;
    }
    map_.Count(STAT_ETHERNET, SW_CHARS_SENT); // Ethernet frames transmitted
    map_.Count(STAT_ETHERNET, SW_SENT_ACKED);
    // Once any reply is delayed, later ones also queue behind it, even if they have no delay, so
    // replies keep request order.
    if (delay > 0 || !c.delayed.empty())
        c.delayed.push_back({std::move(reply), NowMicros() + delay});
    else
        c.out.insert(c.out.end(), reply.begin(), reply.end());
}

void TcpServer::WriteTo(Client &c, Micros now)
{
    while (!c.delayed.empty() && c.delayed.front().at <= now) {
        std::vector<uint8_t> &r = c.delayed.front().bytes;
        c.out.insert(c.out.end(), r.begin(), r.end());
        c.delayed.pop_front();
    }
    while (!c.out.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE. A short send leaves the rest of the bytes for the next pass.
        ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                c.out.clear();
                c.closing = true;
            }
            return;
        }
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
}

void TcpServer::Drop(size_t index)
{
    close(clients_[index].fd);
    clients_.erase(clients_.begin() + long(index));
    UpdateOpenCount();
}

void TcpServer::UpdateOpenCount()
{
    map_.SetCounter(STAT_ETHERNET, SW_OPEN_CONNECTIONS, uint16_t(clients_.size()));
}

} // namespace sim
