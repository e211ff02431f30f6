// The setup file (the stored SetupRecord) and the list of COM ports its port index chooses from.
#pragma once
#include <string>

#include "link/setup_record.h"
#include "platform/files.h"
#include "platform/ports.h"

constexpr int COM_PORT_MAX = 40;
constexpr int SETUP_FILE_NAME_MAX = 95;

// The file the startup setup was read from; SaveSetup writes to it.
extern char SetupFileName[SETUP_FILE_NAME_MAX + 1];

// The port names the "Port" fields choose from, by index: up to COM_PORT_MAX names, then null
// entries (so the list serves as a field's choice words, and a null first entry means no port
// is listed).
extern const char *ComPortList[COM_PORT_MAX + 1];

// Builds ComPortList from the COMn links of the working directory and the system's ports.
void EnumerateComPorts();
// The name to open listed port `index` by: a COMn link with the directory it was listed in
// (the picker may change the working directory afterwards), a system port as it is; empty
// when the index is not listed.
std::string ComPortOpenName(int index);
// How many ports ComPortList holds.
int ComPortCount();
// Where EnumerateComPorts looks; tests point it at a scratch tree.
void SetComPortRoots(const PortListRoots &roots);

enum SetupFileRead {
    SETUP_READ_WHOLE,   // a whole record was read (the first 150 bytes of a longer file)
    SETUP_READ_SHORT,   // the file is shorter than a record
    SETUP_READ_MISSING, // the file could not be opened
};

// Reads the record from the file (its name found without regard to case). `record` changes
// only when a whole record was read.
SetupFileRead ReadSetupFile(const char *name, SetupRecord &record);

// Replaces the file with the record, never leaving a half-written file.
ReplaceResult WriteSetupFile(const char *name, const SetupRecord &record);

// Sets SetupFileName, cut to its size.
void SetSetupFileName(const char *name);

// Back to the start state: no setup file name, an empty port list, the system's roots.
void ResetSetupFileState();
