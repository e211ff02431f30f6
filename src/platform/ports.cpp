/*
 * Builds the list of serial port names from the three roots in PortListRoots. First come COM1 to
 * COM40 in the working directory that lead to a character device, in number order. Then come the
 * tty entries under the sysfs root that have a device entry, a UART when they are ttyS, and a
 * character-device node in the device directory, sorted with NaturalLess. ListSerialPorts joins
 * the two lists and cuts the result to the limit.
 */
#include "platform/ports.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace {

bool IsCharacterDevice(const std::string &path)
{
    struct stat st;
    // stat follows links, so a COMn link counts only when its target is a character device. A
    // broken link fails.
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::vector<std::string> ListComLinks(const std::string &workDir)
{
    std::vector<std::string> links;
    for (int n = 1; n <= COM_LINK_MAX; n++) {
        std::string name = "COM" + std::to_string(n);
        if (IsCharacterDevice(workDir + "/" + name))
            links.push_back(name);
    }
    return links;
}

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The 8250 driver registers its ttyS ports whether or not a UART answers; sysfs gives the UART
// type, 0 when there is none.
bool HasUart(const std::string &ttyDir)
{
    std::ifstream type(ttyDir + "/type");
    int code = 0;
    // A missing file, an unreadable file or a type of 0 all mean there is no UART.
    return type >> code && code != 0;
}

// A serial port of the system: a tty with a device behind it (virtual consoles, the console
// and ptmx have none) and a node in the device directory.
bool IsSystemSerialPort(const PortListRoots &roots, const std::string &name)
{
    // "." and ".." fail the prefix test, and the plain "tty" entry is excluded by name.
    if (!StartsWith(name, "tty") || name == "tty")
        return false;
    std::string ttyDir = roots.sysClassTty + "/" + name;
    struct stat st;
    if (stat((ttyDir + "/device").c_str(), &st) != 0)
        return false;
    if (StartsWith(name, "ttyS") && !HasUart(ttyDir))
        return false;
    return IsCharacterDevice(roots.devDir + "/" + name);
}

std::vector<std::string> ListSystemPorts(const PortListRoots &roots)
{
    std::vector<std::string> ports;
    DIR *dir = opendir(roots.sysClassTty.c_str());
    if (!dir)
        return ports;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (IsSystemSerialPort(roots, name))
            ports.push_back(name);
    }
    closedir(dir);
    std::sort(ports.begin(), ports.end(), NaturalLess);
    return ports;
}

} // namespace

bool NaturalLess(const std::string &a, const std::string &b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Digit runs are compared by value. Leading zeros are skipped first, so "S02" and "S2"
        // compare equal and the comparison moves on.
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t ai = i, bj = j;
            while (ai < a.size() && a[ai] == '0')
                ai++;
            while (bj < b.size() && b[bj] == '0')
                bj++;
            size_t aEnd = ai, bEnd = bj;
            while (aEnd < a.size() && std::isdigit((unsigned char)a[aEnd]))
                aEnd++;
            while (bEnd < b.size() && std::isdigit((unsigned char)b[bEnd]))
                bEnd++;
            // Without leading zeros the longer run is the larger number.
            if (aEnd - ai != bEnd - bj)
                return aEnd - ai < bEnd - bj;
            // Runs of equal length compare by value when compared as text.
            int order = a.compare(ai, aEnd - ai, b, bj, bEnd - bj);
            if (order != 0)
                return order < 0;
            i = aEnd;
            j = bEnd;
            continue;
        }
        // Other bytes are compared as unsigned values.
        if (a[i] != b[j])
            return (unsigned char)a[i] < (unsigned char)b[j];
        i++;
        j++;
    }
    // When one name runs out first, the one with less left over is smaller, so "ttyS" comes before
    // "ttyS0". Equal names give false.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ListSerialPorts(const PortListRoots &roots, size_t limit)
{
    std::vector<std::string> ports = ListComLinks(roots.workDir);
    for (std::string &name : ListSystemPorts(roots))
        ports.push_back(std::move(name));
    // COM links come first, so the limit drops system ports before any COM link.
    if (ports.size() > limit)
        ports.resize(limit);
    return ports;
}
