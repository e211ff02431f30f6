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

// Opening a listed name is the serial layer's business (SerialDevicePath): the list only says
// which names there are.

// Orders names with digit runs compared by value: "ttyS2" < "ttyS10".
bool NaturalLess(const std::string &a, const std::string &b);
