#include "link/link_config.h"

#include <cstring>

uint16_t StepLinkType(uint16_t type, int direction)
{
    if (direction > 0)
        return type >= LT_SYMAX_COM && type < LT_MODBUS_TCP ? uint16_t(type + 1) : uint16_t(LT_SYMAX_COM);
    return type > LT_SYMAX_COM && type <= LT_MODBUS_TCP ? uint16_t(type - 1) : uint16_t(LT_MODBUS_TCP);
}

namespace {

bool IsModbusType(uint16_t type)
{
    return type == LT_MODBUS_RTU || type == LT_MODBUS_ASCII || type == LT_MODBUS_TCP;
}

bool IsRoutedComType(uint16_t type)
{
    return type == LT_SYMAX_COM || type == LT_NET_TO_NET_COM || type == LT_GATEWAY_COM;
}

} // namespace

void AdjustRouteForLinkType(SetupRecord &record)
{
    if (IsModbusType(record.LinkType) && record.route.count == 0) {
        record.route.count = 1;
        record.route.values[0] = 255;
    } else if (IsRoutedComType(record.LinkType) && record.route.values[0] == 255) {
        record.route.count = 0;
    }
}

bool LinkRouteDiffers(const SetupRecord &edited, const SetupRecord &before)
{
    if (edited.LinkType != before.LinkType || edited.port != before.port ||
        edited.reserved4 != before.reserved4 || edited.tcpPort != before.tcpPort ||
        std::strncmp(edited.host, before.host, SETUP_TEXT_SIZE) != 0 ||
        edited.route.count != before.route.count)
        return true;
    // A count beyond the list (a damaged file) compares the whole list, never past it.
    int drops = edited.route.count < NUMBER_LIST_MAX ? edited.route.count : NUMBER_LIST_MAX;
    for (int i = 0; i < drops; i++)
        if (edited.route.values[i] != before.route.values[i])
            return true;
    return false;
}
