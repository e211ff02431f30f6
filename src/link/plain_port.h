// The plain serial port: synchronous open, settings, reads and writes with a time limit, close.
// No thread and no framing; the terminal and the firmware loader drive their port with it.
// Every call returns a status code (SIO_*).
#pragma once
#include <cstdint>

enum SioStatus : int {
    SIO_OK = 0,
    SIO_NO_MEMORY = 7,
    SIO_SHORT = 128,          // fewer bytes moved than asked: the time limit ran out
    SIO_INVALID_HANDLE = 132, // also: closing failed
    SIO_NOT_FOUND = 133,
    SIO_END_OF_FILE = 140,    // the device went away
    SIO_ACCESS_DENIED = 142,  // for example a port in use by another program
    SIO_OTHER_ERROR = 147,
};

struct SioPort;

// Opens the port (mode bit 0 reading, bit 1 writing) for this program's sole use, in raw mode
// with its current line settings.
int _openuart(const char *name, int mode, SioPort **port);

// Parity: 0 none, 1 even, 2 odd, 5 space, 6 mark, other codes keep it. Flags bit 0: XON/XOFF;
// bit 1: RTS/CTS handshake (else RTS on, no CTS flow control). Returns 0. A port that refuses
// its settings ends the program with a message, as nothing sensible can follow.
int _setuart(SioPort *port, long baud, int dataBits, int stopBits, int parity, int flags);

// Time limits in units of 10 ms; 0 means 1 ms, -1 no limit. Both return SIO_SHORT when fewer
// than count bytes moved in the time.
int _readuart(SioPort *port, int timeLimit, void *buffer, int count, int *done);
int _writeuart(SioPort *port, int timeLimit, const void *buffer, int count, int *done);

int _closeuart(SioPort *port);

// The port's descriptor, for waiting on it together with other input (poll); -1 for none.
int SioPortDescriptor(const SioPort *port);
