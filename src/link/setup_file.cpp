/*
 * Keeps the list of serial ports that a setup's port index chooses from, and reads and writes the
 * setup record file. EnumerateComPorts fills PortNames and points ComPortList at their strings, so
 * those pointers stay valid until the next enumeration or reset. ComPortOpenName turns an index
 * back into a path to open. Records pass through EncodeSetup and DecodeSetup as fixed-size byte
 * blocks.
 */
#include "link/setup_file.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

char SetupFileName[SETUP_FILE_NAME_MAX + 1];
const char *ComPortList[COM_PORT_MAX + 1];

namespace {

std::string PortNames[COM_PORT_MAX];
int PortCount = 0;
PortListRoots ComPortRoots;
PortListRoots EnumeratedRoots; // ComPortRoots with the working directory made absolute

void ClearPortList()
{
    for (auto &name : PortNames)
        name.clear();
    for (auto &entry : ComPortList)
        entry = nullptr;
    PortCount = 0;
}

} // namespace

void EnumerateComPorts()
{
    ClearPortList();
    // The working directory is captured at listing time, so COMn names still resolve against the
    // directory they were listed in.
    EnumeratedRoots = ComPortRoots;
    char cwd[PATH_MAX];
    if (EnumeratedRoots.workDir == "." && getcwd(cwd, sizeof cwd))
        EnumeratedRoots.workDir = cwd;
    for (std::string &name : ListSerialPorts(ComPortRoots, COM_PORT_MAX)) {
        PortNames[PortCount] = std::move(name);
        ComPortList[PortCount] = PortNames[PortCount].c_str();
        PortCount++;
    }
}

std::string ComPortOpenName(int index)
{
    if (index < 0 || index >= PortCount)
        return {};
    const std::string &name = PortNames[index];
    // Example: with workDir "/home/u", an entry "COM2" gives "/home/u/COM2", while "ttyUSB0" comes
    // back unchanged.
    return name.compare(0, 3, "COM") == 0 ? EnumeratedRoots.workDir + "/" + name : name;
}

int ComPortCount()
{
    return PortCount;
}

void SetComPortRoots(const PortListRoots &roots)
{
    ComPortRoots = roots;
}

SetupFileRead ReadSetupFile(const char *name, SetupRecord &record)
{
    FILE *file = OpenExistingFile(name, "rb");
    if (!file)
        return SETUP_READ_MISSING;
    uint8_t bytes[SETUP_RECORD_SIZE];
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // A short file leaves record untouched, and bytes past the first record are never read.
    if (got != sizeof bytes)
        return SETUP_READ_SHORT;
    record = DecodeSetup(bytes);
    return SETUP_READ_WHOLE;
}

ReplaceResult WriteSetupFile(const char *name, const SetupRecord &record)
{
    uint8_t bytes[SETUP_RECORD_SIZE];
    EncodeSetup(record, bytes);
    return ReplaceFile(name, bytes, sizeof bytes);
}

void SetSetupFileName(const char *name)
{
    std::snprintf(SetupFileName, sizeof SetupFileName, "%s", name ? name : "");
}

void ResetSetupFileState()
{
    SetupFileName[0] = '\0';
    ClearPortList();
    ComPortRoots = PortListRoots{};
    EnumeratedRoots = PortListRoots{};
}
