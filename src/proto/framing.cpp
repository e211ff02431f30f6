/*
 * Passes each received byte and each transmit request to the handler of the link's framing: SyMax,
 * gateway, RTU or ASCII. An unknown framing drops bytes and transmits nothing; only RTU reacts to
 * a line pause.
 */
#include "proto/framing.h"

#include "link/link_handle.h"
#include "proto/gateway.h"
#include "proto/modbus_serial.h"
#include "proto/symax.h"

void FramingRx(LinkHandle *link, uint8_t c)
{
    switch (link->framing) {
    case FR_SYMAX: SyMaxRx(link, c); break;
    case FR_GATEWAY: GatewayRx(link, c); break;
    case FR_RTU: RtuRx(link, c); break;
    case FR_ASCII: AsciiRx(link, c); break;
    default: break;
    }
}

int FramingTx(LinkHandle *link)
{
    switch (link->framing) {
    case FR_SYMAX: return SyMaxTx(link);
    case FR_GATEWAY: return GatewayTx(link);
    case FR_RTU: return RtuTx(link);
    case FR_ASCII: return AsciiTx(link);
    default: return TX_NOTHING;
    }
}

void FramingLinePause(LinkHandle *link)
{
    if (link->framing == FR_RTU)
        RtuEndOfFrame(link);
}
