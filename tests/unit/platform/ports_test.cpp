/*
 * Tests ListSerialPorts against fake directory trees named through PortListRoots. COMn links in
 * the work directory come first, in number order. They are followed by system ttys that have a
 * device entry in sysfs and a node in the device directory, in natural order. The fixture also
 * plants entries that must be left out: a broken link, COM41, COM05, lowercase com7, a plain file
 * COM4, a port whose type is 0, consoles without a device entry, and a tty with no device node.
 */
#include "platform/ports.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

// A working directory with COMn links and a small /sys/class/tty and /dev beside it.
class PortListTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Made out of order, so the list's number order comes from ListSerialPorts.
        for (const char *name : {"COM10", "COM2", "COM1"})
            dir.Link(std::string("work/") + name, "/dev/null");
        dir.Link("work/COM3", "/nonexistent/ttyUSB9"); // a link to an adapter that was pulled
        dir.Link("work/COM41", "/dev/null");           // beyond the 40 offered
        dir.Link("work/COM05", "/dev/null");
        dir.Link("work/com7", "/dev/null");
        dir.Write("work/COM4", "a plain file");

        for (const char *name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyUSB3"})
            AddSysTty(name, true);
        // A type of 4 keeps ttyS0. A type of 0 drops ttyS1.
        dir.Write("sys/ttyS0/type", "4\n"); // a 16550A
        dir.Write("sys/ttyS1/type", "0\n"); // no UART behind it
        AddSysTty("tty0", false);           // a virtual console
        AddSysTty("console", false);
        for (const char *name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "tty0"})
            dir.Link(std::string("dev/") + name, "/dev/null");
        // ttyUSB3 is in sysfs but has no device node.

        roots.workDir = dir / "work";
        roots.sysClassTty = dir / "sys";
        roots.devDir = dir / "dev";
    }

    void AddSysTty(const std::string &name, bool withDevice)
    {
        dir.MakeDir("sys/" + name);
        // Only ports made with a device entry are offered, so tty0 and console are left out.
        if (withDevice)
            dir.Link("sys/" + name + "/device", "..");
    }

    TempDir dir;
    PortListRoots roots;
};

TEST_F(PortListTest, ComLinksInNumberOrderThenRealSystemPortsInNaturalOrder)
{
    std::vector<std::string> expected = {"COM1",  "COM2",    "COM10",   "ttyACM0",
                                         "ttyS0", "ttyUSB2", "ttyUSB10"};
    EXPECT_EQ(ListSerialPorts(roots), expected);
}

TEST_F(PortListTest, ListStopsAtTheLimit)
{
    std::vector<std::string> expected = {"COM1", "COM2", "COM10"};
    // A limit of 3 ends the list after the COM links, before any system port.
    EXPECT_EQ(ListSerialPorts(roots, 3), expected);
}

TEST_F(PortListTest, MissingDirectoriesGiveAnEmptyList)
{
    // With no work directory and no sysfs the list is empty, even though the device directory is
    // still there.
    roots.workDir = dir / "none";
    roots.sysClassTty = dir / "none";
    EXPECT_TRUE(ListSerialPorts(roots).empty());
}

TEST(PortNames, NaturalOrderComparesDigitRunsByValue)
{
    // Runs of digits compare by value, so 2 sorts before 10 and 02 before 10. Letters decide
    // first, so ttyACM9 sorts before ttyS0. A shorter prefix comes first, and equal names are not
    // less.
    struct { const char *a, *b; bool less; } cases[] = {
        {"ttyS2", "ttyS10", true}, {"ttyS10", "ttyS2", false}, {"ttyS02", "ttyS10", true},
        {"ttyACM9", "ttyS0", true}, {"ttyUSB1", "ttyUSB1", false}, {"ttyUSB", "ttyUSB0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

} // namespace
