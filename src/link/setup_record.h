// The link configuration record: the link, the register viewer's and the terminal's settings.
// Kept in memory as one program-lifetime instance and stored byte for byte in the setup file.
#pragma once
#include <cstdint>

#include "ui/number_list.h"

constexpr int SETUP_RECORD_SIZE = 150;
constexpr int SETUP_TEXT_SIZE = 42;

enum LinkTypeCode : uint16_t {
    LT_NONE = 0,
    LT_SYMAX_COM = 1,
    LT_NET_TO_NET_COM = 2,
    LT_GATEWAY_COM = 3,
    LT_MODBUS_RTU = 4,
    LT_MODBUS_ASCII = 5,
    LT_MODBUS_TCP = 6,
};

// Field order and meaning follow the stored layout; each field is one little-endian word
// unless noted. The byte offset of each field is given for reference.
struct SetupRecord {
    uint16_t LinkType;             //   0
    uint16_t port;                 //   2 index into ComPortList
    uint16_t reserved4;            //   4
    uint16_t baudRate;             //   6 index into the baud rate list
    uint16_t dataBits;             //   8 0 = 7, 1 = 8
    uint16_t stopBits;             //  10 0 = 1, 1 = 2
    uint16_t parity;               //  12 0 NONE, 1 EVEN, 2 ODD
    uint16_t errorCheck;           //  14 0 BCC, 1 CRC
    NumberList route;              //  16 count and eight drops (18 bytes)
    uint16_t reserved34;           //  34
    uint16_t reserved36;           //  36
    uint16_t termPort;             //  38
    uint16_t termBaudRate;         //  40
    uint16_t termDataBits;         //  42
    uint16_t termStopBits;         //  44
    uint16_t termParity;           //  46
    char reservedText[SETUP_TEXT_SIZE]; //  48
    uint16_t viewerPriority;       //  90 0 Non-Priority, 1 Priority
    uint16_t viewerStatusRegs;     //  92 0 YES, 1 NO
    uint16_t viewerScreenSize;     //  94 1 to 20
    uint16_t viewerStartRegister;  //  96
    uint16_t viewerIdentify;       //  98 0 YES, 1 NO
    uint16_t TrapErrors;           // 100 0 YES, 1 NO
    uint16_t timeout;              // 102 ticks of 10 ms
    uint16_t tcpPort;              // 104
    char host[SETUP_TEXT_SIZE];    // 106 zero-terminated
    uint16_t viewerRegisterSet;    // 148 0 4x, 1 3x
};

// The choices of the coded line settings (link and terminal alike), as the forms show them.
extern const char *const BAUD_WORDS[];      // "50" ... "19200", ending with nullptr
extern const char *const DATA_BITS_WORDS[]; // "7", "8"
extern const char *const STOP_BITS_WORDS[]; // "1", "2"
extern const char *const PARITY_WORDS[];    // "NONE", "EVEN", "ODD"

// The rate of a baud rate index; 134.5 baud is run at 134. An index beyond the list (a damaged
// setup file) gives the default, 9600.
long BaudRateOf(uint16_t index);

// The program's one setup record.
extern SetupRecord Setup;

// The record with every field at its default.
SetupRecord DefaultSetup();

// The stored form: exactly SETUP_RECORD_SIZE bytes.
void EncodeSetup(const SetupRecord &record, uint8_t out[SETUP_RECORD_SIZE]);
SetupRecord DecodeSetup(const uint8_t in[SETUP_RECORD_SIZE]);

// Whether any byte of the stored forms differs.
bool SetupRecordsDiffer(const SetupRecord &a, const SetupRecord &b);
