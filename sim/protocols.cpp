/*
 * Picks the slave-side protocol object for a serial line and the line settings its port opens
 * with. MakeProtocol gives each slave the same line, register map and fault plan; only the loader
 * also takes the card type and firmware revision from the options.
 */
#include "protocols.h"

#include "gateway.h"
#include "loader.h"
#include "modbus_serial.h"
#include "symax.h"

namespace sim {

LineSettings InitialLineSettings(SerialProtocol protocol)
{
    LineSettings s;
    // Only the loader starts at 19200 baud; every other protocol keeps the LineSettings defaults.
    if (protocol == PROTO_LOADER)
        s.baud = 19200;
    return s;
}

std::unique_ptr<LineProtocol> MakeProtocol(SerialProtocol protocol, SerialPort &line,
                                           RegisterMap &map, Options &options)
{
    switch (protocol) {
    case PROTO_RTU:
        return std::make_unique<RtuSlave>(line, map, options.faults);
    case PROTO_ASCII:
        return std::make_unique<AsciiSlave>(line, map, options.faults);
    case PROTO_SYMAX:
        return std::make_unique<SyMaxSlave>(line, map, options.faults);
    case PROTO_GATEWAY:
        return std::make_unique<GatewaySlave>(line, map, options.faults);
    case PROTO_LOADER:
        return std::make_unique<LoaderSlave>(line, map, options.faults, options.cardType,
                                             options.firmwareRevision);
    }
    // Reached only for a value outside the listed cases, which leaves the caller with a null
    // protocol.
    return nullptr;
}

} // namespace sim
