// The module's Sy/Max point-to-point slave: DLE-framed messages with a route, BCC or CRC
// (PORT 1's Error Check setting), acknowledgement with the frame's DC1/DC2 header, NAK on a
// bad frame, DLE ENQ answered with the last acknowledgement, and its own replies sent again
// on NAK and polled for with DLE ENQ until acknowledged.
#pragma once
#include <deque>
#include <vector>

#include "faults.h"
#include "register_map.h"
#include "serial_port.h"

namespace sim {

// Serves one message (the data part of a frame); returns the reply data, empty for none.
std::vector<uint8_t> ServeSyMaxMessage(RegisterMap &map, const Requester &who,
                                       const std::vector<uint8_t> &data);

// The bytes of a frame on the wire: DLE SOH, header, route, DLE STX, data (DLE doubled),
// DLE ETX and the check.
std::vector<uint8_t> BuildSyMaxFrame(uint8_t header, const std::vector<uint8_t> &route,
                                     const std::vector<uint8_t> &data, bool crc);

class SyMaxSlave : public LineProtocol {
public:
    SyMaxSlave(Line &line, RegisterMap &map, FaultPlan &faults) : line_(line), map_(map), faults_(faults) {}
    void OnByte(uint8_t c, Micros at) override;
    void OnTimer(Micros now) override;
    Micros Deadline() const override;

private:
    enum RxState { RX_IDLE, RX_HEADER, RX_ROUTE, RX_DATA, RX_CHECK_HIGH, RX_CHECK_LOW };
    struct Outgoing {
        std::vector<uint8_t> route, data;
        Micros delay = 0;
        bool corrupt = false;
    };

    void StartFrame();
    void FrameByte(uint8_t c);
    void FrameControl(uint8_t c);
    void CheckByte(uint8_t c);
    void AddToCheck(uint8_t c);
    void Reject();
    void FrameGood();
    void SendAcknowledgement();

    void StartNextReply();
    void TransmitCurrent(Micros delay, bool corrupt);
    void OnAcknowledgement(uint8_t header);
    void OnNak(bool countRetry);
    void FinishCurrent(bool acknowledged);
    Micros AckWait() const;

    Line &line_;
    RegisterMap &map_;
    FaultPlan &faults_;

    // Receiver.
    RxState rx_ = RX_IDLE;
    bool dle_ = false;
    bool checkByteNext_ = false;
    bool crc_ = false;
    uint16_t check_ = 0;
    uint8_t header_ = 0;
    uint8_t lastAck_ = 0x15; // NAK until a frame has been received
    std::vector<uint8_t> route_, data_;

    // Transmitter: one reply on the line at a time, the rest wait their turn.
    std::deque<Outgoing> queue_;
    bool sending_ = false;
    Outgoing current_;
    uint8_t nextHeader_ = 0x11;
    int retriesLeft_ = 0;
    int pollsLeft_ = 0;
    Micros ackDeadline_ = NEVER;
};

} // namespace sim
