// A small Modbus TCP device on a loopback port for the tools' screen tests: holding and input
// registers, general references, and a switch that makes it stop answering. It serves one
// connection on its own thread; the test opens a Modbus TCP link to `port`.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "support/peers.h"

class FakeModule {
public:
    FakeModule()
        : holding_(65537), input_(65537),
          server_([this](int client, int) { Serve(client); }, 1)
    {
        port = server_.port;
    }
    ~FakeModule() { stop_ = true; }

    int port = 0;

    void SetHolding(int reg, uint16_t v) { Lock l(m_); holding_[size_t(reg)] = v; }
    uint16_t Holding(int reg) { Lock l(m_); return holding_[size_t(reg)]; }
    void SetInput(int reg, uint16_t v) { Lock l(m_); input_[size_t(reg)] = v; }
    uint16_t Input(int reg) { Lock l(m_); return input_[size_t(reg)]; }
    void SetFile(int file, int record, std::vector<uint16_t> words)
    {
        Lock l(m_);
        files_[{file, record}] = std::move(words);
    }
    // Register 8174 reads back this value after any write to it (the module's answer to a
    // command); -1 keeps what was written.
    void SetCommandAnswer(int value) { Lock l(m_); commandAnswer_ = value; }
    // Holding register writes answered with exception 2.
    void RefuseWrites(bool refuse) { refuseWrites_ = refuse; }
    // Requests no longer answered (the device went quiet), at once or after n answers.
    void Mute(bool mute) { mute_ = mute; }
    void MuteAfter(int n) { muteAfter_ = n; }
    // The register's value once it is `expected` or a second has passed: a write whose wait
    // was cut short by a key still reaches the device a moment later.
    uint16_t HoldingSoon(int reg, uint16_t expected) { return Soon(holding_, reg, expected); }
    uint16_t InputSoon(int reg, uint16_t expected) { return Soon(input_, reg, expected); }
    int Requests() const { return requests_; }

private:
    using Lock = std::lock_guard<std::mutex>;

    void Serve(int client)
    {
        while (!stop_) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            Bytes head = RecvBytes(client, 7);
            if (head.size() < 7)
                return;
            size_t length = size_t(head[4] << 8 | head[5]);
            Bytes pdu = RecvBytes(client, length - 1);
            if (pdu.size() + 1 != length)
                return;
            if (++requests_ > muteAfter_ || mute_)
                continue;
            Bytes reply = Answer(pdu);
            Bytes frame = {head[0], head[1], 0, 0, uint8_t((reply.size() + 1) >> 8),
                           uint8_t(reply.size() + 1), head[6]};
            frame.insert(frame.end(), reply.begin(), reply.end());
            SendBytes(client, frame);
        }
    }

    uint16_t Soon(const std::vector<uint16_t> &regs, int reg, uint16_t expected)
    {
        for (int i = 0; i < 100; i++) {
            {
                Lock l(m_);
                if (regs[size_t(reg)] == expected)
                    return expected;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Lock l(m_);
        return regs[size_t(reg)];
    }

    static uint16_t Word(const Bytes &b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
    static void Put(Bytes &b, uint16_t w)
    {
        b.push_back(uint8_t(w >> 8));
        b.push_back(uint8_t(w));
    }
    static Bytes Exception(uint8_t function, uint8_t code) { return {uint8_t(function | 0x80), code}; }

    Bytes Answer(const Bytes &pdu)
    {
        Lock l(m_);
        uint8_t function = pdu[0];
        if (function == 3 || function == 4) {
            size_t first = size_t(Word(pdu, 1)) + 1, count = Word(pdu, 3);
            if (first + count - 1 > 65536)
                return Exception(function, 2);
            auto &regs = function == 3 ? holding_ : input_;
            Bytes r = {function, uint8_t(2 * count)};
            for (size_t i = 0; i < count; i++)
                Put(r, regs[first + i]);
            return r;
        }
        if (function == 16) {
            if (refuseWrites_)
                return Exception(function, 2);
            size_t first = size_t(Word(pdu, 1)) + 1, count = Word(pdu, 3);
            for (size_t i = 0; i < count; i++)
                holding_[first + i] = Word(pdu, 6 + 2 * i);
            if (first == 8174 && commandAnswer_ >= 0)
                holding_[8174] = uint16_t(commandAnswer_);
            return Bytes(pdu.begin(), pdu.begin() + 5);
        }
        if (function == 20) {
            int file = Word(pdu, 3), record = Word(pdu, 5), count = Word(pdu, 7);
            auto found = files_.find({file, record});
            if (found == files_.end())
                return Exception(function, 2);
            Bytes r = {function, uint8_t(2 * count + 2), uint8_t(2 * count + 1), 6};
            for (int i = 0; i < count; i++)
                Put(r, i < int(found->second.size()) ? found->second[size_t(i)] : 0);
            return r;
        }
        if (function == 21) {
            size_t first = size_t(Word(pdu, 5)) + 1, count = Word(pdu, 7);
            for (size_t i = 0; i < count; i++)
                input_[first + i] = Word(pdu, 9 + 2 * i);
            return pdu;
        }
        return Exception(function, 1);
    }

    std::mutex m_;
    std::vector<uint16_t> holding_;
    std::vector<uint16_t> input_;
    std::map<std::pair<int, int>, std::vector<uint16_t>> files_;
    int commandAnswer_ = -1;
    std::atomic<bool> refuseWrites_{false};
    std::atomic<bool> mute_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> muteAfter_{1 << 30};
    ScriptedTcpServer server_; // last: its thread starts once everything above is ready
};
