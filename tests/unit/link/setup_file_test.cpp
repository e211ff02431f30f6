/*
 * Tests for the setup file module. ReadSetupFile reports a whole, short or missing file and fills
 * the record only when it read a whole one. Names are found regardless of case, and WriteSetupFile
 * stores exactly the bytes EncodeSetup gives. The COM port list is built from COMn links and
 * resolved back to paths. The setup file name and the port list outlive a single test, so the
 * fixture resets that state before and after each one.
 */
#include "link/setup_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

// The record is returned as a string so that cases can cut it short or add trailing bytes.
std::string StoredRecord(uint16_t linkType)
{
    SetupRecord r = DefaultSetup();
    r.LinkType = linkType;
    uint8_t bytes[SETUP_RECORD_SIZE];
    EncodeSetup(r, bytes);
    return std::string(reinterpret_cast<char *>(bytes), sizeof bytes);
}

class SetupFileTest : public testing::Test {
protected:
    void SetUp() override { ResetSetupFileState(); }
    void TearDown() override { ResetSetupFileState(); }
    TempDir dir;
};

TEST_F(SetupFileTest, ReadGivesOneOfThreeOutcomes)
{
    // Bytes after a whole record still read as whole, and an empty file counts as short rather
    // than missing.
    struct { const char *name; std::string bytes; SetupFileRead outcome; uint16_t linkType; } cases[] = {
        {"WHOLE.STP", StoredRecord(LT_MODBUS_TCP), SETUP_READ_WHOLE, LT_MODBUS_TCP},
        {"LONGER.STP", StoredRecord(LT_GATEWAY_COM) + "trailing", SETUP_READ_WHOLE, LT_GATEWAY_COM},
        {"SHORT.STP", StoredRecord(LT_MODBUS_TCP).substr(0, 149), SETUP_READ_SHORT, 99},
        {"EMPTY.STP", "", SETUP_READ_SHORT, 99},
        {"MISSING.STP", "", SETUP_READ_MISSING, 99},
    };
    for (const auto &c : cases) {
        // For the missing case nothing is written, so the file does not exist.
        if (c.outcome != SETUP_READ_MISSING)
            dir.Write(c.name, c.bytes);
        SetupRecord record{};
        record.LinkType = 99; // stays unless a whole record was read
        EXPECT_EQ(ReadSetupFile((dir / c.name).c_str(), record), c.outcome) << c.name;
        EXPECT_EQ(record.LinkType, c.linkType) << c.name;
    }
}

TEST_F(SetupFileTest, ADirectoryIsNotARecord)
{
    dir.MakeDir("VARNSW.STP");
    SetupRecord record{};
    // A directory under the setup name must never read as a whole record.
    EXPECT_NE(ReadSetupFile((dir / "VARNSW.STP").c_str(), record), SETUP_READ_WHOLE);
}

TEST_F(SetupFileTest, TheNameIsFoundWithoutRegardToCase)
{
    dir.Write("varnsw.stp", StoredRecord(LT_SYMAX_COM));
    SetupRecord record{};
    EXPECT_EQ(ReadSetupFile((dir / "VARNSW.STP").c_str(), record), SETUP_READ_WHOLE);
    EXPECT_EQ(record.LinkType, LT_SYMAX_COM);
}

TEST_F(SetupFileTest, WrittenRecordReadsBackByteForByte)
{
    SetupRecord r = DefaultSetup();
    r.LinkType = LT_MODBUS_TCP;
    std::strcpy(r.host, "127.0.0.1");
    r.tcpPort = 1502;
    ASSERT_EQ(WriteSetupFile((dir / "VARNSW.STP").c_str(), r), REPLACE_DONE);
    std::string bytes = dir.Read("VARNSW.STP");
    ASSERT_EQ(bytes.size(), size_t(SETUP_RECORD_SIZE));
    uint8_t expected[SETUP_RECORD_SIZE];
    EncodeSetup(r, expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, SETUP_RECORD_SIZE), 0);
}

TEST_F(SetupFileTest, SetupFileNameIsCutToItsSize)
{
    std::string longName(200, 'N');
    SetSetupFileName(longName.c_str());
    // A 200-character name is cut to exactly SETUP_FILE_NAME_MAX characters.
    EXPECT_EQ(std::strlen(SetupFileName), size_t(SETUP_FILE_NAME_MAX));
}

TEST_F(SetupFileTest, PortListHoldsTheComLinksThenNullEntries)
{
    EXPECT_EQ(ComPortList[0], nullptr);
    // The links are made in reverse order, so the sorted list shows the ordering is done by the
    // enumeration.
    dir.Link("COM2", "/dev/null");
    dir.Link("COM1", "/dev/null");
    PortListRoots roots;
    roots.workDir = dir.Path();
    // sysClassTty points at a missing directory, so only the COM links are listed.
    roots.sysClassTty = dir / "nosys";
    SetComPortRoots(roots);
    EnumerateComPorts();
    EXPECT_EQ(ComPortCount(), 2);
    EXPECT_STREQ(ComPortList[0], "COM1");
    EXPECT_STREQ(ComPortList[1], "COM2");
    // Every slot after the count, up to and including COM_PORT_MAX, must be null, so the array
    // holds COM_PORT_MAX plus one entries.
    for (int i = 2; i <= COM_PORT_MAX; i++)
        EXPECT_EQ(ComPortList[i], nullptr) << i;
    EXPECT_EQ(ComPortOpenName(1), dir / "COM2");
    // Index 1 gives the path of COM2 in the listed directory, and an index past the count gives an
    // empty string.
    EXPECT_EQ(ComPortOpenName(2), "");
}

// The picker may change the working directory; a COMn link still opens where it was listed.
TEST_F(SetupFileTest, ComLinksResolveInTheDirectoryTheyWereListedIn)
{
    dir.Link("COM1", "/dev/null");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    EnumerateComPorts();
    ASSERT_EQ(chdir("/"), 0);
    std::string path = ComPortOpenName(0);
    ASSERT_EQ(chdir(before), 0);
    // The path is compared with the canonical directory because the listing records where it ran
    // with symbolic links resolved. It still points there after the working directory moves to /.
    EXPECT_EQ(path, std::filesystem::canonical(dir.Path()).string() + "/COM1");
    EXPECT_EQ(ComPortList[0] ? std::string(ComPortList[0]) : "", "COM1");
}

} // namespace
