// Reading and setting a tty's line settings with any baud rate (termios2), kept apart because
// the kernel's termios2 header cannot share a file with the C library's termios.
#pragma once
#include "serial_port.h"

namespace sim {

// Raw mode (no echo, no translation) with the given rate and framing.
bool SetRawLine(int fd, const LineSettings &settings);
// Discards what was sent to the master and not yet read by it.
void FlushLine(int fd);
// The settings the master last gave its end of the line.
bool GetLine(int fd, LineSettings &settings);

} // namespace sim
