// The link configuration: the "CONFIGURE THIS COMPUTER" dialog, the startup setup file, loading
// another setup file, and deleting files chosen in the picker.
#pragma once
#include "link/setup_file.h"
#include "link/setup_record.h"

// The link type after Space/"+" (direction +1) or "-" (direction -1): Sy/Max COM to Modbus TCP
// and round again; None is never reached by stepping.
uint16_t StepLinkType(uint16_t type, int direction);

// A Modbus type needs a drop: an empty route becomes drop 255. A COM type with Sy/Max routing
// takes drop 255 for "no route" and empties the route.
void AdjustRouteForLinkType(SetupRecord &record);

// Whether what the link is made of (type, port, the reserved word at offset 4, host, TCP port,
// route) differs, so that an open link must be closed and opened again.
bool LinkRouteDiffers(const SetupRecord &edited, const SetupRecord &before);

struct LinkHandle;

// Start-up: reads the setup file (reporting a missing or short file, or a saved port that is
// no longer listed, and then offering the dialog), opens the link it describes and binds F1
// to print screen. Returns the CurrentLink.
LinkHandle *LoadStartupSetup(const char *name);

// The "CONFIGURE THIS COMPUTER" dialog. Returns the CurrentLink.
LinkHandle *ConfigureLink();

// Asks "Write setup to startup file?" and writes the record to the startup setup file.
void SaveSetup();

// A settings form left with Esc: a record changed since `before` is put back, and the user is
// told ("Edit aborted by ESC. Modifications lost.").
void AbandonSetupEdit(const SetupRecord &before);

// "LOAD SETUP FROM FILE": a *.STP file chosen in the picker replaces the setup and its link is
// opened. Returns the CurrentLink.
LinkHandle *LoadSetupFile();

// Deletes the files the user picks, one after another, until the picker is left with Esc.
void DeleteFiles(const char *extension, const char *title);

// Where SaveSetup writes: the startup file, as found when it was read (the picker may change
// the working directory later).
const char *StartupSetupPath();

// Back to the start state (tests).
void ResetLinkConfig();
