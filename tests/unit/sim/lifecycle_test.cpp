// Starting and ending the simulator: the ready line, its COMn links, option errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "sim_process.h"

using namespace simtest;

namespace {

// lstat looks at the link itself, so a link whose target is gone still counts and a regular file
// does not.
bool IsLink(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(Lifecycle, ReadyOnceEveryPortListensAndLinksGoneAfterSigterm)
{
    SimProcess sim({"--tcp", "0", "--serial", "COM1=rtu", "--serial", "COM3=symax"});
    ASSERT_TRUE(sim.started()) << sim.errorOutput();
    EXPECT_GT(sim.tcpPort(), 0);
    // With --tcp 0 the system picks the port, and the ready line reports the one actually bound.
    EXPECT_EQ(sim.readyLine(), "ready tcp=" + std::to_string(sim.tcpPort()));
    EXPECT_TRUE(IsLink(sim.path("COM1")));
    EXPECT_TRUE(IsLink(sim.path("COM3")));
    char target[256] = {};
    ASSERT_GT(readlink(sim.path("COM1").c_str(), target, sizeof target - 1), 0);
    // rfind at position 0 is a prefix test: the link points at a pseudo-terminal under /dev/pts/.
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
    EXPECT_EQ(sim.stop(), 0);
    // Stopping the simulator removes both links.
    EXPECT_FALSE(IsLink(sim.path("COM1")));
    EXPECT_FALSE(IsLink(sim.path("COM3")));
}

TEST(Lifecycle, SerialOnlyPrintsPlainReady)
{
    SimProcess sim({"--serial", "COM2=ascii"});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.readyLine(), "ready");
}

TEST(Lifecycle, PortFileHoldsThePortBeforeReady)
{
    SimProcess sim({"--tcp", "0", "--port-file", "port.txt"});
    ASSERT_TRUE(sim.started());
    // The port file is named relative to the simulator's directory and is already written by the
    // time started returns.
    std::ifstream in(sim.path("port.txt"));
    int port = 0;
    in >> port;
    EXPECT_EQ(port, sim.tcpPort());
}

TEST(Lifecycle, BadOptionsGiveOneLineAndExitStatus2)
{
    // Every case is an option error: exit status 2, nothing on standard output, and one line on
    // standard error starting "varnsim: ". That includes an empty command line.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--tcp", "70000"},
        {"--tcp"},
        {"--serial", "COM1"},
        {"--serial", "COM41=rtu"},
        {"--serial", "ttyS0=rtu"},
        {"--serial", "COM1=bacnet"},
        {"--serial", "COM1=rtu", "--serial", "COM1=ascii"},
        {"--tcp", "0", "--drop", "0"},
        {"--tcp", "0", "--identity", "a text of more than twenty"},
        {"--tcp", "0", "--pace", "10"},
        {"--tcp", "0", "--fault", "explode"},
        {"--tcp", "0", "--fault", "drop-reply@0"},
        {"--tcp", "0", "--fault", "delay-reply"},
        {"--tcp", "0", "--fault", "loader-status=Q:08"},
        {"--tcp", "0", "--bogus"},
    };
    for (const auto &args : cases) {
        std::string out, err;
        EXPECT_EQ(RunSim(args, out, err), 2) << ::testing::PrintToString(args);
        EXPECT_EQ(out, "");
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.rfind("varnsim: ", 0), 0u) << err;
        // The only newline is the last character, so the message is exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

TEST(Lifecycle, HelpListsTheCommandLine)
{
    std::string out, err;
    ASSERT_EQ(RunSim({"--help"}, out, err), 0);
    for (const char *opt : {"--tcp", "--serial", "--drop", "--identity", "--pace", "--fault",
                            "drop-reply", "loader-status"})
        EXPECT_NE(out.find(opt), std::string::npos) << opt;
}

TEST(Lifecycle, StaleLinkIsReplacedButAFileIsNot)
{
    SimProcess holder({"--tcp", "0"}); // lends its scratch directory
    ASSERT_TRUE(holder.started());
    const std::string dir = holder.dir();
    // A link left by a simulator that was killed points at a device that is gone.
    ASSERT_EQ(symlink("/dev/pts/9999", (dir + "/COM1").c_str()), 0);
    std::ofstream(dir + "/COM2") << "a user's file\n";
    {
        // Started in the holder's directory, the new simulator replaces the stale COM1 link with
        // one pointing at its own terminal.
        SimProcess sim({"--serial", "COM1=rtu"}, dir);
        ASSERT_TRUE(sim.started()) << sim.errorOutput();
        char target[256] = {};
        ASSERT_GT(readlink((dir + "/COM1").c_str(), target, sizeof target - 1), 0);
        EXPECT_NE(std::string(target), "/dev/pts/9999");
    }
    std::string out, err;
    // A regular file named COM2 makes startup fail with exit 1 rather than the 2 used for option
    // errors, and the file's text is kept.
    EXPECT_EQ(RunSim({"--serial", "COM2=rtu"}, out, err, dir), 1);
    EXPECT_NE(err.find("COM2 exists and is not a symbolic link"), std::string::npos) << err;
    std::ifstream kept(dir + "/COM2");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "a user's file");
}

TEST(Lifecycle, TcpPortInUseFailsWithoutReady)
{
    SimProcess first({"--tcp", "0"});
    ASSERT_TRUE(first.started());
    std::string out, err;
    // Listening on a port the first simulator already holds fails with exit 1 and no ready line on
    // standard output.
    EXPECT_EQ(RunSim({"--tcp", std::to_string(first.tcpPort())}, out, err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
}

} // namespace
