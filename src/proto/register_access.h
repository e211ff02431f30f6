// Register access: the operations every command uses on the open link, whatever its kind.
#pragma once

struct LinkHandle;

// The text of the link's last failure; "Handle not valid" for an empty or closed handle.
const char *LinkErrorText(LinkHandle *link);
