// The record of one open link, serial or TCP, and the message buffers and queues that carry its
// traffic. Callers outside the link and protocol modules treat LinkHandle as opaque.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>

#include "platform/serial_port.h"

constexpr uint32_t LINK_MAGIC = 0x10BABEEE;

enum LinkKind : int32_t {
    LK_SYMAX = 1,
    LK_GATEWAY = 2,
    LK_MODBUS_RTU = 5,
    LK_MODBUS_ASCII = 6,
    LK_MODBUS_TCP = 8,
};

enum LinkFraming : uint8_t {
    FR_SYMAX = 1,
    FR_GATEWAY = 2,
    FR_RTU = 5,
    FR_ASCII = 6,
};

constexpr int MSG_HEADER_SIZE = 18;
constexpr int MSG_DATA_SIZE = 264;
constexpr int MSG_DATA_USED = 263; // the most bytes a message may carry
constexpr int ROUTE_WORDS = 9;     // count and eight drops
constexpr int ERROR_TEXT_SIZE = 84;
constexpr int TX_BUFFER_SIZE = 258;
constexpr int PACKET_CHUNK = 258;
constexpr int SYMAX_CHUNK = 8;
constexpr uint16_t DEFAULT_REPLY_TIMEOUT = 500;
constexpr uint16_t NO_ROUTE_SENT = 0xFFFF;

// A result of TxProducer at or above this means there is nothing to send now.
constexpr int TX_NOTHING = 256;

// Transmit flag bits shared by the engine and the framings.
constexpr uint16_t TXF_CRC = 0x40;            // Sy/Max: CRC check instead of BCC
constexpr uint16_t TXF_WRITE_BUSY = 0x100;    // a write is in progress

struct MsgBuf {
    MsgBuf *next;
    uint16_t length;
    uint8_t header[MSG_HEADER_SIZE];
    uint8_t data[MSG_DATA_SIZE];
};

struct MsgQueue {
    MsgBuf *head = nullptr;
    MsgBuf *tail = nullptr;
};

struct LinkHandle;
using RxHandler = void (*)(LinkHandle *link, uint8_t c);
using TxProducer = int (*)(LinkHandle *link);
using IdleRoutine = int (*)(uint32_t userWord);

struct LinkHandle {
    std::atomic<uint32_t> magic{0};
    int32_t kind = 0;

    // The reader thread, its wake-up descriptor (stop and transmit kicks) and the device.
    std::thread thread;
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> stopRequested{false};
    int wakeFd = -1;
    int port = -1;
    std::string portPath;
    uint64_t portDevice = 0; // the device number opened, to know it again after it went away
    SerialSettings settings;
    bool softwareRts = false;
    std::atomic<bool> portLost{false};
    uint64_t writeDoneAtUs = 0; // when the bytes handed to the device will have left it

    uint16_t route[ROUTE_WORDS] = {};
    uint16_t sentRoute[ROUTE_WORDS] = {};

    // Receive side, touched by the reader thread only (the queues excepted).
    std::atomic<uint16_t> readIntervalMs{20};
    RxHandler rxHandler = nullptr;
    uint16_t readSize = 0;
    uint8_t framing = 0;
    uint8_t rxState = 0;
    uint8_t rxFlags = 0;
    MsgQueue replyQueue;
    MsgBuf *rxBuf = nullptr;
    uint16_t rxCursor = 0;
    uint16_t rxRoom = 0;
    uint16_t rxCheck = 0;
    uint8_t ackChar = 0x15;
    uint8_t rxHeader = 0x15;

    // Transmit side, under the lock.
    uint8_t txBuffer[TX_BUFFER_SIZE] = {};
    uint16_t txFill = 0;
    uint16_t txWritten = 0; // bytes of the fill already handed to the device
    TxProducer txProducer = nullptr;
    uint16_t chunkSize = 0;
    uint8_t txState = 0;
    std::atomic<uint16_t> txFlags{0};
    MsgQueue sendQueue;
    MsgBuf *txMsg = nullptr;
    uint16_t txCursor = 0;
    uint16_t txRemaining = 0;
    uint16_t txCheck = 0;
    uint8_t nextHeader = 0x11;
    uint8_t pollsLeft = 0;
    uint8_t retriesLeft = 0;
    uint8_t fillCount = 0;

    std::atomic<uint16_t> awaitingReply{0};
    std::atomic<bool> replyWaitEnded{false}; // the receive side gave up on the current request
    uint16_t transaction = 0;
    uint8_t netToNet = 0;
    uint16_t replyTimeout = DEFAULT_REPLY_TIMEOUT;
    IdleRoutine idle = nullptr;
    uint32_t idleUserWord = 0;
    std::atomic<uint8_t> priority{0};
    std::atomic<uint8_t> expectedTransaction{0};

    // Modbus TCP.
    int socket = -1;
    bool socketInStep = false; // the last reply was read whole: nothing of it is left over
    sockaddr_in peer{};

    char errorText[ERROR_TEXT_SIZE] = {};

    std::recursive_mutex lock;
    std::condition_variable_any replyArrived;
};

// The slave address (unit identifier) of a Modbus link lives in the first route word.
inline uint16_t &SlaveAddress(LinkHandle *link) { return link->route[0]; }
