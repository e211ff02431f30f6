/*
 * Drives the link configuration dialogs on the fake console in a scratch directory whose only
 * serial port is a COM1 link to /dev/null. Each test queues its whole key script before calling
 * the dialog, and the dialog reads it in order. F9 is a hot key that records the visible screen
 * into Snapshots, F10 closes an error window and Esc cancels. The tests then check snapshot rows,
 * compare ::Setup byte for byte through EncodeSetup, and look at the files left in the directory.
 */
#include "link/link_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/open_link.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "ui/fake_console.h"

namespace {

const char F9[] = "\x99";   // takes a snapshot of the screen (see Snapshot)
const char F10[] = "\x9a";  // closes the error window
const char ESC[] = "\x1b";

std::vector<std::vector<std::string>> Snapshots;

// Ignores its arguments and returns 0. It copies the first VISIBLE_COLS characters of each of the
// 25 rows, so 1-based screen row r sits at index r-1 of a snapshot, and the error row at index 22
// is screen row 23.
int Snapshot(int, int)
{
    std::vector<std::string> rows;
    for (int r = 0; r < SCREEN_ROWS; r++)
        rows.emplace_back(reinterpret_cast<const char *>(ScreenChars[r]), VISIBLE_COLS);
    Snapshots.push_back(rows);
    return 0;
}

// Records are compared as their encoded bytes, so every stored field counts. The same bytes are
// what the setup files on disk hold.
std::string StoredRecord(const SetupRecord &r)
{
    uint8_t bytes[SETUP_RECORD_SIZE];
    EncodeSetup(r, bytes);
    return std::string(reinterpret_cast<char *>(bytes), sizeof bytes);
}

// The dialogs on the fake console, in a scratch working directory holding one COM link.
class LinkConfigTest : public FakeConsoleTest {
protected:
    void SetUp() override
    {
        FakeConsoleTest::SetUp();
        dir.Link("COM1", "/dev/null");
        PortListRoots roots;
        // sysClassTty points at a directory that does not exist, which leaves COM1 in the scratch
        // directory as the port the dialog offers.
        roots.sysClassTty = dir / "no-sys";
        SetComPortRoots(roots);
        ResetSetupFileState();
        SetComPortRoots(roots);
        ResetLinkConfig();
        ResetOpenLink();
        // Each test starts with no open link and an empty snapshot list. The hot key is registered
        // last, after the resets.
        CurrentLink = nullptr;
        Snapshots.clear();
        AddHotKey(K_F9, Snapshot);
    }
    void TearDown() override
    {
        CloseCurrentLink();
        ResetSetupFileState();
        ResetLinkConfig();
        FakeConsoleTest::TearDown();
    }

    static void Type(const std::string &keys) { StuffKeys(keys.c_str()); }

    // The error window's row of the snapshot.
    static std::string ErrorRow(size_t snapshot) { return Snapshots.at(snapshot)[22]; }
    // A value of the dialog (column 46 onwards) in a snapshot.
    static std::string DialogValue(size_t snapshot, int row, int width)
    {
        // The row is 1-based and offset 45 is screen column 46, where the dialog's values begin.
        return Snapshots.at(snapshot)[size_t(row - 1)].substr(45, size_t(width));
    }

    ScratchWorkingDir work;
    const TempDir &dir = work.Dir();
};

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(LinkConfigTest, WithoutASetupFileTheDialogOffersTheDefaults)
{
    // The script is: snapshot the "Can't locate" error, close it, snapshot the dialog, then leave
    // it with Esc. The load returns nullptr and no file is created.
    Type(std::string(F9) + F10 + F9 + ESC);
    EXPECT_EQ(LoadStartupSetup("VARNSW.STP"), nullptr);
    ASSERT_EQ(Snapshots.size(), 2u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Can't locate setup file.")) << ErrorRow(0);
    EXPECT_TRUE(Contains(Snapshots[1][6], "CONFIGURE THIS COMPUTER"));
    struct { int row; const char *label, *value; } rows[] = {
        {8, "Connection type", "Modbus RTU"}, {9, "Port", "COM1"}, {10, "Baud rate", "9600"},
        {11, "Data bits", "8"}, {12, "Stop bits", "1"}, {13, "Parity", "EVEN"},
        {15, "Timeout", "500"}, {16, "Trap Errors", "YES"}, {17, "Drop", "255"},
    };
    for (const auto &r : rows) {
        std::string line = Snapshots[1][size_t(r.row - 1)];
        // Labels end just before index 44. For example "Port" (4 characters) starts at index 40,
        // and its value starts at index 45.
        EXPECT_EQ(line.substr(44 - std::strlen(r.label), std::strlen(r.label)), r.label) << line;
        EXPECT_EQ(DialogValue(1, r.row, int(std::strlen(r.value))), r.value) << line;
    }
    EXPECT_EQ(StoredRecord(::Setup), StoredRecord(DefaultSetup()));
    EXPECT_FALSE(std::filesystem::exists(dir / "VARNSW.STP"));
}

TEST_F(LinkConfigTest, AShortFileIsUnreadable)
{
    // A record cut to 149 bytes is reported as unreadable, and ::Setup keeps the defaults.
    dir.Write("VARNSW.STP", StoredRecord(DefaultSetup()).substr(0, 149));
    Type(std::string(F9) + F10 + ESC);
    EXPECT_EQ(LoadStartupSetup("VARNSW.STP"), nullptr);
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Can't read setup file. Use SETUP to change it")) << ErrorRow(0);
    EXPECT_EQ(StoredRecord(::Setup), StoredRecord(DefaultSetup()));
}

TEST_F(LinkConfigTest, ASavedPortThatIsNotListedKeepsTheRecordAndAsks)
{
    SetupRecord saved = DefaultSetup();
    // Port 3 is not among the listed ports, but the whole saved record is kept, and the changed
    // baud rate shows it was not replaced by defaults.
    saved.port = 3;
    saved.baudRate = 15;
    dir.Write("varnsw.stp", StoredRecord(saved)); // found whatever the case of its name
    Type(std::string(F9) + F10 + ESC);
    EXPECT_EQ(LoadStartupSetup("VARNSW.STP"), nullptr);
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "The saved link is not in current choices.")) << ErrorRow(0);
    EXPECT_EQ(StoredRecord(::Setup), StoredRecord(saved));
}

TEST_F(LinkConfigTest, EscAfterAChangeRestoresTheRecord)
{
    ::Setup = DefaultSetup();
    // Space steps Modbus RTU to Modbus ASCII; Esc cancels.
    Type(std::string(" ") + ESC + F9 + F10);
    EXPECT_EQ(ConfigureLink(), nullptr);
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Edit aborted by ESC. Modifications lost.")) << ErrorRow(0);
    EXPECT_EQ(StoredRecord(::Setup), StoredRecord(DefaultSetup()));

    // Esc without a change says nothing.
    ClearOutput();
    Type(ESC);
    ConfigureLink();
    EXPECT_EQ(Bells(), 0);
}

TEST_F(LinkConfigTest, EscInAFieldAfterEditingRestoresTheRecord)
{
    ::Setup = DefaultSetup();
    // Enter edits from Port; Down to the baud rate; Space picks 14400; Esc.
    Type(std::string("\r\x8a ") + ESC + F10);
    ConfigureLink();
    EXPECT_EQ(::Setup.baudRate, 13);
}

TEST_F(LinkConfigTest, SteppingTheTypeShowsItsFormAndAnUnknownTypeIsSyMax)
{
    ::Setup = DefaultSetup();
    ::Setup.LinkType = 9;
    Type(std::string(F9) + "-" + F9 + ESC + F10);
    ConfigureLink();
    ASSERT_EQ(Snapshots.size(), 2u);
    EXPECT_EQ(DialogValue(0, 8, 21), "Sy/Max COM:          ");
    EXPECT_EQ(DialogValue(0, 11, 1), "8");
    EXPECT_TRUE(Contains(Snapshots[0][13], "Error Check"));
    EXPECT_TRUE(Contains(Snapshots[0][16], "Route"));
    EXPECT_EQ(DialogValue(1, 8, 21), "Modbus TCP           ");
    EXPECT_TRUE(Contains(Snapshots[1][8], "Host"));
    EXPECT_TRUE(Contains(Snapshots[1][16], "Index"));
    EXPECT_FALSE(Contains(Snapshots[1][13], "Error Check")); // rows a type does not use are blank
}

TEST_F(LinkConfigTest, SaveSetupAsksAndReplacesTheStartupFile)
{
    SetSetupFileName("VARNSW.STP");
    ::Setup = DefaultSetup();
    ::Setup.timeout = 250;
    // Answering "n" to the confirmation leaves no file. "y" writes the encoded ::Setup under the
    // startup name.
    Type("n");
    SaveSetup();
    EXPECT_FALSE(std::filesystem::exists(dir / "VARNSW.STP"));
    Type("y");
    SaveSetup();
    EXPECT_EQ(dir.Read("VARNSW.STP"), StoredRecord(::Setup));
}

TEST_F(LinkConfigTest, SaveSetupReportsAFileItCannotMake)
{
    // The directory does not exist, so the file cannot be created and the error window reports it.
    SetSetupFileName("NO-SUCH-DIR/VARNSW.STP");
    Type(std::string("y") + F9 + F10);
    SaveSetup();
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Can't open setup file")) << ErrorRow(0);
}

TEST_F(LinkConfigTest, DeleteFilesDeletesEachChosenFileAndReportsAMissingOne)
{
    dir.Write("A.TLK", "");
    dir.Write("b.tlk", "");
    dir.Write("KEEP.TLK", "");
    // A, then B (found as b.tlk), then a name that is not there, then Esc.
    Type(std::string("A\r") + "B\r" + "Z\r" + F9 + F10 + ESC);
    // Each Enter deletes one file, and the picker stays open until Esc. Names match whatever their
    // case, ".TLK" is added to the typed name, and a missing file is reported with that extension.
    DeleteFiles(".TLK", "DELETE CONFIGURATION FILE");
    EXPECT_FALSE(std::filesystem::exists(dir / "A.TLK"));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.tlk"));
    EXPECT_TRUE(std::filesystem::exists(dir / "KEEP.TLK"));
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Can't find file \"Z.TLK\"")) << ErrorRow(0);
}

TEST_F(LinkConfigTest, LoadFromFileReadsTheChosenFileButSavesToTheStartupFile)
{
    SetSetupFileName("VARNSW.STP");
    dir.Write("SHORT.STP", "too short");
    Type(std::string("SHORT\r") + F9 + F10 + ESC);
    LoadSetupFile();
    ASSERT_EQ(Snapshots.size(), 1u);
    EXPECT_TRUE(Contains(ErrorRow(0), "Can't read setup file. Use SETUP to change it"));
    // A failed load leaves SetupFileName as the startup name, so later saves still replace
    // VARNSW.STP.
    EXPECT_STREQ(SetupFileName, "VARNSW.STP");

    // Esc in the picker changes nothing.
    SetupRecord before = ::Setup;
    Type(ESC);
    LoadSetupFile();
    EXPECT_EQ(StoredRecord(::Setup), StoredRecord(before));
}

} // namespace
