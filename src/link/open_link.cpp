/*
 * Opens the link that the global Setup record describes, turns a spinner while a reply is awaited,
 * and reads the identity registers of the module at the other end. OpenLink keeps an existing
 * CurrentLink; otherwise OpenNewLink announces the port or host and calls the opener for the link
 * type, and the new link gets LinkIdle as its idle routine. Either way, Setup's serial parameters
 * are applied afterwards. IdentifyModule reads 13 words from register 8176, checks the signature
 * in the last one, and turns words 1 to 10 into text. That text is shown on both the live and the
 * base screen.
 */
#include "link/open_link.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "link/setup_file.h"
#include "platform/console.h"
#include "proto/register_access.h"
#include "shell/shell.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

char ModuleIdent[MODULE_IDENT_SIZE];

bool HasModuleSignature(const uint16_t regs[IDENT_REGISTER_COUNT])
{
    // The signature is the last of the 13 words read, register 8188 (8176 + 12).
    return regs[12] == MODULE_SIGNATURE;
}

void ExtractModuleIdent(const uint16_t regs[IDENT_REGISTER_COUNT], char ident[MODULE_IDENT_SIZE])
{
    // Zeroing first leaves every byte after the 20 characters as a terminator, so ident is already
    // a C string before FinishModuleIdent runs.
    std::memset(ident, 0, MODULE_IDENT_SIZE);
    // Ten words give twenty characters, high byte first: a word 0x4142 becomes "AB".
    for (int i = 0; i < MODULE_IDENT_TEXT / 2; i++) {
        ident[2 * i] = char(regs[1 + i] >> 8);
        ident[2 * i + 1] = char(regs[1 + i] & 0xFF);
    }
}

bool IdentNamesModule(const char *ident, const char *name)
{
    // This is a prefix compare, so an ident that has more text after the name still matches.
    if (std::strncmp(ident, name, std::strlen(name)) == 0)
        return true;
    // An ident starting with one of these family prefixes passes whatever name was asked for.
    for (const char *family : {"BOXC", "BOXB", "BOXA"})
        if (std::strncmp(ident, family, 4) == 0)
            return true;
    return false;
}

void FinishModuleIdent(char ident[MODULE_IDENT_SIZE], uint16_t portWord)
{
    // Byte 20 lies inside the 36-byte buffer, so this cuts any text longer than the register
    // field.
    ident[MODULE_IDENT_TEXT] = '\0';
    size_t length = std::strlen(ident);
    // Any mix of spaces, 'E' and 'O' at the end is stripped, one character at a time: "ABC E O"
    // becomes "ABC".
    while (length > 0 && std::strchr(" EO", ident[length - 1]))
        ident[--length] = '\0';
    // The port number is the low byte: 0x8002 appends " Port 2". After at most 20 characters, 16
    // bytes remain, so even " Port 255" fits.
    if (portWord & 0x8000) {
        unsigned port = portWord & 0xFF;
        // One digit as the module numbers its ports; a larger number is written out rather
        // than shown as whatever character follows "9".
        std::snprintf(ident + length, MODULE_IDENT_SIZE - length, " Port %u", port);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening the link, waiting on it and identifying the module.

int LinkKeySeen = 0;

namespace {

const char SPINNER[] = "|\\-/";
int SpinnerPosition = 0;

// The row and column are one-based for PutText; the base screen arrays are zero-based, hence the
// -1 there.
constexpr int IDENT_ROW = 2;
constexpr int IDENT_COL = 15;
constexpr int IDENT_WIDTH = 50;

// The device to open for the record's port: the listed name, resolved through the port list.
bool ChosenPort(std::string &name, std::string &path)
{
    // Setup.port indexes ComPortList; an index past the count means the saved port is no longer
    // listed, and OpenNewLink then returns nullptr.
    if (Setup.port >= ComPortCount())
        return false;
    name = ComPortList[Setup.port];
    path = ComPortOpenName(Setup.port);
    return true;
}

LinkHandle *OpenNewLink()
{
    std::string name, path;
    uint16_t type = Setup.LinkType;
    const char *via = nullptr;
    // Besides picking the message, this switch writes into Setup itself. Sy/Max and RTU force
    // data-bits index 1 (8 bits, as OpenLink maps it), and the Modbus types keep one route word,
    // the slave address.
    switch (type) {
    case LT_SYMAX_COM:
    case LT_NET_TO_NET_COM:
        via = "Via Sy/Max to %s";
        Setup.dataBits = 1;
        break;
    case LT_GATEWAY_COM:
        via = "Via Gateway to %s";
        break;
    case LT_MODBUS_RTU:
        via = "Via Modbus RTU to %s";
        Setup.dataBits = 1;
        Setup.route.count = 1;
        break;
    case LT_MODBUS_ASCII:
        via = "Via Modbus ASCII to %s";
        Setup.route.count = 1;
        break;
    case LT_MODBUS_TCP:
        via = "Via Modbus TCP to %s";
        Setup.route.count = 1;
        break;
    default:
        return nullptr;
    }

    if (type == LT_MODBUS_TCP) {
        // The host field need not be terminated; copying it into a zeroed buffer one byte longer
        // makes it a C string.
        char host[SETUP_TEXT_SIZE + 1] = {};
        std::memcpy(host, Setup.host, SETUP_TEXT_SIZE);
        PutTextF(via, 5, 3, 37, ' ', ATTR_NORMAL, host);
        ConsoleFlush();
        return OpenModbusTcpLink(host, Setup.tcpPort, Setup.route.values[0]);
    }
    if (!ChosenPort(name, path))
        return nullptr;
    PutTextF(via, 5, 3, 37, ' ', ATTR_NORMAL, name.c_str());
    ConsoleFlush();
    // Only this copy is clamped, so the openers never read past the route's values while Setup
    // keeps its count.
    NumberList route = Setup.route;
    if (route.count > NUMBER_LIST_MAX)
        route.count = NUMBER_LIST_MAX;
    switch (type) {
    case LT_SYMAX_COM:
    case LT_NET_TO_NET_COM:
        return OpenSyMaxLink(path.c_str(), type == LT_NET_TO_NET_COM, route);
    case LT_GATEWAY_COM:
        return OpenGatewayLink(path.c_str(), route);
    case LT_MODBUS_RTU:
        return OpenModbusRtuLink(path.c_str(), route.values[0]);
    // Only LT_MODBUS_ASCII reaches here: other types returned in the first switch, and TCP
    // returned above.
    default:
        return OpenModbusAsciiLink(path.c_str(), route.values[0]);
    }
}

// The identity stays on the title screen after the command that read it.
void KeepIdentityOnBaseScreen()
{
    // Copies the identity cells from the live screen to the base screen, so a redraw of the title
    // screen keeps them.
    for (int col = IDENT_COL - 1; col < IDENT_COL - 1 + IDENT_WIDTH; col++) {
        BaseChars[IDENT_ROW - 1][col] = ScreenChars[IDENT_ROW - 1][col];
        BaseAttrs[IDENT_ROW - 1][col] = ScreenAttrs[IDENT_ROW - 1][col];
    }
}

void ShowIdentity(const char *text, int flags)
{
    PutText(text, IDENT_ROW, IDENT_COL, IDENT_WIDTH, ' ', ATTR_HIGHLIGHT | flags);
    KeepIdentityOnBaseScreen();
}

bool IsNavigationKey(int key)
{
    return key == K_ESC || key == K_DOWN || key == K_UP || key == K_LEFT || key == K_RIGHT ||
           key == K_PGDN || key == K_PGUP;
}

} // namespace

LinkHandle *OpenLink()
{
    // Nothing below returns early, so the window is always closed again.
    WindowSave *window = OpenWindow(4, 1, 6, 40, "ATTEMPTING TO CONNECT");
    if (!ComPortList[0])
        EnumerateComPorts();
    // An open link is not reopened; it only gets the serial settings and timeout below.
    if (!CurrentLink) {
        LinkHandle *link = OpenNewLink();
        if (link) {
            SetIdleCallback(link, LinkIdle, 0);
            CurrentLink = link;
        } else {
            ShowError("Unable to establish link.");
        }
    }
    if (CurrentLink) {
        int dataBits = Setup.dataBits == 0 ? 7 : 8; // index 0 is 7 bits, 1 (or a damaged value) 8
        // stopBits is stored as an index, so 0 gives one stop bit.
        if (!SetSerialParams(CurrentLink, BaudRateOf(Setup.baudRate), Setup.parity,
                             Setup.stopBits + 1, Setup.timeout, dataBits))
            ShowError(LinkErrorText(CurrentLink));
    }
    CloseWindow(&window);
    return CurrentLink;
}

int LinkIdle(uint32_t)
{
    // Only a key from the keyboard is taken: keys already typed ahead keep their order.
    int key = ReadKey(0);
    if (key) {
        char again[2] = {char(key), 0};
        StuffKeys(again);
        // The key goes back to the type-ahead so the command loop reads it after the wait;
        // LinkKeySeen only records what kind of key it was.
        LinkKeySeen = IsNavigationKey(key) ? 2 : 1;
        // WaitReply treats 0 as an abort: it ends the countdown and sets "Application idle abort".
        if (key == K_ESC)
            return 0;
    }
    SpinnerPosition = (SpinnerPosition + 1) % 4;
    // Width 1 prints just the one spinner character at row 1, column 80.
    PutText(&SPINNER[SpinnerPosition], 1, 80, 1, ' ', ATTR_NORMAL);
    ConsoleFlush();
    return 1;
}

int IdentifyModule(const char *name)
{
    uint16_t regs[IDENT_REGISTER_COUNT] = {};
    bool named = name && *name;
    if (!ReadRegisters(CurrentLink, IDENT_FIRST_REGISTER, IDENT_REGISTER_COUNT, regs))
        return named ? ShowError(LinkErrorText(CurrentLink)) : 1;
    if (!HasModuleSignature(regs)) {
        ShowIdentity("", 0);
        return 1;
    }
    ExtractModuleIdent(regs, ModuleIdent);
    // The name is checked against the raw 20 characters, before trimming and the port suffix.
    if (named && !IdentNamesModule(ModuleIdent, name))
        return ShowErrorF("Connected module is not an %s", name);
    FinishModuleIdent(ModuleIdent, regs[0]);
    ShowIdentity(ModuleIdent, PT_CENTER);
    return 1;
}

void CloseCurrentLink()
{
    if (CurrentLink)
        CloseLink(CurrentLink);
    CurrentLink = nullptr;
}

void ResetOpenLink()
{
    LinkKeySeen = 0;
    SpinnerPosition = 0;
    std::memset(ModuleIdent, 0, sizeof ModuleIdent);
}
