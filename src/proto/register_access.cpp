/*
 * Front door for every link: it records each opened link, checks a handle against that record
 * before any use, and checks register ranges and counts. It then passes each call to the SyMax,
 * gateway, Modbus serial or Modbus TCP code by the link's kind. Open functions add the link to the
 * record, and CloseLink takes it out before closing and freeing it. The setters change link fields
 * only on a handle that passes the same check.
 */
#include "proto/register_access.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "link/link_handle.h"
#include "link/serial_link.h"
#include "proto/gateway.h"
#include "proto/modbus_pdu.h"
#include "proto/modbus_serial.h"
#include "proto/modbus_tcp.h"
#include "proto/symax.h"

namespace {

// The records of the open links. A closed link's record is freed, so its handle is checked
// against this list before the record is looked at.
std::mutex OpenLinksLock;
// Guarded by OpenLinksLock; only handles listed here are treated as live.
std::vector<LinkHandle *> OpenLinks;

void RememberLink(LinkHandle *link)
{
    // A failed open gives null, which is not recorded, so open functions pass their result
    // straight in.
    if (!link)
        return;
    std::lock_guard<std::mutex> g(OpenLinksLock);
    OpenLinks.push_back(link);
}

void ForgetLink(LinkHandle *link)
{
    std::lock_guard<std::mutex> g(OpenLinksLock);
    // Removes every copy of the handle; an unlisted one leaves the list unchanged.
    OpenLinks.erase(std::remove(OpenLinks.begin(), OpenLinks.end(), link), OpenLinks.end());
}

constexpr int MAX_REGISTER_COUNT = 128;
constexpr int SYMAX_LAST_REGISTER = 16384;

bool IsSyMaxOrGateway(const LinkHandle *link)
{
    // Any kind value up to 4 counts as SyMax or gateway here.
    return link->kind <= 4;
}

bool IsModbus(const LinkHandle *link)
{
    return link->kind == LK_MODBUS_RTU || link->kind == LK_MODBUS_ASCII ||
           link->kind == LK_MODBUS_TCP;
}

bool CheckCount(LinkHandle *link, int count, const char *text, int most = MAX_REGISTER_COUNT)
{
    if (count < 1 || count > most) {
        SetLinkError(link, "%s", text);
        return false;
    }
    return true;
}

bool CheckSyMaxRange(LinkHandle *link, int first, int count, const char *text)
{
    // Applies to SyMax and gateway links only: registers 1 to 16384, with long keeping first +
    // count - 1 from overflowing. First 16380 with count 10 reaches 16389 and is refused.
    if (IsSyMaxOrGateway(link) && (first < 1 || long(first) + count - 1 > SYMAX_LAST_REGISTER)) {
        SetLinkError(link, "%s", text);
        return false;
    }
    return true;
}

uint16_t RouteFromList(const NumberList &list, uint16_t route[ROUTE_WORDS])
{
    // The count is capped at NUMBER_LIST_MAX, but all NUMBER_LIST_MAX values are copied whatever
    // the count.
    route[0] = std::min<uint16_t>(list.count, NUMBER_LIST_MAX);
    for (int i = 0; i < NUMBER_LIST_MAX; ++i)
        route[1 + i] = list.values[i];
    return route[0];
}

} // namespace

bool IsLinkValid(LinkHandle *link)
{
    if (!link)
        return false;
    std::lock_guard<std::mutex> g(OpenLinksLock);
    // The magic is read only for a listed handle, since && stops at a failed lookup. Both reads
    // happen under the lock, so a record no longer listed is never read here.
    return std::find(OpenLinks.begin(), OpenLinks.end(), link) != OpenLinks.end() &&
           link->magic == LINK_MAGIC;
}

int ReadRegisters(LinkHandle *link, int first, int count, uint16_t *values)
{
    if (!IsLinkValid(link))
        return 0;
    // The range is checked first, so its text wins when both are wrong; counts run from 1 to 128.
    if (!CheckSyMaxRange(link, first, count, "Illegal read register") ||
        !CheckCount(link, count, "Illegal read count"))
        return 0;
    switch (link->kind) {
    case LK_SYMAX: return SyMaxRead(link, first, count, values);
    case LK_GATEWAY: return GatewayRead(link, first, count, values);
    case LK_MODBUS_RTU:
    case LK_MODBUS_ASCII: return ModbusSerialRead(link, 3, first, count, values);
    case LK_MODBUS_TCP: return TcpRead(link, 3, first, count, values);
    }
    // Reached only for a kind outside the four handled.
    SetLinkError(link, "Handle corruption 3");
    return 0;
}

int WriteRegisters(LinkHandle *link, int first, int count, const uint16_t *values)
{
    if (!IsLinkValid(link))
        return 0;
    // Modbus writes stop at 127 registers, the most a one-byte byte count can frame; other kinds
    // allow 128.
    if (!CheckSyMaxRange(link, first, count, "Illegal write register") ||
        !CheckCount(link, count, "Illegal write count",
                    IsModbus(link) ? MODBUS_WRITE_MAX : MAX_REGISTER_COUNT))
        return 0;
    switch (link->kind) {
    case LK_SYMAX: return SyMaxWrite(link, first, count, values);
    case LK_GATEWAY: return GatewayWrite(link, first, count, values);
    case LK_MODBUS_RTU:
    case LK_MODBUS_ASCII: return ModbusSerialWrite(link, first, count, values);
    case LK_MODBUS_TCP: return TcpWrite(link, first, count, values);
    }
    SetLinkError(link, "Handle corruption 3");
    return 0;
}

int ReadGeneralReference(LinkHandle *link, int file, int record, int count, uint16_t *values)
{
    if (!IsLinkValid(link))
        return 0;
    if (!CheckCount(link, count, "Illegal read count"))
        return 0;
    switch (link->kind) {
    case LK_SYMAX: return SyMaxReadGeneralReference(link, file, record, count, values);
    // Gateway links cannot do this request: they return 0 with the error text left as it was.
    case LK_GATEWAY: return 0;
    case LK_MODBUS_RTU:
    case LK_MODBUS_ASCII: return ModbusSerialReadGeneralReference(link, file, record, count, values);
    case LK_MODBUS_TCP: return TcpReadGeneralReference(link, file, record, count, values);
    }
    SetLinkError(link, "Handle corruption 3");
    return 0;
}

int ReadInputRegisters(LinkHandle *link, int, int first, int count, uint16_t *values)
{
    if (!IsLinkValid(link))
        return 0;
    if (!CheckCount(link, count, "Illegal read count"))
        return 0;
    switch (link->kind) {
    case LK_SYMAX: return SyMaxReadInputRegisters(link, first, count, values);
    case LK_GATEWAY: return 0;
    case LK_MODBUS_RTU:
    case LK_MODBUS_ASCII: return ModbusSerialRead(link, 4, first, count, values);
    case LK_MODBUS_TCP: return TcpRead(link, 4, first, count, values);
    }
    SetLinkError(link, "Handle corruption 3");
    return 0;
}

int WriteInputRegisters(LinkHandle *link, int first, int count, const uint16_t *values)
{
    if (!IsLinkValid(link))
        return 0;
    // Modbus caps this at 124 registers, since 2 × count + 7 must fit a byte.
    if (!CheckCount(link, count, "Illegal read count",
                    IsModbus(link) ? MODBUS_WRITE_REFERENCE_MAX : MAX_REGISTER_COUNT))
        return 0;
    switch (link->kind) {
    // SyMax and gateway links return 0 without setting a text.
    case LK_SYMAX:
    case LK_GATEWAY: return 0;
    case LK_MODBUS_RTU:
    case LK_MODBUS_ASCII: return ModbusSerialWriteGeneralReference(link, first, count, values);
    case LK_MODBUS_TCP: return TcpWriteGeneralReference(link, first, count, values);
    }
    SetLinkError(link, "Handle corruption 3");
    return 0;
}

LinkHandle *OpenSyMaxLink(const char *port, int netToNet, const NumberList &route)
{
    uint16_t words[ROUTE_WORDS];
    RouteFromList(route, words);
    LinkHandle *link = OpenSerialLink(port, netToNet, words, 0, FR_SYMAX);
    if (link)
        link->kind = LK_SYMAX;
    RememberLink(link);
    return link;
}

LinkHandle *OpenGatewayLink(const char *port, const NumberList &route)
{
    uint16_t words[ROUTE_WORDS];
    RouteFromList(route, words);
    LinkHandle *link = OpenSerialLink(port, 0, words, 1, FR_GATEWAY);
    if (link) {
        link->sentRoute[0] = NO_ROUTE_SENT;
        link->kind = LK_GATEWAY;
    }
    RememberLink(link);
    return link;
}

namespace {

LinkHandle *OpenModbusSerial(const char *port, int drop, LinkKind kind, LinkFraming framing)
{
    // Modbus serial links carry no route, so the words are zeroed.
    uint16_t words[ROUTE_WORDS] = {};
    LinkHandle *link = OpenSerialLink(port, 0, words, 1, framing);
    if (link) {
        link->kind = kind;
        // Exchange puts this drop in every request and checks every reply against it.
        SlaveAddress(link) = uint16_t(drop);
    }
    RememberLink(link);
    return link;
}

} // namespace

LinkHandle *OpenModbusRtuLink(const char *port, int drop)
{
    return OpenModbusSerial(port, drop, LK_MODBUS_RTU, FR_RTU);
}

LinkHandle *OpenModbusAsciiLink(const char *port, int drop)
{
    return OpenModbusSerial(port, drop, LK_MODBUS_ASCII, FR_ASCII);
}

LinkHandle *OpenModbusTcpLink(const char *host, int tcpPort, int unit)
{
    LinkHandle *link = OpenTcpLink(host, tcpPort, unit);
    RememberLink(link);
    return link;
}

int CloseLink(LinkHandle *link)
{
    if (!IsLinkValid(link))
        return 0;
    // Taken off the list first, so calls checking the handle from now on refuse it before the
    // record is freed.
    ForgetLink(link);
    if (link->kind == LK_MODBUS_TCP)
        CloseTcpLink(link);
    else
        CloseSerialLink(link);
    link->magic = 0;
    delete link;
    return 1;
}

int SetIdleCallback(LinkHandle *link, IdleRoutine routine, uint32_t userWord)
{
    if (!IsLinkValid(link))
        return 0;
    // A null routine restores DefaultIdle and keeps the old user word.
    if (routine) {
        link->idle = routine;
        link->idleUserWord = userWord;
    } else {
        link->idle = DefaultIdle;
    }
    return 1;
}

const char *LinkErrorText(LinkHandle *link)
{
    if (!IsLinkValid(link))
        return "Handle not valid";
    return link->errorText;
}

int SetLinkOptions(LinkHandle *link, int crc, int priority)
{
    if (!IsLinkValid(link))
        return 0;
    if (crc)
        link->txFlags |= TXF_CRC;
    else
        link->txFlags &= uint16_t(~TXF_CRC);
    // Any nonzero priority is stored as 1.
    link->priority = priority ? 1 : 0;
    return 1;
}

int SetSerialParams(LinkHandle *link, long baud, int parity, int stopBits, int replyTimeout,
                    int dataBits)
{
    if (!IsLinkValid(link))
        return 0;
    // TCP links have no serial settings; only the reply timeout changes.
    if (link->kind != LK_MODBUS_TCP) {
        SerialSettings s = link->settings;
        // A zero or negative rate would divide by zero below; it keeps the current rate.
        if (baud > 0)
            s.baud = uint32_t(baud);
        // Parity codes run 0 to 4. Any other value keeps the current parity, as do data bits
        // outside 5 to 8.
        switch (parity) {
        case 0: s.parity = SERIAL_PARITY_NONE; break;
        case 1: s.parity = SERIAL_PARITY_EVEN; break;
        case 2: s.parity = SERIAL_PARITY_ODD; break;
        case 3: s.parity = SERIAL_PARITY_SPACE; break;
        case 4: s.parity = SERIAL_PARITY_MARK; break;
        default: break;
        }
        if (dataBits >= 5 && dataBits <= 8)
            s.dataBits = uint8_t(dataBits);
        // Any value other than 2 gives one stop bit.
        s.stopBits = stopBits == 2 ? 2 : 1;
        {
            // The new settings are stored under the link's lock, then applied outside it.
            std::lock_guard<std::recursive_mutex> g(link->lock);
            link->settings = s;
        }
        ApplyLinkSettings(link);
        // Works out to 4 + 153996 / baud in whole milliseconds: 9600 baud gives 20, and 19200
        // gives 12.
        link->readIntervalMs = uint16_t((4 * s.baud + 153996) / s.baud);
    }
    // Taken as given for every kind, with no range check.
    link->replyTimeout = uint16_t(replyTimeout);
    return 1;
}
