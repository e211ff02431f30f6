// The module's Modbus TCP server on the loopback interface. Several masters may be connected
// at once; each is served in the order its requests arrive.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "endpoint.h"
#include "faults.h"
#include "register_map.h"

namespace sim {

class TcpServer : public Endpoint {
public:
    TcpServer(RegisterMap &map, FaultPlan &faults) : map_(map), faults_(faults) {}
    ~TcpServer() override;
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Listens on 127.0.0.1:port (0: a free port). Returns false with a message.
    bool Listen(int port, std::string &error);
    int Port() const { return port_; }

    void AddPollFds(std::vector<pollfd> &fds) override;
    void Service(const std::vector<pollfd> &fds, Micros now) override;
    Micros Deadline() const override;

private:
    struct PendingReply {
        std::vector<uint8_t> bytes;
        Micros at;
    };
    struct Client {
        int fd = -1;
        uint32_t peerIp = 0;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;             // bytes due now, partly sent
        std::deque<PendingReply> delayed;     // replies held back by the delay fault
        bool closing = false;
    };

    void Accept();
    void ReadFrom(Client &client);
    void ServeFrames(Client &client);
    void Answer(Client &client, const uint8_t *frame, size_t length);
    void WriteTo(Client &client, Micros now);
    void Drop(size_t index);
    void UpdateOpenCount();

    RegisterMap &map_;
    FaultPlan &faults_;
    int listener_ = -1;
    int port_ = 0;
    size_t pollIndex_ = 0;
    std::vector<Client> clients_;
};

} // namespace sim
