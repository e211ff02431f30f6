#include "link/open_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ident_registers.h"
#include "link/link_config.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "support/peers.h"
#include "support/temp_dir.h"
#include "ui/fake_console.h"
#include "ui/messages.h"

namespace {

// A Modbus TCP device whose identity registers (8176 to 8188) hold the given words; any other
// read gets exception 2. Serves every request of each connection, one connection after another.
class IdentityDevice {
public:
    IdentityDevice(const std::string &text, uint16_t portWord, uint16_t signature,
                   int connections = 1)
        : server_([this](int client, int) { Serve(client); }, connections)
    {
        FillIdentRegisters(regs_, text, portWord, signature);
    }
    int Port() const { return server_.port; }

private:
    void Serve(int client)
    {
        for (;;) {
            Bytes request = RecvBytes(client, 12, 3000);
            if (request.size() < 12)
                return;
            int first = (request[8] << 8 | request[9]) + 1;
            int count = request[10] << 8 | request[11];
            Bytes reply(request.begin(), request.begin() + 8);
            if (first != IDENT_FIRST_REGISTER || count != IDENT_REGISTER_COUNT) {
                reply[5] = 3;
                reply[7] = 0x83;
                reply.push_back(2);
            } else {
                reply[5] = uint8_t(3 + 2 * count);
                reply.push_back(uint8_t(2 * count));
                for (uint16_t w : regs_) {
                    reply.push_back(uint8_t(w >> 8));
                    reply.push_back(uint8_t(w & 0xFF));
                }
            }
            SendBytes(client, reply);
        }
    }

    uint16_t regs_[IDENT_REGISTER_COUNT] = {};
    ScriptedTcpServer server_; // last: its thread starts once the registers are set
};

const char F9[] = "\x99";
std::string ErrorRowSeen;

int LookAtErrorRow(int, int)
{
    ErrorRowSeen.assign(reinterpret_cast<const char *>(ScreenChars[22]), VISIBLE_COLS);
    return 0;
}

// Opening the link and identifying the module on the fake console, with no serial port listed.
class OpenLinkTest : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        PortListRoots none;
        none.workDir = dir / "none";
        none.sysClassTty = dir / "none";
        ResetSetupFileState();
        SetComPortRoots(none);
        ResetLinkConfig();
        ResetOpenLink();
        CurrentLink = nullptr;
        ErrorRowSeen.clear();
        AddHotKey(K_F9, LookAtErrorRow);
    }
    void TearDown() override
    {
        CloseCurrentLink();
        ResetSetupFileState();
        FakeConsoleTest::TearDown();
    }

    void WriteTcpSetup(int port)
    {
        SetupRecord r = DefaultSetup();
        r.LinkType = LT_MODBUS_TCP;
        std::strcpy(r.host, "127.0.0.1");
        r.tcpPort = uint16_t(port);
        r.timeout = 20; // 200 ms: the silent device need not keep the test long
        uint8_t bytes[SETUP_RECORD_SIZE];
        EncodeSetup(r, bytes);
        dir.Write("VARNSW.STP", std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
    }

    ScratchWorkingDir work;
    const TempDir &dir = work.Dir();
};

// A Modbus TCP setup needs no serial port: without any listed it still opens at start-up.
TEST_F(OpenLinkTest, ATcpSetupOpensWithoutSerialPortsAndShowsTheIdentity)
{
    IdentityDevice device("VARN 2.10", 0x8002, MODULE_SIGNATURE);
    WriteTcpSetup(device.Port());
    ASSERT_EQ(ComPortList[0], nullptr);
    LoadStartupSetup("VARNSW.STP");
    ASSERT_NE(CurrentLink, nullptr) << LinkErrorText(CurrentLink);
    EXPECT_EQ(Row(2, 15, 50), std::string(17, ' ') + "VARN 2.10 Port 2" + std::string(17, ' '));
    EXPECT_EQ(ColourAt(2, 32), ATTR_HIGHLIGHT);
    EXPECT_EQ(TypeAheadCount(), 0);
    // The identity stays on the title screen when the screen goes back to it.
    RestoreBaseScreen();
    EXPECT_EQ(Row(2, 32, 16), "VARN 2.10 Port 2");
    CloseCurrentLink(); // before the device goes
}

// A link opened again by the dialog shows what is on it now, even when the new link takes
// the place in memory of the one just closed; a link kept open is not asked again.
TEST_F(OpenLinkTest, TheDialogIdentifiesALinkItOpensAgain)
{
    IdentityDevice device("VARN 2.10", 0x8002, MODULE_SIGNATURE, 2);
    WriteTcpSetup(device.Port());
    LoadStartupSetup("VARNSW.STP");
    ASSERT_NE(CurrentLink, nullptr);

    struct { const char *what, *keys; bool shown; } cases[] = {
        // Into the form; host, port, timeout, trap errors, then a new index: a new link.
        {"new index", "\r" "\r\r\r\r3\r" "n", true},
        // Into the form; host, port, a new timeout, trap errors, index: the same link.
        {"new timeout", "\r" "\r\r30\r\r\r" "n", false},
    };
    for (const auto &c : cases) {
        PutText("", 2, 15, 50, ' ', ATTR_NORMAL);
        StuffKeys(c.keys);
        ConfigureLink();
        ASSERT_NE(CurrentLink, nullptr) << c.what;
        EXPECT_EQ(Row(2, 32, 16) == "VARN 2.10 Port 2", c.shown) << c.what << ": " << Row(2, 15, 50);
    }
    CloseCurrentLink();
}

TEST_F(OpenLinkTest, AnotherModuleTypeIsRefusedAndTheBoxFamilyAccepted)
{
    struct { const char *text; const char *keys; int result; bool refused; } cases[] = {
        {"SYMAX PLC", "\x99\x9a", 1, true},  // refused; F10 closes the window
        {"SYMAX PLC", "\x99\x1b", 0, true},  // refused; Esc closes it and stops the command
        {"BOXA 1.0", "", 1, false},
    };
    for (const auto &c : cases) {
        IdentityDevice device(c.text, 0, MODULE_SIGNATURE);
        WriteTcpSetup(device.Port());
        StuffKeys(c.keys);
        LoadStartupSetup("VARNSW.STP");
        ASSERT_NE(CurrentLink, nullptr);
        ErrorRowSeen.clear();
        EXPECT_EQ(IdentifyModule("VARN"), c.result) << c.text;
        EXPECT_EQ(ErrorRowSeen.find("Connected module is not an VARN") != std::string::npos,
                  c.refused) << c.text << ": " << ErrorRowSeen;
        CloseCurrentLink();
    }
}

TEST_F(OpenLinkTest, ADeviceWithoutTheSignatureIsAcceptedAndTheIdentityCleared)
{
    IdentityDevice device("PLAIN DEVICE", 0, 0);
    WriteTcpSetup(device.Port());
    LoadStartupSetup("VARNSW.STP");
    ASSERT_NE(CurrentLink, nullptr);
    PutText("VARN 2.10", 2, 30, 0, ' ', ATTR_HIGHLIGHT);
    EXPECT_EQ(IdentifyModule("VARN"), 1);
    EXPECT_EQ(Row(2, 15, 50), std::string(50, ' '));
    EXPECT_TRUE(ErrorRowSeen.empty());
    CloseCurrentLink();
}

TEST_F(OpenLinkTest, AFailedReadStopsANamedCheckAndPassesAnUnnamedOne)
{
    ScriptedTcpServer silent([](int client, int) { RecvBytes(client, 1 << 16, 1500); });
    WriteTcpSetup(silent.port);
    LoadStartupSetup("VARNSW.STP");
    ASSERT_NE(CurrentLink, nullptr);
    EXPECT_EQ(IdentifyModule(""), 1);
    EXPECT_TRUE(ErrorRowSeen.empty());
    StuffKeys("\x99\x1b");
    EXPECT_EQ(IdentifyModule("VARN"), 0);
    EXPECT_NE(ErrorRowSeen.find(LinkErrorText(CurrentLink)), std::string::npos) << ErrorRowSeen;
    CloseCurrentLink();
}

TEST_F(OpenLinkTest, ARefusedConnectionIsUnableToEstablishTheLink)
{
    int port = FreeLoopbackPort();
    WriteTcpSetup(port);
    StuffKeys("\x99\x9a");
    EXPECT_EQ(LoadStartupSetup("VARNSW.STP"), nullptr);
    EXPECT_NE(ErrorRowSeen.find("Unable to establish link."), std::string::npos) << ErrorRowSeen;
}

// A serial link on a COM link to a pseudo-terminal: the record is corrected as the link type
// needs, and the first drop is the slave address on the wire.
TEST_F(OpenLinkTest, ModbusSerialLinksTakeOneDropAndEightDataBitsForRtu)
{
    struct { uint16_t type; uint16_t dataBitsAfter; uint8_t firstByte; } cases[] = {
        {LT_MODBUS_RTU, 1, 7},     // RTU: the address byte itself
        {LT_MODBUS_ASCII, 0, ':'}, // ASCII: a frame starting with ":", then "07"
    };
    for (const auto &c : cases) {
        PtyPair device;
        ASSERT_FALSE(device.slavePath.empty());
        std::filesystem::remove(dir / "COM1");
        dir.Link("COM1", device.slavePath);
        PortListRoots roots;
        roots.sysClassTty = dir / "none";
        SetComPortRoots(roots);
        EnumerateComPorts();
        ASSERT_STREQ(ComPortList[0], "COM1");

        ::Setup = DefaultSetup();
        ::Setup.LinkType = c.type;
        ::Setup.dataBits = 0;
        ::Setup.timeout = 20;
        ::Setup.route.count = 2;
        ::Setup.route.values[0] = 7;
        ::Setup.route.values[1] = 9;
        ASSERT_NE(OpenLink(), nullptr) << c.type;
        EXPECT_EQ(::Setup.route.count, 1) << c.type;
        EXPECT_EQ(::Setup.dataBits, c.dataBitsAfter) << c.type;

        EXPECT_EQ(IdentifyModule(nullptr), 1);
        Bytes request = device.Read(3, 500);
        ASSERT_EQ(request.size(), 3u) << c.type;
        EXPECT_EQ(request[0], c.firstByte) << c.type;
        if (c.type == LT_MODBUS_ASCII) {
            EXPECT_EQ(std::string(request.begin() + 1, request.end()), "07");
        }
        CloseCurrentLink();
    }
}

TEST_F(OpenLinkTest, AnUnknownLinkTypeOpensNothing)
{
    SetupRecord r = DefaultSetup();
    r.LinkType = 9;
    uint8_t bytes[SETUP_RECORD_SIZE];
    EncodeSetup(r, bytes);
    dir.Write("VARNSW.STP", std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
    StuffKeys("\x99\x9a");
    EXPECT_EQ(LoadStartupSetup("VARNSW.STP"), nullptr);
    EXPECT_NE(ErrorRowSeen.find("Unable to establish link."), std::string::npos) << ErrorRowSeen;
}

class LinkIdleTest : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        ResetOpenLink();
    }
};

TEST_F(LinkIdleTest, TheSpinnerTurnsAtTheTopRightCorner)
{
    std::string seen;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(LinkIdle(0), 1);
        seen += char(ScreenChars[0][79]);
    }
    EXPECT_EQ(seen, "\\-/|\\");
    EXPECT_EQ(LinkKeySeen, 0);
}

TEST_F(LinkIdleTest, AKeyIsHandedBackBehindTheKeysAlreadyTypedAhead)
{
    StuffKeys("ab");
    Keys("c");
    EXPECT_EQ(LinkIdle(0), 1);
    EXPECT_EQ(LinkKeySeen, 1);
    EXPECT_EQ(GetKey(), 'a');
    EXPECT_EQ(GetKey(), 'b');
    EXPECT_EQ(GetKey(), 'c');
}

TEST_F(LinkIdleTest, EscAbortsTheWaitAndIsLeftForTheCommand)
{
    Keys("\x1b");
    EXPECT_EQ(LinkIdle(0), 0);
    EXPECT_EQ(LinkKeySeen, 2);
    EXPECT_EQ(TypeAheadCount(), 1);
    EXPECT_EQ(GetKey(), K_ESC);

    Keys("\x1b[6~"); // Page Down: noted as a cursor key, the wait goes on
    EXPECT_EQ(LinkIdle(0), 1);
    EXPECT_EQ(LinkKeySeen, 2);
    EXPECT_EQ(GetKey(), K_PGDN);
}

} // namespace
