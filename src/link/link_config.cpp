/*
 * Edits, opens and saves the link setup held in the global Setup record. ConfigureLink snapshots
 * Setup and runs RunLinkTypeLoop, which cycles the connection type while redrawing the form
 * BuildLinkForm assembles for it, then passes that form's fields to EditFields. The fields point
 * straight into Setup, except the host, which is edited through the terminated copy HostEdit. On
 * acceptance the open link is closed only when a field that selects the link changed, and the link
 * is then reopened and offered for saving. On cancel the snapshot comes back. Start-up and "Load
 * from file" both go through ApplySetupFile, which falls back to defaults and this same dialog
 * when the file is unusable.
 */
#include "link/link_config.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/open_link.h"
#include "shell/shell.h"
#include "tools/print_screen.h"
#include "tools/terminal.h"
#include "ui/fields.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/picker.h"
#include "ui/screen.h"

// Treats LT_SYMAX_COM through LT_MODBUS_TCP as one consecutive range and wraps at both ends.
// Stepping +1 from LT_MODBUS_TCP gives LT_SYMAX_COM, and stepping -1 from LT_SYMAX_COM gives
// LT_MODBUS_TCP. Any value outside the range jumps to the end the step heads toward.
uint16_t StepLinkType(uint16_t type, int direction)
{
    if (direction > 0)
        return type >= LT_SYMAX_COM && type < LT_MODBUS_TCP ? uint16_t(type + 1)
                                                            : uint16_t(LT_SYMAX_COM);
    return type > LT_SYMAX_COM && type <= LT_MODBUS_TCP ? uint16_t(type - 1)
                                                        : uint16_t(LT_MODBUS_TCP);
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

// Moving from a COM type with an empty route to a Modbus type gives the route {255}. Moving back
// to a routed COM type while the first entry is 255 empties the route again.
void AdjustRouteForLinkType(SetupRecord &record)
{
    if (IsModbusType(record.LinkType) && record.route.count == 0) {
        record.route.count = 1;
        record.route.values[0] = 255;
    } else if (IsRoutedComType(record.LinkType) && record.route.values[0] == 255) {
        record.route.count = 0;
    }
}

// Returns true only when one of the compared fields changed, and ConfigureLink closes the current
// link only in that case. Changes to any other setting leave the link open.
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

// ---------------------------------------------------------------------------------------------
// The dialogs.

namespace {

const char *const TYPE_NAMES[] = {"None",       "Sy/Max COM:",  "Net-to-Net COM:", "Gateway COM:",
                                  "Modbus RTU", "Modbus ASCII", "Modbus TCP"};
const char *const ERROR_CHECK_WORDS[] = {"BCC", "CRC", nullptr};
const char *const YES_NO_WORDS[] = {"YES", "NO", nullptr};
const char *const NO_PORT_WORDS[] = {"NONE", nullptr};

// Rows 8 to 17 fall inside the dialog window opened by ConfigureLink, which spans rows 7 to 18 and
// columns 20 to 79.
constexpr int FORM_TOP = 8;
constexpr int FORM_FIRST_ROW = 9;
constexpr int FORM_LAST_ROW = 17;
constexpr int LABEL_COL = 30;
constexpr int LABEL_WIDTH = 15; // right-aligned, ending at column 44
constexpr int VALUE_COL = 46;
constexpr int TYPE_WIDTH = 21;
constexpr int FORM_INNER_LEFT = 21;
constexpr int FORM_INNER_WIDTH = 58;
constexpr int PORT_WIDTH_MIN = 5;
constexpr uint32_t FIELD_COLOUR = ATTR_HIGHLIGHT;
constexpr int MAX_FORM_FIELDS = 9;

// The keys that end EditFields, terminated by 0. RunLinkTypeLoop ends the dialog only on Enter,
// Esc or F1. Up and Down go back to choosing the type.
const char FORM_TERMINATORS[] = {K_ENTER, K_ESC, char(K_UP), char(K_DOWN), char(K_F1), 0};

// The absolute form of the start-up file's path, so that saving still reaches the same file
// whatever the working directory is later.
std::string StartupPath;
char HostEdit[SETUP_TEXT_SIZE];

struct FormRow {
    int row;
    const char *label;
};

// One type's form: labels and the fields they name.
struct LinkForm {
    // One slot more than the fields, because a label such as the fixed "Data bits" can appear
    // without a field. BuildLinkForm adds at most nine labels and eight fields.
    FormRow labels[MAX_FORM_FIELDS + 1];
    FieldDef fields[MAX_FORM_FIELDS];
    int fieldCount = 0;
    int labelCount = 0;
    bool fixedDataBits = false;
};

// The widest listed port name, so every name shows whole.
int PortFieldWidth()
{
    // For example, if the longest listed name has 12 characters, the width is 12. It never exceeds
    // 79 - 46 = 33, so the field ends inside the form.
    int width = PORT_WIDTH_MIN;
    for (int i = 0; i < COM_PORT_MAX && ComPortList[i]; i++)
        width = std::max(width, int(std::strlen(ComPortList[i])));
    return std::min(width, FORM_INNER_LEFT + FORM_INNER_WIDTH - VALUE_COL);
}

void AddLabel(LinkForm &form, int row, const char *label)
{
    form.labels[form.labelCount++] = {row, label};
}

void AddChoice(LinkForm &form, int row, const char *label, uint16_t *value,
               const char *const *words, int width)
{
    AddLabel(form, row, label);
    form.fields[form.fieldCount++] = {int16_t(row), int16_t(VALUE_COL), int16_t(width), DT_CHOICE,
                                      value, words, nullptr, FIELD_COLOUR};
}

void AddTyped(LinkForm &form, int row, const char *label, void *value, int16_t type, int width)
{
    AddLabel(form, row, label);
    // Typed fields get EF_REPLACE, while choice fields are built without it.
    form.fields[form.fieldCount++] = {int16_t(row), int16_t(VALUE_COL), int16_t(width), type,
                                      value, nullptr, nullptr, FIELD_COLOUR | EF_REPLACE};
}

void AddSerialFields(LinkForm &form, bool dataBitsEditable)
{
    // When no COM port is listed, the port field offers only "NONE".
    const char *const *ports = ComPortList[0] ? ComPortList : NO_PORT_WORDS;
    AddChoice(form, 9, "Port", &Setup.port, ports, PortFieldWidth());
    AddChoice(form, 10, "Baud rate", &Setup.baudRate, BAUD_WORDS, 5);
    if (dataBitsEditable)
        AddChoice(form, 11, "Data bits", &Setup.dataBits, DATA_BITS_WORDS, 1);
    else
        AddLabel(form, 11, "Data bits");
    // For the Sy/Max and Net-to-Net types, DrawLinkForm shows a fixed "8" in place of a data-bits
    // field.
    form.fixedDataBits = !dataBitsEditable;
    AddChoice(form, 12, "Stop bits", &Setup.stopBits, STOP_BITS_WORDS, 1);
    AddChoice(form, 13, "Parity", &Setup.parity, PARITY_WORDS, 4);
}

void AddTimeoutAndTrap(LinkForm &form)
{
    AddTyped(form, 15, "Timeout", &Setup.timeout, DT_UINT16, 6);
    AddChoice(form, 16, "Trap Errors", &Setup.TrapErrors, YES_NO_WORDS, 3);
}

LinkForm BuildLinkForm(uint16_t type)
{
    LinkForm form;
    // The types share Setup.route, labelled Route, Drop or Index depending on the type. Any other
    // type, such as None, gets an empty form that RunLinkTypeLoop never enters.
    switch (type) {
    case LT_SYMAX_COM:
    case LT_NET_TO_NET_COM:
        AddSerialFields(form, false);
        AddChoice(form, 14, "Error Check", &Setup.errorCheck, ERROR_CHECK_WORDS, 3);
        AddTimeoutAndTrap(form);
        AddTyped(form, 17, "Route", &Setup.route, DT_NUMBER_LIST, 31);
        break;
    case LT_GATEWAY_COM:
        AddSerialFields(form, true);
        AddTyped(form, 14, "Route", &Setup.route, DT_NUMBER_LIST, 31);
        break;
    case LT_MODBUS_RTU:
    case LT_MODBUS_ASCII:
        AddSerialFields(form, true);
        AddTimeoutAndTrap(form);
        AddTyped(form, 17, "Drop", &Setup.route, DT_NUMBER_LIST, 31);
        break;
    case LT_MODBUS_TCP:
        AddTyped(form, 9, "Host", HostEdit, DT_TEXT, 30);
        // Five digits: every TCP port number fits.
        AddTyped(form, 10, "Port", &Setup.tcpPort, DT_UINT16, 5);
        AddTimeoutAndTrap(form);
        AddTyped(form, 17, "Index", &Setup.route, DT_NUMBER_LIST, 31);
        break;
    default:
        break;
    }
    return form;
}

void DrawLinkForm(const LinkForm &form, uint16_t type, int typeColour)
{
    PutText("Connection type", FORM_TOP, LABEL_COL, LABEL_WIDTH, ' ', PT_RIGHT | ATTR_NORMAL);
    PutText(TYPE_NAMES[type], FORM_TOP, VALUE_COL, TYPE_WIDTH, ' ', typeColour);
    // Clears the form area first, so labels from the type shown before do not remain.
    for (int row = FORM_FIRST_ROW; row <= FORM_LAST_ROW; row++)
        PutText("", row, FORM_INNER_LEFT, FORM_INNER_WIDTH, ' ', ATTR_NORMAL);
    for (int i = 0; i < form.labelCount; i++)
        PutText(form.labels[i].label, form.labels[i].row, LABEL_COL, LABEL_WIDTH, ' ',
                PT_RIGHT | ATTR_NORMAL);
    if (form.fixedDataBits)
        PutText("8", 11, VALUE_COL, 1, ' ', FIELD_COLOUR);
    if (form.fieldCount > 0)
        ShowFields(form.fields, 0, form.fieldCount - 1, 0);
}

// The host field edits a copy that always ends within the record's text.
void LoadHostEdit()
{
    // The whole buffer is copied, and the last byte is then forced to a terminator, so a full
    // unterminated host text is cut by one character.
    std::memcpy(HostEdit, Setup.host, SETUP_TEXT_SIZE);
    HostEdit[SETUP_TEXT_SIZE - 1] = '\0';
}

// Bytes after the text's end are kept as the file had them unless the text changed.
void StoreHostEdit()
{
    // std::strlen(HostEdit) is at most SETUP_TEXT_SIZE - 1, so the zeroed record keeps a
    // terminator.
    if (std::strncmp(HostEdit, Setup.host, SETUP_TEXT_SIZE) != 0) {
        std::memset(Setup.host, 0, SETUP_TEXT_SIZE);
        std::memcpy(Setup.host, HostEdit, std::strlen(HostEdit));
    }
}

enum DialogEnd { DIALOG_ACCEPTED, DIALOG_CANCELLED };

DialogEnd RunLinkTypeLoop()
{
    for (;;) {
        // Out-of-range types are reset before TYPE_NAMES is indexed with them.
        if (Setup.LinkType > LT_MODBUS_TCP)
            Setup.LinkType = LT_SYMAX_COM;
        // The form is rebuilt and the host copy reloaded on every pass, because the type and the
        // record may have changed since the last one.
        LinkForm form = BuildLinkForm(Setup.LinkType);
        LoadHostEdit();
        DrawLinkForm(form, Setup.LinkType, ATTR_REVERSE);

        int key = GetKey();
        int start;
        switch (key) {
        case ' ':
        case '+':
        case K_RIGHT:
        case '-':
        case K_LEFT:
            Setup.LinkType = StepLinkType(Setup.LinkType, key == '-' || key == K_LEFT ? -1 : +1);
            AdjustRouteForLinkType(Setup);
            continue;
        case K_ENTER:
        case K_DOWN:
            start = 0;
            break;
        case K_UP:
            // Up enters the form at its last field, while Enter and Down enter at the first.
            start = form.fieldCount - 1;
            break;
        case K_ESC:
            return DIALOG_CANCELLED;
        default:
            Beep();
            continue;
        }
        if (form.fieldCount == 0)
            continue;

        DrawLinkForm(form, Setup.LinkType, ATTR_HIGHLIGHT);
        int end =
            EditFields(form.fields, 0, form.fieldCount - 1, start, FORM_TERMINATORS, EF_PRESET);
        // The host is stored before the key is checked, even on Esc. ConfigureLink then restores
        // the whole record through AbandonSetupEdit.
        StoreHostEdit();
        if (end == K_ESC)
            return DIALOG_CANCELLED;
        if (end == K_ENTER || end == K_F1)
            return DIALOG_ACCEPTED;
    }
}

// Opens the link the record describes and, when a new link came up, shows what is on it.
// (Whether a link was open is what counts: a new link may sit where the closed one was.)
void OpenAndIdentify()
{
    bool wasOpen = CurrentLink != nullptr;
    OpenLink();
    if (CurrentLink && !wasOpen)
        IdentifyModule(nullptr);
}

bool UsesComPort(uint16_t type)
{
    // Treats every type from LT_SYMAX_COM to LT_MODBUS_ASCII as using a COM port.
    return type >= LT_SYMAX_COM && type <= LT_MODBUS_ASCII;
}

// The three outcomes of reading a setup file, shared by start-up and "Load from file".
void ApplySetupFile(const char *name)
{
    SetupFileRead read = ReadSetupFile(name, Setup);
    if (read == SETUP_READ_WHOLE) {
        // Only a COM link needs its port listed: a Modbus TCP setup opens without one.
        if (!UsesComPort(Setup.LinkType) || Setup.port < ComPortCount()) {
            OpenAndIdentify();
            return;
        }
        ShowError("The saved link is not in current choices.");
    } else {
        // A short or missing file leaves nothing usable, so defaults replace the record before the
        // dialog.
        Setup = DefaultSetup();
        ShowError(read == SETUP_READ_SHORT ? "Can't read setup file. Use SETUP to change it"
                                           : "Can't locate setup file.");
    }
    ConfigureLink();
}

std::string AbsolutePath(const char *name)
{
    std::string found = ExistingFileName(name);
    if (!found.empty() && found[0] == '/')
        return found;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return found;
    return std::string(cwd) + "/" + found;
}

} // namespace

const char *StartupSetupPath()
{
    // Falls back to SetupFileName when no absolute path has been recorded, for example after
    // ResetLinkConfig.
    return StartupPath.empty() ? SetupFileName : StartupPath.c_str();
}

void ResetLinkConfig()
{
    StartupPath.clear();
    std::memset(HostEdit, 0, sizeof HostEdit);
}

LinkHandle *ConfigureLink()
{
    WindowSave *window = OpenWindow(7, 20, 18, 79, "CONFIGURE THIS COMPUTER");
    // COM ports are listed only on first need, since LoadStartupSetup normally lists them already.
    if (!ComPortList[0])
        EnumerateComPorts();
    SetupRecord before = Setup;

    if (RunLinkTypeLoop() == DIALOG_ACCEPTED) {
        if (LinkRouteDiffers(Setup, before))
            CloseCurrentLink();
        OpenAndIdentify();
        // The save prompt appears only when a link actually opened.
        if (CurrentLink)
            SaveSetup();
    } else {
        AbandonSetupEdit(before);
    }
    CloseWindow(&window);
    return CurrentLink;
}

void AbandonSetupEdit(const SetupRecord &before)
{
    // Cancelling after no change restores nothing and shows no message.
    if (!SetupRecordsDiffer(Setup, before))
        return;
    ShowError("Edit aborted by ESC. Modifications lost.");
    Setup = before;
}

void SaveSetup()
{
    if (!Confirm("Write setup to startup file?"))
        return;
    // Always writes the start-up file, even after another file was loaded through LoadSetupFile.
    switch (WriteSetupFile(StartupSetupPath(), Setup)) {
    case REPLACE_DONE:
        break;
    case REPLACE_CANT_OPEN:
        ShowError("Can't open setup file");
        break;
    case REPLACE_CANT_WRITE:
        ShowError("Can't save setup file");
        break;
    }
}

LinkHandle *LoadStartupSetup(const char *name)
{
    // CurrentLink is cleared without being closed. Setup is also zeroed before reading, so a short
    // read starts from a known record.
    CurrentLink = nullptr;
    ForgetTerminalPort();
    SetSetupFileName(name);
    // SetSetupFileName must come first, because AbsolutePath reads SetupFileName.
    StartupPath = AbsolutePath(SetupFileName);
    EnumerateComPorts();
    Setup = SetupRecord{};
    ApplySetupFile(SetupFileName);
    RegisterPrintScreen();
    return CurrentLink;
}

LinkHandle *LoadSetupFile()
{
    WindowSave *window = OpenWindow(6, 38, 9, 63, "LOAD SETUP FROM FILE");
    PutText("New setup file to load", 7, 40, 0, ' ', ATTR_NORMAL);
    // Four spare bytes hold the ".STP" appended after picking.
    char name[PICK_RESULT_SIZE + 4];
    if (!PickFile(8, 40, "*.STP", name, PICK_RESULT_SIZE, 1)) {
        CloseWindow(&window);
        return CurrentLink;
    }
    std::strcat(name, ".STP");
    // The link is closed first, so OpenAndIdentify sees no open link and identifies the new one.
    CloseCurrentLink();
    ForgetTerminalPort();
    ApplySetupFile(name);
    RegisterPrintScreen();
    CloseWindow(&window);
    return CurrentLink;
}

void DeleteFiles(const char *extension, const char *title)
{
    WindowSave *window = OpenWindow(10, 20, 12, 60, title);
    PutText("File to delete:", 11, 22, 0, ' ', ATTR_NORMAL);
    std::string pattern = std::string("*") + extension;
    char name[PICK_RESULT_SIZE];
    // Keeps offering files until the picker is left. The file is opened first so that a missing
    // file is reported instead of being deleted.
    while (PickFile(11, 38, pattern.c_str(), name, 1)) {
        std::string file = std::string(name) + extension;
        FILE *f = OpenExistingFile(file.c_str(), "rb");
        if (f) {
            std::fclose(f);
            DeleteExistingFile(file.c_str());
        } else {
            ShowErrorF("Can't find file \"%s\"", file.c_str());
        }
    }
    CloseWindow(&window);
}
