/*
 * Checks the pure helpers of the link setup record: stepping the link type round its choices,
 * adding or removing the single Modbus drop as the type changes, and deciding whether an edited
 * record describes a different link. The tests build records from DefaultSetup and change one
 * field at a time, so each expectation rests on that field alone.
 */
#include "link/link_config.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LinkConfig, StepsRoundTheTypesWithoutReachingNone)
{
    // Stepping wraps between LT_MODBUS_TCP and LT_SYMAX_COM in both directions. LT_NONE and an
    // unknown code such as 9 land on an end of the cycle, never on LT_NONE.
    struct { uint16_t from; int direction; uint16_t to; } cases[] = {
        {LT_SYMAX_COM, +1, LT_NET_TO_NET_COM}, {LT_MODBUS_ASCII, +1, LT_MODBUS_TCP},
        {LT_MODBUS_TCP, +1, LT_SYMAX_COM},     {LT_NONE, +1, LT_SYMAX_COM},
        {LT_NET_TO_NET_COM, -1, LT_SYMAX_COM}, {LT_SYMAX_COM, -1, LT_MODBUS_TCP},
        {LT_NONE, -1, LT_MODBUS_TCP},          {9, +1, LT_SYMAX_COM},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StepLinkType(c.from, c.direction), c.to) << c.from << " by " << c.direction;
}

TEST(LinkConfig, SteppingBetweenSyMaxAndModbusAddsAndRemovesTheDrop)
{
    SetupRecord r = DefaultSetup();
    r.LinkType = LT_SYMAX_COM;
    r.route.count = 0;
    r.route.values[0] = 0;

    // From a SyMax record with an empty route, switching to Modbus RTU gives a route of one drop,
    // 255, and switching back removes it again.
    r.LinkType = LT_MODBUS_RTU;
    AdjustRouteForLinkType(r);
    EXPECT_EQ(r.route.count, 1);
    EXPECT_EQ(r.route.values[0], 255);

    r.LinkType = LT_SYMAX_COM;
    AdjustRouteForLinkType(r);
    EXPECT_EQ(r.route.count, 0);

    // A real route and a real drop stay as they are.
    r.route.count = 2;
    r.route.values[0] = 5;
    r.route.values[1] = 7;
    // A two-drop route survives the SyMax adjustment. It also survives the Modbus TCP adjustment,
    // which keeps drop 5 in place of 255.
    AdjustRouteForLinkType(r);
    EXPECT_EQ(r.route.count, 2);
    r.LinkType = LT_MODBUS_TCP;
    AdjustRouteForLinkType(r);
    EXPECT_EQ(r.route.count, 2);
    EXPECT_EQ(r.route.values[0], 5);
}

TEST(LinkConfig, OnlyWhatTheLinkIsMadeOfCountsAsAChange)
{
    SetupRecord before = DefaultSetup();
    before.route.count = 2;
    before.route.values[1] = 9;
    before.route.values[2] = 44; // beyond the count: not part of the route

    // Serial settings such as baud rate, timeout and parity do not count as a change. The link
    // type, port, reserved word, host, TCP port, route count and any drop inside the count all do.
    struct { const char *what; void (*change)(SetupRecord &); bool differs; } cases[] = {
        {"nothing", [](SetupRecord &) {}, false},
        {"baud rate", [](SetupRecord &r) { r.baudRate = 15; }, false},
        {"timeout", [](SetupRecord &r) { r.timeout = 100; }, false},
        {"parity", [](SetupRecord &r) { r.parity = 0; }, false},
        {"drop beyond count", [](SetupRecord &r) { r.route.values[2] = 45; }, false},
        {"link type", [](SetupRecord &r) { r.LinkType = LT_MODBUS_ASCII; }, true},
        {"port", [](SetupRecord &r) { r.port = 1; }, true},
        {"reserved word", [](SetupRecord &r) { r.reserved4 = 1; }, true},
        {"host", [](SetupRecord &r) { std::strcpy(r.host, "plc"); }, true},
        {"tcp port", [](SetupRecord &r) { r.tcpPort = 1502; }, true},
        {"route count", [](SetupRecord &r) { r.route.count = 1; }, true},
        {"second drop", [](SetupRecord &r) { r.route.values[1] = 8; }, true},
    };
    for (const auto &c : cases) {
        SetupRecord edited = before;
        c.change(edited);
        EXPECT_EQ(LinkRouteDiffers(edited, before), c.differs) << c.what;
    }

    SetupRecord damaged = before;
    // With an implausible count of 300, two identical copies must still compare as equal, so the
    // comparison has to cope with a count beyond any real route.
    damaged.route.count = 300;
    SetupRecord same = damaged;
    EXPECT_FALSE(LinkRouteDiffers(same, damaged));
}

} // namespace
