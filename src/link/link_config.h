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
