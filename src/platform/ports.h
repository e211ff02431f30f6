// The serial ports a technician can choose: the COMn links in the working directory, then the
// serial ports the system really has.
#pragma once
#include <string>
#include <vector>

constexpr int COM_LINK_MAX = 40;

// Where the list is looked for. Tests point these at a scratch tree.
struct PortListRoots {
    std::string workDir = ".";              // holds the COM1 ... COM40 links
    std::string sysClassTty = "/sys/class/tty";
    std::string devDir = "/dev";
};

// COM1 ... COM40 (links or device nodes in the working directory that lead to a character
// device), in number order; then the system's USB, ACM and on-board serial ports that exist
// (ttyS ports without a UART behind them are left out), in natural order ("ttyUSB2" before
// "ttyUSB10"). At most `limit` names.
std::vector<std::string> ListSerialPorts(const PortListRoots &roots = {}, size_t limit = 40);

// The index of `name` in `ports`, compared without regard to case; -1 when it is not there.
int FindPortName(const std::vector<std::string> &ports, const char *name);

// The path to open for a port name: a COMn name is the link in the working directory, a
// system port is its node in the device directory; a name with a "/" is a path already.
std::string PortDevicePath(const char *name, const PortListRoots &roots = {});

// Orders names with digit runs compared by value: "ttyS2" < "ttyS10".
bool NaturalLess(const std::string &a, const std::string &b);
