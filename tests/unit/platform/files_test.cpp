/*
 * Tests the file helpers used by the prompts. Typed names, and each directory on the way, are
 * matched to existing entries regardless of case. ReplaceFile keeps an old file's spelling,
 * permissions and symbolic link, and leaves the old file whole when a write fails. Directories are
 * listed with their kind. Output files turn line feeds into carriage return and line feed pairs.
 * Printer names go to an lp or lpr spooler found on PATH and fed on its standard input.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

// Sorted so comparisons do not depend on the order of the directory.
std::vector<std::string> Names(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileNames, ExistingNamesAreFoundWithoutRegardToCase)
{
    TempDir dir;
    dir.Write("a.tlk", "lower");
    dir.Write("Plant.Stp", "mixed");
    dir.Write("B.TLK", "exact");
    // With both B.TLK and b.tlk present, an exact spelling wins. A name that does not exist, such
    // as NEW.TLK, keeps its typed spelling.
    dir.Write("b.tlk", "other spelling");

    struct { const char *asked, *found; } cases[] = {
        {"A.TLK", "a.tlk"}, {"PLANT.STP", "Plant.Stp"}, {"B.TLK", "B.TLK"},
        {"b.tlk", "b.tlk"}, {"NEW.TLK", "NEW.TLK"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExistingFileName((dir / c.asked).c_str()), dir / c.found) << c.asked;

    FILE *f = OpenExistingFile((dir / "A.TLK").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(text, "lower");

    EXPECT_EQ(DeleteExistingFile((dir / "PLANT.STP").c_str()), 1);
    // The second delete finds nothing and returns 0.
    EXPECT_EQ(DeleteExistingFile((dir / "PLANT.STP").c_str()), 0);
}

// A path typed in upper case, as the prompts type it: every directory on the way that exists
// in some case is taken as the system spells it; what does not exist keeps the typed spelling.
TEST(FileNames, DirectoriesOnTheWayAreFoundWithoutRegardToCase)
{
    TempDir dir;
    dir.Write("Out/Shift-2/log.txt", "x");
    dir.MakeDir("OUT2");

    // The doubled slash collapses to one. OUT2 already exists in capitals. Once a directory is
    // missing, as with NONE, the rest of the path keeps its typed spelling.
    struct { const char *asked, *found; } cases[] = {
        {"OUT/SHIFT-2/LOG.TXT", "Out/Shift-2/log.txt"},
        {"OUT/SHIFT-2/NEW.TXT", "Out/Shift-2/NEW.TXT"},
        {"OUT//SCR.TXT", "Out/SCR.TXT"},
        {"OUT2/SCR.TXT", "OUT2/SCR.TXT"},
        {"NONE/SHIFT-2/LOG.TXT", "NONE/SHIFT-2/LOG.TXT"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExistingFileName((dir / c.asked).c_str()), dir / c.found) << c.asked;

    // From the root, and relative to the working directory (which stays relative).
    std::string upperRoot = dir.Path();
    // Even the temporary directory's own path, typed in capitals, resolves from the root, since
    // each part exists in some case.
    std::transform(upperRoot.begin(), upperRoot.end(), upperRoot.begin(), ::toupper);
    EXPECT_EQ(ExistingFileName((upperRoot + "/OUT/SCR.TXT").c_str()), dir / "Out/SCR.TXT");
    ScratchWorkingDir work;
    work.Dir().Write("Sub/a.tlk", "");
    // A relative name stays relative, and a leading "./" is kept.
    EXPECT_EQ(ExistingFileName("SUB/A.TLK"), "Sub/a.tlk");
    EXPECT_EQ(ExistingFileName("./SUB/B.TLK"), "./Sub/B.TLK");
}

TEST(ReplaceFile, WritesANewFileWithTheProgramsSpelling)
{
    TempDir dir;
    ASSERT_EQ(ReplaceFile((dir / "VARNSW.STP").c_str(), "abc", 3), REPLACE_DONE);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"VARNSW.STP"});
    EXPECT_EQ(dir.Read("VARNSW.STP"), "abc");
}

TEST(ReplaceFile, ReplacesTheExistingFileKeepingItsSpellingAndPermissions)
{
    TempDir dir;
    // The old file holds 150 bytes and the new one 3, so reading back exactly "new" shows the old
    // content is gone.
    dir.Write("varnsw.stp", std::string(150, 'x'));
    chmod((dir / "varnsw.stp").c_str(), 0640);

    ASSERT_EQ(ReplaceFile((dir / "VARNSW.STP").c_str(), "new", 3), REPLACE_DONE);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"varnsw.stp"});
    EXPECT_EQ(dir.Read("varnsw.stp"), "new");
    struct stat st;
    ASSERT_EQ(stat((dir / "varnsw.stp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplaceFile, ASymbolicLinkStaysAndItsFileIsReplaced)
{
    TempDir dir;
    dir.Write("store/real.stp", "old");
    // The name is a symbolic link into store, so the link must survive while its target gets the
    // new bytes.
    dir.Link("VARNSW.STP", dir / "store/real.stp");
    ASSERT_EQ(ReplaceFile((dir / "VARNSW.STP").c_str(), "new", 3), REPLACE_DONE);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "VARNSW.STP"));
    EXPECT_EQ(dir.Read("store/real.stp"), "new");
}

TEST(ReplaceFile, AMissingDirectoryCannotBeOpened)
{
    TempDir dir;
    EXPECT_EQ(ReplaceFile((dir / "none/VARNSW.STP").c_str(), "abc", 3), REPLACE_CANT_OPEN);
}

// A disk that fills up half-way through: the old file must stay whole and no temporary file
// may be left behind.
TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole)
{
    TempDir dir;
    std::string old(150, 'o');
    dir.Write("VARNSW.STP", old);

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // A 100-byte file size limit makes the 150-byte write fail partway. SIGXFSZ is ignored so the
    // write fails with an error instead of the process being killed.
    small.rlim_cur = 100;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ReplaceResult result = ReplaceFile((dir / "VARNSW.STP").c_str(), std::string(150, 'n').data(), 150);
    // The limit and the handler are restored before any check, so a failed expectation cannot
    // leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(result, REPLACE_CANT_WRITE);
    EXPECT_EQ(dir.Read("VARNSW.STP"), old);
    // Only the original name is left, so no temporary file remains.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"VARNSW.STP"});
}

TEST(ListDirectory, GivesFilesAndDirectoriesWithTheirKind)
{
    TempDir dir;
    dir.Write("A.TLK", "");
    dir.MakeDir("SUB");
    // A link to a directory counts as a directory, and a broken link counts as a file. The "." and
    // ".." entries are listed too.
    dir.Link("LINKDIR", dir / "SUB");
    dir.Link("BROKEN", dir / "nothing");
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListDirectory(dir.Path().c_str(), entries));
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    std::vector<std::pair<std::string, bool>> got;
    for (const auto &e : entries)
        got.push_back({e.name, e.isDirectory});
    std::vector<std::pair<std::string, bool>> expected = {
        {".", true}, {"..", true}, {"A.TLK", false}, {"BROKEN", false}, {"LINKDIR", true}, {"SUB", true}};
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(ListDirectory((dir / "none").c_str(), entries));
}

TEST(OutputFile, TextLinesEndWithCarriageReturnAndLineFeed)
{
    TempDir dir;
    // The existing lowercase out.txt is what OUT.TXT opens, and its longer old content must be
    // truncated.
    dir.Write("out.txt", "an older, longer content");
    OutputFile *out = OpenOutputFile((dir / "OUT.TXT").c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WriteOutputText(out, "one\ntwo\n"), 1);
    // WriteOutputText turns each line feed into a carriage return and line feed, while WriteOutput
    // passes its bytes unchanged.
    EXPECT_EQ(WriteOutput(out, "\r\x0C", 2), 1);
    EXPECT_EQ(CloseOutputFile(out), 1);
    EXPECT_EQ(dir.Read("out.txt"), "one\r\ntwo\r\n\r\x0C");
    EXPECT_EQ(OpenOutputFile((dir / "none/OUT.TXT").c_str()), nullptr);
}

TEST(OutputFile, PrinterNamesInAnyCase)
{
    // LPT1 with or without a colon, and PRN, in any case. LPT2, an extension, an empty name or
    // trailing characters are refused.
    for (const char *name : {"LPT1:", "lpt1:", "LPT1", "PRN", "prn"})
        EXPECT_TRUE(IsPrinterName(name)) << name;
    for (const char *name : {"LPT2:", "PRN.TXT", "", "LPT1:X"})
        EXPECT_FALSE(IsPrinterName(name)) << name;
}

// The printer is the spooler: lp, or lpr where lp is missing, fed on its standard input.
class SpoolerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char *path = getenv("PATH");
        savedPath = path ? path : "";
        dir.MakeDir("bin");
        // PATH is replaced by the temporary bin alone, so only the fake spoolers can be found.
        // TearDown puts the saved value back.
        setenv("PATH", (dir / "bin").c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    void AddSpooler(const std::string &program, const std::string &body)
    {
        // Each spooler is an executable shell script that writes what it reads into a file in the
        // temporary directory.
        dir.Write("bin/" + program, "#!/bin/sh\n" + body + "\n");
        chmod((dir / ("bin/" + program)).c_str(), 0755);
    }

    TempDir dir;
    std::string savedPath;
};

TEST_F(SpoolerTest, PrinterOutputGoesToLp)
{
    AddSpooler("lp", "echo request id is lp-1; /bin/cat > " + (dir / "printed-by-lp"));
    AddSpooler("lpr", "/bin/cat > " + (dir / "printed-by-lpr"));
    OutputFile *out = OpenOutputFile("lpt1:");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WriteOutputText(out, "page\n"), 1);
    EXPECT_EQ(CloseOutputFile(out), 1);
    EXPECT_EQ(dir.Read("printed-by-lp"), "page\r\n");
    // With both present lp is chosen, and lpr never runs.
    EXPECT_FALSE(std::filesystem::exists(dir / "printed-by-lpr"));
}

TEST_F(SpoolerTest, LprServesWhereLpIsMissing)
{
    AddSpooler("lpr", "/bin/cat > " + (dir / "printed-by-lpr"));
    OutputFile *out = OpenOutputFile("PRN");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(WriteOutput(out, "x", 1), 1);
    EXPECT_EQ(CloseOutputFile(out), 1);
    EXPECT_EQ(dir.Read("printed-by-lpr"), "x");
}

TEST_F(SpoolerTest, NoSpoolerMeansThePrinterCannotBeOpened)
{
    // With no spooler on PATH the printer fails at open, not at the first write.
    EXPECT_EQ(OpenOutputFile("LPT1:"), nullptr);
}

TEST_F(SpoolerTest, ASpoolerThatQuitsEarlyFailsTheOutputWithoutASignal)
{
    // The spooler exits without reading, so writes meet a closed pipe. The test passes only if the
    // process survives and the failure shows at close.
    AddSpooler("lp", "exit 3");
    OutputFile *out = OpenOutputFile("LPT1:");
    ASSERT_NE(out, nullptr);
    std::string page(256 * 1024, 'x'); // more than a pipe holds
    // The result here is not checked, since the failure may surface at this write or only at
    // close.
    WriteOutput(out, page.data(), page.size());
    EXPECT_EQ(CloseOutputFile(out), 0);
}

} // namespace
