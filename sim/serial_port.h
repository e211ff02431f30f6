// A serial line of the module, simulated on a pseudo-terminal whose slave side is exposed as
// a COMn link in the working directory. Bytes can be paced at the line's baud rate in both
// directions, and the transmit faults of the fault plan apply to every byte sent.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "endpoint.h"
#include "faults.h"
#include "register_map.h"

namespace sim {

// What a protocol's slave side may ask of its line.
class Line {
public:
    virtual ~Line() = default;
    // Queues bytes for sending, after delay microseconds (paced when pacing is on).
    virtual void Send(const uint8_t *bytes, size_t count, Micros delay = 0) = 0;
    // When the last queued byte will have left (now when nothing is queued).
    virtual Micros TransmitDoneAt(Micros now) const = 0;
    // Duration of one character at the line's current settings.
    virtual Micros CharTime() const = 0;
    // Requester identity for the register map (PORT 1).
    virtual const Requester &Who() const = 0;
};

// The slave side of one protocol on a line.
class LineProtocol {
public:
    virtual ~LineProtocol() = default;
    virtual void OnByte(uint8_t c, Micros at) = 0;
    virtual void OnTimer(Micros) {}
    virtual Micros Deadline() const { return NEVER; }
};

struct LineSettings {
    unsigned baud = 9600;
    int dataBits = 8;
    bool parity = false;
    bool evenParity = true;
    int stopBits = 1;
};

class SerialPort : public Endpoint, public Line {
public:
    SerialPort(RegisterMap &map, FaultPlan &faults, bool pace, unsigned paceBaud);
    ~SerialPort() override;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Makes the pseudo-terminal with the given initial line settings and the link NAME to
    // its slave device. Returns false with a message.
    bool Open(const std::string &name, const LineSettings &initial, std::string &error);
    void SetProtocol(std::unique_ptr<LineProtocol> protocol) { protocol_ = std::move(protocol); }
    // Removes the link (only if it still points at our device).
    void RemoveLink();
    const std::string &DevicePath() const { return device_; }

    void AddPollFds(std::vector<pollfd> &fds) override;
    void Service(const std::vector<pollfd> &fds, Micros now) override;
    Micros Deadline() const override;

    void Send(const uint8_t *bytes, size_t count, Micros delay) override;
    Micros TransmitDoneAt(Micros now) const override;
    Micros CharTime() const override;
    const Requester &Who() const override { return who_; }

private:
    struct TimedByte {
        uint8_t byte;
        Micros at;
    };
    void ReadInput(Micros now);
    void OnMasterClosed();
    void DrainWatch();
    void DeliverInput(Micros now);
    void FlushOutput(Micros now);

    RegisterMap &map_;
    FaultPlan &faults_;
    bool pace_;
    unsigned paceBaud_;
    int master_ = -1;
    int slave_ = -1;  // held open so the line never hangs up between masters
    int watch_ = -1;  // inotify: tells when a master closes the line
    LineSettings initial_;
    std::string name_, device_;
    size_t pollIndex_ = 0;
    std::unique_ptr<LineProtocol> protocol_;
    std::deque<TimedByte> input_, output_;
    Micros lastInputAt_ = 0, lastOutputAt_ = 0;
    bool outputBlocked_ = false;
    Requester who_;
};

} // namespace sim
