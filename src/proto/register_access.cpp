#include "proto/register_access.h"

const char *LinkErrorText(LinkHandle *)
{
    return "Handle not valid";
}
