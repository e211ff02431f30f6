// The slave side that each serial protocol puts on a line.
#pragma once
#include <memory>

#include "options.h"
#include "serial_port.h"

namespace sim {

// The line settings a port starts with, before a master sets its own.
LineSettings InitialLineSettings(SerialProtocol protocol);

std::unique_ptr<LineProtocol> MakeProtocol(SerialProtocol protocol, SerialPort &line,
                                           RegisterMap &map, Options &options);

} // namespace sim
