#include "tools/print_screen.h"

#include <cstdlib>

#include "platform/files.h"
#include "ui/fields.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

namespace {

char PrintableCharacter(uint8_t c)
{
    switch (c) {
    case 0xBA:
        return '|';
    case 0xBB:
    case 0xBC:
    case 0xC8:
    case 0xC9:
        return '+';
    case 0xCD:
        return '-';
    default:
        return c < 0x20 || c > 0x7F ? '.' : char(c);
    }
}

} // namespace

std::string RenderScreenPrint(const uint8_t chars[][PRINT_SHADOW_COLUMNS],
                              const uint8_t attrs[][PRINT_SHADOW_COLUMNS], int highlightCode)
{
    std::string out;
    out.reserve(PRINT_ROWS * (2 * PRINT_COLUMNS + 3) + 1);
    for (int row = 0; row < PRINT_ROWS; row++) {
        for (int col = 0; col < PRINT_COLUMNS; col++)
            out += PrintableCharacter(chars[row][col]);
        out += '\r';
        for (int col = 0; col < PRINT_COLUMNS; col++) {
            int code = attrs[row][col];
            out += code != 0 && code != highlightCode ? '_' : ' ';
        }
        out += "\r\n";
    }
    out += '\x0C';
    return out;
}

namespace {

constexpr int NAME_WIDTH = 34;

// The prompt takes DOS names and Linux paths alike: a backslash separates directories as "/"
// does, a leading "~/" is the home directory, and each existing directory on the way is found
// whatever the case it was typed in (the prompt types upper case: "/TMP/SCR.TXT" is written to
// /tmp as SCR.TXT).
const char PRINT_NAME_ALLOWED[] = "A-Z0-9$.\\_~:/-";

std::string SystemPath(const char *name)
{
    std::string path = name;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    const char *home = std::getenv("HOME");
    if (path.compare(0, 2, "~/") == 0 && home && *home)
        path.replace(0, 1, home);
    return path;
}

// 0 when the page did not arrive whole: a full disk, or a spooler that refused the job (lp
// without a printer to send it to).
int WriteScreen(OutputFile *out, int highlightCode)
{
    std::string page = RenderScreenPrint(ScreenChars, ScreenAttrs, highlightCode);
    int written = WriteOutput(out, page.data(), page.size());
    return CloseOutputFile(out) && written;
}

} // namespace

int PrintScreen(int, int)
{
    WindowSave *window = OpenWindow(10, 20, 13, 58, "PRINT SCREEN");
    // The colour code the screen keeps for highlighted text: cells in it are not underlined.
    PutText("O", 11, 22, 1, ' ', ATTR_HIGHLIGHT);
    int highlightCode = ScreenAttrs[10][21];
    PutText("Output file:", 11, 22, 0, ' ', ATTR_NORMAL);

    char name[NAME_WIDTH + 1] = "LPT1:";
    for (;;) {
        int key = EditLine(name, 12, 22, NAME_WIDTH, '_', PRINT_NAME_ALLOWED, "\r\x1b",
                           ATTR_HIGHLIGHT | EF_PRESET | EF_REPLACE | EF_UPPER);
        if (key == K_ESC) {
            CloseWindow(&window);
            return 0;
        }
        OutputFile *out = OpenOutputFile(SystemPath(name).c_str());
        if (out) {
            CloseWindow(&window);
            // A print that went nowhere must not pass for done.
            if (!WriteScreen(out, highlightCode))
                ShowErrorF("Can't open file \"%s\" for write.", name);
            return 0;
        }
        ShowErrorF("Can't open file \"%s\" for write.", name);
    }
}

void RegisterPrintScreen()
{
    RemoveHotKey(K_F1);
    AddHotKey(K_F1, PrintScreen);
}
