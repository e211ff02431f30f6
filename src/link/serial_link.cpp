#include "link/serial_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "proto/framing.h"

MsgQueue FreePool;
std::atomic<int> ReplyCountdown{0};

namespace {

// The FreePool is shared by every link; it has a lock of its own so that two links (in tests,
// or while one closes) never race on it.
std::mutex PoolLock;
int PoolCount = 0;

void QueueAppend(MsgQueue &queue, MsgBuf *buffer)
{
    buffer->next = nullptr;
    if (queue.head)
        queue.tail->next = buffer;
    else
        queue.head = buffer;
    queue.tail = buffer;
}

MsgBuf *QueueTake(MsgQueue &queue)
{
    MsgBuf *b = queue.head;
    if (b) {
        queue.head = b->next;
        if (!queue.head)
            queue.tail = nullptr;
        b->next = nullptr;
    }
    return b;
}

void WakeThread(LinkHandle *link)
{
    uint64_t one = 1;
    if (link->wakeFd >= 0) {
        ssize_t n = write(link->wakeFd, &one, sizeof one);
        (void)n;
    }
}

// The shortest wait before looking again at output that has not left the device yet.
constexpr uint64_t MIN_RECHECK_US = 2000;

// The text shown when the device has gone away (adapter pulled, other side closed).
constexpr const char *PORT_LOST_TEXT = "Serial port disconnected";

// Hands the unwritten part of the transmit buffer to the device; once all of it is there, notes
// when it will have left the line. Under the link's lock.
void WritePending(LinkHandle *link)
{
    if (link->port < 0 || link->txWritten >= link->txFill)
        return;
    ssize_t n = write(link->port, link->txBuffer + link->txWritten, link->txFill - link->txWritten);
    if (n > 0)
        link->txWritten += uint16_t(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        return; // the reader thread sees the failure on its next poll
    if (link->txWritten == link->txFill)
        link->writeDoneAtUs =
            MonotonicMicros() + uint64_t(link->txFill) * SerialCharMicros(link->settings);
}

void MarkPortLost(LinkHandle *link)
{
    {
        std::lock_guard<std::recursive_mutex> g(link->lock);
        if (link->port >= 0)
            close(link->port);
        link->port = -1;
        link->txFill = link->txWritten = 0;
        link->txFlags &= uint16_t(~TXF_WRITE_BUSY);
        link->portLost = true;
    }
    EndReplyWait(link);
}

// Reads what the device has and passes it to the framing. False when the device is gone.
bool ReceiveBytes(LinkHandle *link, int fd)
{
    uint8_t buffer[PACKET_CHUNK];
    size_t want = link->readSize ? link->readSize : sizeof buffer;
    if (want > sizeof buffer)
        want = sizeof buffer;
    ssize_t n = read(fd, buffer, want);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false;
    for (ssize_t i = 0; i < n; ++i)
        link->rxHandler(link, buffer[i]);
    return true;
}

// Earliest of two deadlines in microseconds, 0 standing for none.
uint64_t Earliest(uint64_t a, uint64_t b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return a < b ? a : b;
}

void PortReaderThread(LinkHandle *link)
{
    bool bytesSincePause = false;
    uint64_t lastRxUs = 0;
    while (!link->stopRequested) {
        int fd;
        bool wantOut = false;
        uint64_t writeDoneAt = 0;
        {
            std::lock_guard<std::recursive_mutex> g(link->lock);
            fd = link->port;
            bool busy = link->txFlags & TXF_WRITE_BUSY;
            wantOut = busy && link->txWritten < link->txFill;
            if (busy && !wantOut)
                writeDoneAt = link->writeDoneAtUs;
        }
        uint64_t pauseAt =
            bytesSincePause ? lastRxUs + uint64_t(link->readIntervalMs) * 1000u : 0;
        uint64_t wakeAt = Earliest(pauseAt, writeDoneAt);
        // The line pause that ends an RTU frame is timed to the microsecond, not in poll's
        // millisecond steps.
        timespec wait{};
        if (wakeAt) {
            uint64_t now = MonotonicMicros();
            uint64_t us = wakeAt > now ? wakeAt - now : 0;
            wait.tv_sec = time_t(us / 1000000u);
            wait.tv_nsec = long(us % 1000000u) * 1000;
        }
        pollfd fds[2] = {{link->wakeFd, POLLIN, 0}, {fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}};
        int ready = ppoll(fds, fd >= 0 ? 2 : 1, wakeAt ? &wait : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t n = read(link->wakeFd, &count, sizeof count);
            (void)n;
        }
        if (link->stopRequested)
            break;
        if (fd >= 0 && ready > 0) {
            short ev = fds[1].revents;
            if (ev & POLLIN) {
                if (!ReceiveBytes(link, fd)) {
                    MarkPortLost(link);
                    continue;
                }
                lastRxUs = MonotonicMicros();
                bytesSincePause = true;
            } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
                MarkPortLost(link);
                continue;
            }
            if (ev & POLLOUT) {
                std::lock_guard<std::recursive_mutex> g(link->lock);
                WritePending(link);
            }
        }
        uint64_t now = MonotonicMicros();
        if (writeDoneAt && now >= writeDoneAt) {
            std::lock_guard<std::recursive_mutex> g(link->lock);
            // A write started since the deadline was taken has a deadline of its own.
            if (link->port >= 0 && (link->txFlags & TXF_WRITE_BUSY) &&
                link->txWritten == link->txFill && now >= link->writeDoneAtUs) {
                int left = SerialOutputPending(link->port);
                // Still going out (or held by flow control): look again when it should be done,
                // but not more often than every few milliseconds.
                if (left > 0)
                    link->writeDoneAtUs =
                        now + std::max<uint64_t>(uint64_t(left) * SerialCharMicros(link->settings),
                                                 MIN_RECHECK_US);
                else
                    PumpTransmit(link, link->txFill);
            }
        }
        if (bytesSincePause && now >= lastRxUs + uint64_t(link->readIntervalMs) * 1000u) {
            bytesSincePause = false;
            FramingLinePause(link);
        }
    }
    link->threadRunning = false;
}

// Puts the reply and send queues' buffers and those in use back into the pool.
void ReclaimBuffers(LinkHandle *link)
{
    FlushLinkQueues(link);
    std::lock_guard<std::recursive_mutex> g(link->lock);
    ReturnBuffer(link, link->rxBuf);
    ReturnBuffer(link, link->txMsg);
    link->rxBuf = nullptr;
    link->txMsg = nullptr;
}

// The route of a Net-to-Net link: the first drop moved by 100 in front of the given drops.
bool BuildRoute(LinkHandle *link, int netToNet, const uint16_t route[ROUTE_WORDS])
{
    if (!route)
        return true;
    if (!netToNet) {
        memcpy(link->route, route, sizeof link->route);
        return true;
    }
    uint16_t count = route[0];
    if (count > 7)
        return false;
    uint16_t first = route[1];
    link->route[0] = uint16_t(count + 1);
    link->route[1] = first < 100 ? uint16_t(first + 100) : uint16_t(first - 100);
    for (int i = 0; i < count; ++i)
        link->route[2 + i] = route[1 + i];
    return true;
}

} // namespace

uint64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

MsgBuf *QueueGet(LinkHandle *link, MsgQueue &queue)
{
    if (&queue == &FreePool) {
        std::lock_guard<std::mutex> g(PoolLock);
        MsgBuf *b = QueueTake(queue);
        if (b)
            --PoolCount;
        return b;
    }
    if (!link)
        return QueueTake(queue);
    std::lock_guard<std::recursive_mutex> g(link->lock);
    return QueueTake(queue);
}

void QueuePut(LinkHandle *link, MsgQueue &queue, MsgBuf *buffer)
{
    if (&queue == &FreePool) {
        std::lock_guard<std::mutex> g(PoolLock);
        QueueAppend(queue, buffer);
        ++PoolCount;
        return;
    }
    if (!link) {
        QueueAppend(queue, buffer);
        return;
    }
    std::lock_guard<std::recursive_mutex> g(link->lock);
    QueueAppend(queue, buffer);
    if (&queue == &link->replyQueue)
        link->replyArrived.notify_all();
}

MsgBuf *TakeBuffer(LinkHandle *link)
{
    MsgBuf *b = QueueGet(link, FreePool);
    if (b)
        b->length = 0;
    return b;
}

MsgBuf *TakeRequestBuffer(LinkHandle *link)
{
    MsgBuf *b = TakeBuffer(link);
    if (!b) {
        SetLinkError(link, "Buffer shortage, try again");
        FlushLinkQueues(link);
    }
    return b;
}

void ReturnBuffer(LinkHandle *link, MsgBuf *buffer)
{
    if (buffer)
        QueuePut(link, FreePool, buffer);
}

int FreePoolCount()
{
    std::lock_guard<std::mutex> g(PoolLock);
    return PoolCount;
}

void ResetFreePool()
{
    std::lock_guard<std::mutex> g(PoolLock);
    while (MsgBuf *b = QueueTake(FreePool))
        delete b;
    PoolCount = 0;
}

void SetLinkError(LinkHandle *link, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(link->errorText, sizeof link->errorText, format, args);
    va_end(args);
}

int DefaultIdle(uint32_t)
{
    return 1;
}

bool ApplyLinkSettings(LinkHandle *link)
{
    std::lock_guard<std::recursive_mutex> g(link->lock);
    if (link->port < 0)
        return false;
    return SerialSetSettings(link->port, link->settings, &link->softwareRts);
}

LinkHandle *OpenSerialLink(const char *name, int netToNet, const uint16_t route[ROUTE_WORDS],
                           int packetMode, uint8_t framing)
{
    LinkHandle *link = new (std::nothrow) LinkHandle;
    if (!link)
        return nullptr;
    link->kind = LK_SYMAX;
    link->framing = framing;
    link->netToNet = netToNet ? 1 : 0;
    if (!BuildRoute(link, netToNet, route)) {
        delete link;
        return nullptr;
    }
    link->idle = DefaultIdle;
    link->rxHandler = FramingRx;
    link->txProducer = FramingTx;
    link->readSize = packetMode ? PACKET_CHUNK : SYMAX_CHUNK;
    link->chunkSize = packetMode ? PACKET_CHUNK : SYMAX_CHUNK;

    link->portPath = SerialDevicePath(name);
    if (link->portPath.empty() || (link->port = SerialOpen(link->portPath, true)) < 0) {
        delete link;
        return nullptr;
    }
    link->portDevice = SerialDeviceNumber(link->port);
    // 9600 baud, 8 data bits, even parity, one stop bit, CTS output flow control.
    link->settings = SerialSettings{};
    link->settings.rts = packetMode ? SERIAL_RTS_TOGGLE : SERIAL_RTS_ON;
    SerialSetLowLatency(link->port);
    if (!ApplyLinkSettings(link)) {
        close(link->port);
        delete link;
        return nullptr;
    }
    link->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link->wakeFd < 0) {
        close(link->port);
        delete link;
        return nullptr;
    }
    link->magic = LINK_MAGIC;
    link->threadRunning = true;
    try {
        link->thread = std::thread(PortReaderThread, link);
    } catch (...) {
        close(link->port);
        close(link->wakeFd);
        delete link;
        return nullptr;
    }
    for (int i = 0; i < 3; ++i)
        if (MsgBuf *b = new (std::nothrow) MsgBuf{})
            QueuePut(link, FreePool, b);
    return link;
}

int SubmitMessage(LinkHandle *link, MsgBuf *buffer)
{
    link->replyWaitEnded = false;
    QueuePut(link, link->sendQueue, buffer);
    KickTransmit(link);
    return 1;
}

void EndReplyWait(LinkHandle *link)
{
    // Noted on the link as well: the frame may be thrown away before the wait has begun.
    link->replyWaitEnded = true;
    ReplyCountdown = 0;
    std::lock_guard<std::recursive_mutex> g(link->lock);
    link->replyArrived.notify_all();
}

MsgBuf *WaitReply(LinkHandle *link, int ticks)
{
    if (MsgBuf *m = QueueGet(link, link->replyQueue))
        return m;
    if (ticks <= 0)
        return nullptr;
    ReplyCountdown = ticks;
    for (;;) {
        if (MsgBuf *m = QueueGet(link, link->replyQueue))
            return m;
        int left = ReplyCountdown.load();
        while (left > 0 && !ReplyCountdown.compare_exchange_weak(left, left - 1)) {
        }
        if (left <= 0 || link->portLost || link->replyWaitEnded)
            break;
        if (link->idle(link->idleUserWord) == 0) {
            ReplyCountdown = 0;
            SetLinkError(link, "Application idle abort");
        }
        std::unique_lock<std::recursive_mutex> g(link->lock);
        link->replyArrived.wait_for(g, std::chrono::milliseconds(10), [link] {
            return link->replyQueue.head != nullptr || ReplyCountdown.load() == 0 ||
                   link->replyWaitEnded;
        });
    }
    if (link->portLost && !link->replyQueue.head)
        SetLinkError(link, "%s", PORT_LOST_TEXT);
    return QueueGet(link, link->replyQueue);
}

void FlushLinkQueues(LinkHandle *link)
{
    while (MsgBuf *b = QueueGet(link, link->replyQueue))
        ReturnBuffer(link, b);
    while (MsgBuf *b = QueueGet(link, link->sendQueue))
        ReturnBuffer(link, b);
}

void KickTransmit(LinkHandle *link)
{
    if (!(link->txFlags & TXF_WRITE_BUSY))
        PumpTransmit(link, 0);
}

void PumpTransmit(LinkHandle *link, int sent)
{
    std::lock_guard<std::recursive_mutex> g(link->lock);
    if (sent > link->txFill)
        sent = link->txFill;
    if (sent > 0) {
        memmove(link->txBuffer, link->txBuffer + sent, link->txFill - sent);
        link->txFill = uint16_t(link->txFill - sent);
        link->txWritten = uint16_t(link->txWritten > sent ? link->txWritten - sent : 0);
    }
    uint16_t chunk = link->chunkSize ? link->chunkSize : PACKET_CHUNK;
    while (link->txFill < chunk && link->txFill < TX_BUFFER_SIZE) {
        int c = link->txProducer(link);
        if (c >= TX_NOTHING || c < 0)
            break;
        link->txBuffer[link->txFill++] = uint8_t(c);
    }
    bool wasBusy = link->txFlags & TXF_WRITE_BUSY;
    if (link->txFill > 0 && link->port >= 0) {
        if (!wasBusy && link->softwareRts)
            SerialSetRts(link->port, true);
        link->txFlags |= TXF_WRITE_BUSY;
        WritePending(link);
        if (!wasBusy)
            WakeThread(link); // it must watch for the end of this write
    } else {
        link->txFill = link->txWritten = 0;
        if (wasBusy && link->softwareRts && link->port >= 0) {
            // The kernel's queue is empty but the UART may still be shifting the last bytes.
            SerialDrain(link->port);
            SerialSetRts(link->port, false);
        }
        link->txFlags &= uint16_t(~TXF_WRITE_BUSY);
    }
}

void CloseSerialLink(LinkHandle *link)
{
    link->stopRequested = true;
    WakeThread(link);
    if (link->thread.joinable())
        link->thread.join();
    {
        std::lock_guard<std::recursive_mutex> g(link->lock);
        if (link->port >= 0)
            close(link->port);
        link->port = -1;
    }
    if (link->wakeFd >= 0)
        close(link->wakeFd);
    link->wakeFd = -1;
    ReclaimBuffers(link);
}

bool EnsurePortOpen(LinkHandle *link)
{
    if (!link->portLost)
        return true;
    // Only the same device comes back: a pseudo-terminal's number goes to the next one made,
    // which is some other program's.
    int fd = SerialIsPseudoTerminal(link->portDevice) ? -1 : SerialOpen(link->portPath, true);
    if (fd >= 0 && SerialDeviceNumber(fd) != link->portDevice) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        SetLinkError(link, "%s", PORT_LOST_TEXT);
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> g(link->lock);
        link->port = fd;
        SerialSetLowLatency(fd);
        ApplyLinkSettings(link);
        link->portLost = false;
    }
    WakeThread(link);
    return true;
}
