// The program's register access against varnsim on every kind of link. The simulator is a
// second implementation of the module's side, written apart from src/, so a misreading of the
// protocol on either side shows up here as a disagreement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "proto/register_access.h"
#include "support/peers.h"

namespace {

// What each kind of link carries besides holding registers.
enum Carries : unsigned {
    INPUT_REGISTERS = 1,   // function 4
    GENERAL_REFERENCE = 2, // function 20
    WRITE_REFERENCE = 4,   // function 21
};

struct LinkCase {
    const char *name;
    std::vector<std::string> simExtra; // options beyond the common ones
    LinkHandle *(*open)(int tcpPort);
    int crc;      // SetLinkOptions
    int priority; // SetLinkOptions
    unsigned carries;
    uint16_t entry; // register 8176: 0x8001 when the request came in on serial port 1
    // The program's texts for the simulator's refusals:
    const char *writeRefused;     // writing the read-only signature register
    bool writeRefusalTimesOut;    // that refusal is known by the missing answer alone
    const char *fileRefused;      // reading a general reference file the module lacks
    const char *countRefused;     // reading 126 input registers (a Modbus read takes 125)
};

NumberList Route(std::initializer_list<uint16_t> drops)
{
    NumberList list;
    for (uint16_t d : drops)
        list.values[list.count++] = d;
    return list;
}

LinkHandle *OpenTcp(int port) { return OpenModbusTcpLink("127.0.0.1", port, 255); }
LinkHandle *OpenRtu(int) { return OpenModbusRtuLink("COM1", 1); }
LinkHandle *OpenAscii(int) { return OpenModbusAsciiLink("com2", 1); }
LinkHandle *OpenSyMax(int) { return OpenSyMaxLink("COM3", 0, Route({5})); }
LinkHandle *OpenGateway(int) { return OpenGatewayLink("COM4", Route({3, 12})); }

const char *const SERIAL_ADDRESS = "Modbus error reply 2 ILLEGAL DATA ADDRESS";
const char *const SERIAL_VALUE = "Modbus error reply 3 ILLEGAL DATA VALUE";
constexpr unsigned MODBUS = INPUT_REGISTERS | GENERAL_REFERENCE | WRITE_REFERENCE;
constexpr unsigned CARRIED = INPUT_REGISTERS | GENERAL_REFERENCE;

const LinkCase CASES[] = {
    {"tcp", {}, OpenTcp, 0, 0, MODBUS, 0, "ILLEGAL DATA ADDRESS", false, "ILLEGAL DATA ADDRESS",
     "ILLEGAL DATA VALUE"},
    {"rtu", {}, OpenRtu, 0, 0, MODBUS, 0x8001, SERIAL_ADDRESS, false, SERIAL_ADDRESS,
     SERIAL_VALUE},
    {"ascii", {}, OpenAscii, 0, 0, MODBUS, 0x8001, SERIAL_ADDRESS, false, SERIAL_ADDRESS,
     SERIAL_VALUE},
    {"symax", {}, OpenSyMax, 0, 0, CARRIED, 0x8001, "(3) Illegal Address", false, SERIAL_ADDRESS,
     SERIAL_VALUE},
    {"symax_crc", {"--crc"}, OpenSyMax, 1, 0, CARRIED, 0x8001, "(3) Illegal Address", false,
     SERIAL_ADDRESS, SERIAL_VALUE},
    {"symax_priority", {}, OpenSyMax, 0, 1, CARRIED, 0x8001, "(3) Illegal Address", false,
     SERIAL_ADDRESS, SERIAL_VALUE},
    // The gateway answers a refused write with a message line and no empty line: the program
    // waits for the empty line until its timeout.
    {"gateway", {}, OpenGateway, 0, 0, 0, 0x8001, "No valid reply to W command", true, nullptr,
     nullptr},
};

// A reply timeout that only guards against a hang: every awaited answer comes long before.
constexpr int HANG_GUARD_TICKS = 1000;
// For a request whose expected outcome is the timeout itself.
constexpr int EXPECTED_TIMEOUT_TICKS = 30;

// Characters stored one per word in the low byte, or two per word high byte first.
std::string LowBytes(const uint16_t *w, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char(w[i] & 0xFF);
    return s;
}

std::string WordPairs(const uint16_t *w, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += char(w[i] >> 8);
        s += char(w[i] & 0xFF);
    }
    return s;
}

class VarnsimLinkTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        char tmpl[] = "/tmp/varnsim-link-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The COMn links the simulator makes are found by name in the working directory.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        std::vector<std::string> args{VARN_BINARY_DIR "/varnsim", "--tcp", "0",
                                      "--serial", "COM1=rtu", "--serial", "COM2=ascii",
                                      "--serial", "COM3=symax", "--serial", "COM4=gateway"};
        for (const std::string &o : GetParam().simExtra)
            args.push_back(o);
        sim_ = std::make_unique<ChildProcess>(args);
        std::string ready = sim_->ReadLine(10000);
        ASSERT_EQ(ready.rfind("ready tcp=", 0), 0u) << "varnsim said: " << ready;
        int tcpPort = std::atoi(ready.c_str() + 10);
        link = GetParam().open(tcpPort);
        ASSERT_NE(link, nullptr);
        SetSerialParams(link, 9600, 1, 1, HANG_GUARD_TICKS, 8);
        SetLinkOptions(link, GetParam().crc, GetParam().priority);
    }
    void TearDown() override
    {
        CloseLink(link);
        ResetFreePool();
        sim_.reset();
        if (home_[0]) {
            EXPECT_EQ(chdir(home_), 0);
        }
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    bool Carries(unsigned what) const { return GetParam().carries & what; }

    LinkHandle *link = nullptr;

private:
    char home_[4096] = {};
    std::string dir_;
    std::unique_ptr<ChildProcess> sim_;
};

TEST_P(VarnsimLinkTest, ReadsTheIdentityBlock)
{
    uint16_t id[13] = {};
    ASSERT_NE(ReadRegisters(link, 8176, 13, id), 0) << LinkErrorText(link);
    EXPECT_EQ(id[0], GetParam().entry) << "how the request came in";
    EXPECT_EQ(WordPairs(id + 1, 10), "VARN 2.10           ");
    EXPECT_EQ(id[11], 0x0210) << "firmware revision";
    EXPECT_EQ(id[12], 0x9990) << "signature";
}

TEST_P(VarnsimLinkTest, WritesAndReadsBack)
{
    // 0x1010 is doubled DLEs on a Sy/Max line; 65535 the largest gateway value.
    const uint16_t written[4] = {0x1010, 0xFFFF, 1, 0x8000};
    ASSERT_NE(WriteRegisters(link, 100, 4, written), 0) << LinkErrorText(link);
    uint16_t back[6] = {};
    ASSERT_NE(ReadRegisters(link, 99, 6, back), 0) << LinkErrorText(link);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 6),
              (std::vector<uint16_t>{0, 0x1010, 0xFFFF, 1, 0x8000, 0}));
    // The largest block in both directions, twice, so that the frame toggle and the
    // transaction numbers of two more exchanges are seen to work.
    uint16_t many[123];
    for (int i = 0; i < 123; ++i)
        many[i] = uint16_t(i * 517 + 3);
    for (int round = 0; round < 2; ++round) {
        many[0] = uint16_t(round);
        ASSERT_NE(WriteRegisters(link, 5000, 123, many), 0) << LinkErrorText(link);
        uint16_t got[123] = {};
        ASSERT_NE(ReadRegisters(link, 5000, 123, got), 0) << LinkErrorText(link);
        EXPECT_EQ(std::vector<uint16_t>(got, got + 123), std::vector<uint16_t>(many, many + 123));
    }
}

TEST_P(VarnsimLinkTest, ReadsInputRegistersAndGeneralReferences)
{
    uint16_t v[20] = {};
    if (Carries(INPUT_REGISTERS)) {
        ASSERT_NE(ReadInputRegisters(link, 0, 8187, 2, v), 0) << LinkErrorText(link);
        EXPECT_EQ(v[0], 0x0210);
        EXPECT_EQ(v[1], 0x9990);
    } else {
        EXPECT_EQ(ReadInputRegisters(link, 0, 8187, 2, v), 0);
    }
    if (Carries(GENERAL_REFERENCE)) {
        ASSERT_NE(ReadGeneralReference(link, 128, 512, 20, v), 0) << LinkErrorText(link);
        EXPECT_EQ(LowBytes(v, 20), "BOOT 1.05 2024-03-11");
        uint16_t chain = 0;
        ASSERT_NE(ReadGeneralReference(link, 60100, 0, 1, &chain), 0) << LinkErrorText(link);
        EXPECT_EQ(chain, 13) << "devices on the JTAG chain";
    } else {
        EXPECT_EQ(ReadGeneralReference(link, 128, 512, 20, v), 0);
    }
    const uint16_t written[2] = {0xBEEF, 0x0102};
    if (Carries(WRITE_REFERENCE)) {
        ASSERT_NE(WriteInputRegisters(link, 300, 2, written), 0) << LinkErrorText(link);
        uint16_t back[2] = {};
        ASSERT_NE(ReadRegisters(link, 300, 2, back), 0) << LinkErrorText(link);
        EXPECT_EQ(back[0], 0xBEEF);
        EXPECT_EQ(back[1], 0x0102);
    } else {
        EXPECT_EQ(WriteInputRegisters(link, 300, 2, written), 0);
    }
}

TEST_P(VarnsimLinkTest, RefusalsBecomeTheProgramsErrorTextsAndTheLinkStaysInStep)
{
    const LinkCase &c = GetParam();
    const uint16_t one = 1;
    if (c.writeRefusalTimesOut)
        SetSerialParams(link, 9600, 1, 1, EXPECTED_TIMEOUT_TICKS, 8);
    EXPECT_EQ(WriteRegisters(link, 8188, 1, &one), 0);
    EXPECT_STREQ(LinkErrorText(link), c.writeRefused);
    SetSerialParams(link, 9600, 1, 1, HANG_GUARD_TICKS, 8);

    uint16_t v[126] = {};
    if (c.fileRefused) {
        // Over Sy/Max this is the carried Modbus exception: six bytes, 0x92 0xBA 0 0 0x94 2.
        EXPECT_EQ(ReadGeneralReference(link, 5, 0, 1, v), 0);
        EXPECT_STREQ(LinkErrorText(link), c.fileRefused);
    }
    if (c.countRefused) {
        EXPECT_EQ(ReadInputRegisters(link, 0, 1, 126, v), 0);
        EXPECT_STREQ(LinkErrorText(link), c.countRefused);
    }
    // Nothing of the refusals is left on the line to be taken for the next reply.
    ASSERT_NE(ReadRegisters(link, 8188, 1, v), 0) << LinkErrorText(link);
    EXPECT_EQ(v[0], 0x9990);
    uint16_t signature = 0;
    ASSERT_NE(ReadRegisters(link, 8188, 1, &signature), 0) << LinkErrorText(link);
    EXPECT_EQ(signature, 0x9990) << "the signature was not overwritten";
}

INSTANTIATE_TEST_SUITE_P(AllLinkKinds, VarnsimLinkTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<LinkCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
