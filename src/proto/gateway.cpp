#include "proto/gateway.h"

#include <cstdio>
#include <cstring>

#include "link/serial_link.h"

namespace {

constexpr uint8_t CR = 0x0D;
constexpr int GATEWAY_LAST_REGISTER = 8192;
// How long a read waits for the empty line after its numbers.
constexpr int CLOSING_LINE_TICKS = 10;

enum : uint8_t { RX_LINE_START, RX_IN_LINE, RX_SKIP_LINE };
enum : uint8_t { TX_IDLE, TX_SENDING };

bool IsEmptyLine(const MsgBuf *line)
{
    return line->length == 1 && line->data[0] == CR;
}

void ForgetSentRoute(LinkHandle *link)
{
    link->sentRoute[0] = NO_ROUTE_SENT;
}

void PutText(MsgBuf *m, const char *text)
{
    size_t n = strlen(text);
    if (n > MSG_DATA_USED)
        n = MSG_DATA_USED;
    memcpy(m->data, text, n);
    m->length = uint16_t(n);
}

// Sends the command in buffer with awaiting reply on, after throwing away stale lines.
void SendCommand(LinkHandle *link, MsgBuf *buffer)
{
    while (MsgBuf *stale = QueueGet(link, link->replyQueue))
        ReturnBuffer(link, stale);
    link->awaitingReply = 1;
    SubmitMessage(link, buffer);
}

// Waits for lines until an empty one (true) or a timeout (false). With forgetOnOther an
// unexpected line also forgets the sent route.
bool AwaitEmptyLine(LinkHandle *link, bool forgetOnOther)
{
    for (;;) {
        MsgBuf *line = WaitReply(link, link->replyTimeout);
        if (!line)
            return false;
        bool empty = IsEmptyLine(line);
        ReturnBuffer(link, line);
        if (empty)
            return true;
        if (forgetOnOther)
            ForgetSentRoute(link);
    }
}

bool RouteAlreadySent(const LinkHandle *link)
{
    if (link->sentRoute[0] != link->route[0])
        return false;
    int drops = link->route[0] > 8 ? 8 : link->route[0];
    return memcmp(link->sentRoute + 1, link->route + 1, sizeof(uint16_t) * size_t(drops)) == 0;
}

// Gives the gateway the route when it has not had it; *buffer is the request buffer, replaced
// by a fresh one when it went out with the "A" command. False with the text set.
bool RouteStep(LinkHandle *link, MsgBuf **buffer)
{
    if (RouteAlreadySent(link))
        return true;
    memcpy(link->sentRoute, link->route, sizeof link->sentRoute);
    char text[8 * 7 + 4] = "A";
    int drops = link->route[0] > 8 ? 8 : link->route[0];
    for (int i = 0; i < drops; ++i)
        snprintf(text + strlen(text), sizeof text - strlen(text), " %d", link->route[1 + i]);
    strcat(text, "\r");
    PutText(*buffer, text);
    SendCommand(link, *buffer);
    *buffer = nullptr;
    SetLinkError(link, "No valid reply to A command");
    bool ok = AwaitEmptyLine(link, false);
    link->awaitingReply = 0;
    if (!ok)
        return false;
    *buffer = TakeRequestBuffer(link);
    return *buffer != nullptr;
}

MsgBuf *StartCommand(LinkHandle *link)
{
    if (!EnsurePortOpen(link))
        return nullptr;
    MsgBuf *buffer = TakeRequestBuffer(link);
    if (!buffer)
        return nullptr;
    if (!RouteStep(link, &buffer)) {
        ReturnBuffer(link, buffer);
        return nullptr;
    }
    return buffer;
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

int GatewayTx(LinkHandle *link)
{
    for (;;) {
        if (link->txState == TX_IDLE) {
            link->txMsg = QueueGet(link, link->sendQueue);
            if (!link->txMsg)
                return TX_NOTHING;
            link->txCursor = 0;
            link->txState = TX_SENDING;
        }
        MsgBuf *m = link->txMsg;
        if (link->txCursor >= m->length) {
            // An empty message: nothing to send, on to the next.
            ReturnBuffer(link, m);
            link->txMsg = nullptr;
            link->txState = TX_IDLE;
            continue;
        }
        uint8_t b = m->data[link->txCursor++];
        if (link->txCursor >= m->length) {
            ReturnBuffer(link, m);
            link->txMsg = nullptr;
            link->txState = TX_IDLE;
        }
        return b;
    }
}

void GatewayRx(LinkHandle *link, uint8_t c)
{
    c &= 0x7F;
    bool control = c < 0x20;
    if (!link->awaitingReply) {
        if (link->rxBuf) {
            ReturnBuffer(link, link->rxBuf);
            link->rxBuf = nullptr;
        }
        link->rxState = control ? RX_LINE_START : RX_SKIP_LINE;
        return;
    }
    if (link->rxState == RX_SKIP_LINE) {
        if (control)
            link->rxState = RX_LINE_START;
        return;
    }
    if (link->rxState == RX_LINE_START) {
        link->rxBuf = TakeBuffer(link);
        if (!link->rxBuf) {
            link->rxState = control ? RX_LINE_START : RX_SKIP_LINE;
            return;
        }
        link->rxCursor = 0;
        link->rxState = RX_IN_LINE;
    }
    MsgBuf *line = link->rxBuf;
    line->data[link->rxCursor++] = c;
    if (control || link->rxCursor >= MSG_DATA_USED) {
        line->length = link->rxCursor;
        link->rxBuf = nullptr;
        QueuePut(link, link->replyQueue, line);
        link->rxState = control ? RX_LINE_START : RX_SKIP_LINE;
    }
}

int ParseGatewayNumbers(const MsgBuf *line, int count, uint16_t *values)
{
    int n = 0;
    int i = 0;
    int len = line->length;
    while (n < count && i < len && IsDigit(line->data[i])) {
        unsigned v = 0;
        while (i < len && IsDigit(line->data[i]))
            v = v * 10 + (line->data[i++] - '0');
        values[n++] = uint16_t(v);
        while (i < len && !IsDigit(line->data[i]) && line->data[i] != CR)
            ++i;
    }
    return n;
}

namespace {

// The most values one "R" asks for: each takes up to five digits and a separator, and the
// answer must fit in one line of 263 characters (43 x 6 = 258).
constexpr int READ_CHUNK = 43;

// One "R" command for count values (at most READ_CHUNK). False with the text set.
bool ReadLine(LinkHandle *link, int first, int count, uint16_t *values)
{
    MsgBuf *buffer = StartCommand(link);
    if (!buffer)
        return false;
    char text[32];
    snprintf(text, sizeof text, "R %d %d\r", first, count);
    PutText(buffer, text);
    SendCommand(link, buffer);
    SetLinkError(link, "No reply to R command");
    MsgBuf *line = WaitReply(link, link->replyTimeout);
    // The empty line that closed the previous exchange may come in just after that exchange
    // took its answer; it is not this command's reply.
    while (line && IsEmptyLine(line)) {
        ReturnBuffer(link, line);
        line = WaitReply(link, link->replyTimeout);
    }
    if (!line) {
        link->awaitingReply = 0;
        ForgetSentRoute(link);
        return false;
    }
    int n = ParseGatewayNumbers(line, count, values);
    ReturnBuffer(link, line);
    // Take the empty line that ends the answer too, so that a later command cannot take it for
    // its own (a "W" would count it as done).
    if (MsgBuf *closing = WaitReply(link, CLOSING_LINE_TICKS))
        ReturnBuffer(link, closing);
    link->awaitingReply = 0;
    if (n != count) {
        SetLinkError(link, "Read reply too short");
        return false;
    }
    return true;
}

} // namespace

int GatewayRead(LinkHandle *link, int first, int count, uint16_t *values)
{
    if (first + count - 1 > GATEWAY_LAST_REGISTER) {
        SetLinkError(link, "Gateway can't read status portion");
        return 0;
    }
    // A block whose answer could be longer than a line is read with several "R" commands;
    // the caller's values change only when all of them have been answered.
    uint16_t parsed[128];
    if (count < 1 || count > int(sizeof parsed / sizeof parsed[0])) {
        SetLinkError(link, "Illegal read count");
        return 0;
    }
    for (int done = 0; done < count;) {
        int n = count - done < READ_CHUNK ? count - done : READ_CHUNK;
        if (!ReadLine(link, first + done, n, parsed + done))
            return 0;
        done += n;
    }
    memcpy(values, parsed, sizeof(uint16_t) * size_t(count));
    return count;
}

namespace {

// "W first v1 v2 ... CR" with as many of the values as fit in one line; returns how many.
int BuildWriteLine(char *text, int first, int count, const uint16_t *values)
{
    int at = snprintf(text, MSG_DATA_USED + 1, "W %d", first);
    int n = 0;
    char word[8];
    while (n < count) {
        int len = snprintf(word, sizeof word, " %u", unsigned(values[n]));
        if (at + len + 1 > MSG_DATA_USED)
            break;
        memcpy(text + at, word, size_t(len));
        at += len;
        ++n;
    }
    text[at++] = '\r';
    text[at] = 0;
    return n;
}

} // namespace

int GatewayWrite(LinkHandle *link, int first, int count, const uint16_t *values)
{
    if (first + count - 1 > GATEWAY_LAST_REGISTER) {
        SetLinkError(link, "Gateway can't write status portion");
        return 0;
    }
    // A line holds at most 263 characters; a longer write goes out as several "W" commands,
    // each answered before the next.
    for (int done = 0; done < count;) {
        MsgBuf *buffer = StartCommand(link);
        if (!buffer)
            return 0;
        char text[MSG_DATA_USED + 1];
        int n = BuildWriteLine(text, first + done, count - done, values + done);
        PutText(buffer, text);
        SendCommand(link, buffer);
        SetLinkError(link, "No valid reply to W command");
        bool ok = AwaitEmptyLine(link, true);
        link->awaitingReply = 0;
        if (!ok) {
            ForgetSentRoute(link);
            return 0;
        }
        done += n;
    }
    return count;
}
