// Test helpers: the built simulator as a child process in a scratch directory, and plain
// TCP and pseudo-terminal clients that talk raw bytes to it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

class SimProcess {
public:
    // Starts VARN_BINARY_DIR/varnsim with the arguments in a fresh directory and waits for its
    // "ready" line (at most 5 s). started() tells whether that happened. With a directory,
    // runs there instead and leaves the directory in place.
    explicit SimProcess(const std::vector<std::string> &args, const std::string &dir = "");
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return started_; }
    int tcpPort() const { return tcpPort_; }
    int pid() const { return pid_; }
    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &readyLine() const { return readyLine_; }

    // Sends SIGTERM and waits (at most 5 s); returns the exit status, -1 on a timeout.
    int stop();
    // Standard error, complete once stop() has returned.
    std::string errorOutput() const;

private:
    std::string dir_;
    bool ownsDir_ = true;
    std::string errPath_;
    int pid_ = -1;
    bool started_ = false;
    int tcpPort_ = -1;
    std::string readyLine_;
    int status_ = -1;
};

// Runs the simulator to completion with the arguments (for option errors); returns the exit
// status and fills the output streams.
int RunSim(const std::vector<std::string> &args, std::string &out, std::string &err,
           const std::string &dir = "");

class TcpClient {
public:
    explicit TcpClient(int port);
    ~TcpClient();
    bool connected() const { return fd_ >= 0; }
    bool send(const Bytes &bytes);
    // Reads one Modbus TCP frame (header and announced rest) within timeoutMs; empty on
    // timeout or a closed connection.
    Bytes readFrame(int timeoutMs = 2000);
    // True when the server closed the connection within timeoutMs.
    bool closedByPeer(int timeoutMs = 2000);

private:
    int fd_ = -1;
};

class SerialClient {
public:
    // Opens the COMn link in raw mode at the given rate, 8 data bits, the given parity.
    SerialClient(const std::string &path, unsigned baud = 9600, char parity = 'N');
    ~SerialClient();
    bool opened() const { return fd_ >= 0; }
    bool send(const Bytes &bytes);
    bool send(const std::string &text) { return send(Bytes(text.begin(), text.end())); }
    // Reads until count bytes came or timeoutMs passed.
    Bytes read(size_t count, int timeoutMs = 2000);
    // Reads until the line is quiet for quietMs (or maxMs in all).
    Bytes readUntilQuiet(int quietMs = 100, int maxMs = 3000);
    // Reads up to and including the terminator byte.
    Bytes readUntil(uint8_t terminator, int timeoutMs = 2000);

private:
    int fd_ = -1;
};

// Reads registers over TCP until done(values) holds or 10 s have passed, and returns the last
// values read: what a serial request has done shows only once the simulator has taken it in,
// which on a loaded machine may be a while after it was sent.
std::vector<uint16_t> ReadOverTcpUntil(int tcpPort, uint16_t first, uint16_t count,
                                       const std::function<bool(const std::vector<uint16_t> &)> &done);

// PORT 1's count of characters received (all serial links count there).
constexpr uint16_t CHARS_RECEIVED_REGISTER = 2081 + 16;

// Modbus helpers written for the tests from the protocol's definition.
uint16_t Crc16(const Bytes &bytes);
Bytes WithCrc(Bytes frame);
Bytes MbapRequest(uint16_t transaction, uint8_t unit, const Bytes &pdu);
Bytes ReadHoldingPdu(uint16_t firstRegister, uint16_t count);
Bytes WriteMultiplePdu(uint16_t firstRegister, const std::vector<uint16_t> &values);
// Values of a function 3 or 4 reply frame (TCP); empty when it is not one.
std::vector<uint16_t> ReplyValues(const Bytes &tcpFrame);

} // namespace simtest
