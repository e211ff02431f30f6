// The framings of the serial engine, chosen by the link's framing field: the receive handler
// and transmit producer that every serial link runs, and the RTU end-of-frame step.
#pragma once
#include <cstdint>

struct LinkHandle;

void FramingRx(LinkHandle *link, uint8_t c);
int FramingTx(LinkHandle *link);
// Called by the reader thread after a pause on the line of the read interval.
void FramingLinePause(LinkHandle *link);
