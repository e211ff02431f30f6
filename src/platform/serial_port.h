// Serial devices on Linux: finding a port by the name the user knows, opening it for our sole
// use, and applying line settings. Everything that touches termios lives in serial_port.cpp.
#pragma once
#include <cstdint>
#include <string>

enum SerialParity : uint8_t {
    SERIAL_PARITY_NONE,
    SERIAL_PARITY_EVEN,
    SERIAL_PARITY_ODD,
    SERIAL_PARITY_MARK,
    SERIAL_PARITY_SPACE,
};

enum SerialRtsMode : uint8_t {
    SERIAL_RTS_ON,        // RTS simply raised
    SERIAL_RTS_HANDSHAKE, // RTS/CTS hardware handshake
    SERIAL_RTS_TOGGLE,    // RTS raised only while transmitting
};

struct SerialSettings {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;
    SerialParity parity = SERIAL_PARITY_EVEN;
    bool ctsFlow = true;   // hold output while CTS is low
    bool xonXoff = false;  // XON/XOFF in both directions
    SerialRtsMode rts = SERIAL_RTS_ON;
};

// The device path for a port name: a COMn link (or any entry) in the working directory matched
// case-insensitively, then a /dev entry matched case-insensitively; a name holding a slash is
// taken as a path. Empty when nothing matches.
std::string SerialDevicePath(const char *name);

// Opens the device (access bit 0 reading, bit 1 writing; 3 both), non-blocking, without becoming its controlling terminal. With
// exclusive, a second opener is refused (TIOCEXCL and an advisory lock) and errno is EACCES.
// Returns the descriptor or -1 with errno set.
int SerialOpen(const std::string &path, bool exclusive, int access = 3);

// Reads the line settings of an open device. False with errno when the device refuses.
bool SerialGetSettings(int fd, SerialSettings *settings);

// Applies line settings: raw binary transfer, any baud rate (termios2 for the rates the
// standard table lacks), mark and space parity, DTR on, and the RTS mode. For SERIAL_RTS_TOGGLE
// *softwareRts tells whether the caller must raise and drop RTS around writes itself (the
// driver has no RS-485 mode). False with errno when the device refuses.
bool SerialSetSettings(int fd, const SerialSettings &settings, bool *softwareRts = nullptr);

// Asks USB adapters to hand received bytes over at once instead of holding them up to 16 ms.
void SerialSetLowLatency(int fd);

// Raises or drops RTS.
void SerialSetRts(int fd, bool on);

// Bytes written but not yet sent on the line (0 when unknown).
int SerialOutputPending(int fd);

// Microseconds one character takes on the line with these settings.
uint32_t SerialCharMicros(const SerialSettings &settings);

// Waits until everything written has left the device.
void SerialDrain(int fd);

// The termios control flags (c_cflag) that these settings give, for checking the mapping.
unsigned SerialControlFlags(const SerialSettings &settings);

// The device number of an open port, 0 when unknown.
uint64_t SerialDeviceNumber(int fd);
// True for the device number of a pseudo-terminal, whose number is reused by the next one.
bool SerialIsPseudoTerminal(uint64_t device);
