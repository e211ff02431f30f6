/*
 * Starts the program and runs its menu loop. RunShell answers --help and --version before touching
 * the terminal, then checks the console and takes over the screen; --key-test runs only the key
 * test. Otherwise it draws the title screen, types the arguments ahead as keys, loads VARNSW.STP
 * into CurrentLink and saves the base screen. It then feeds each code MenuPass returns back into
 * MenuPass until it gets 999.
 */
#include "shell/shell.h"

#include <cstdio>
#include <cstring>

#include "link/link_config.h"
#include "link/open_link.h"
#include "platform/console.h"
#include "shell/commands.h"
#include "shell/key_test.h"
#include "shell/menu.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/screen.h"

LinkHandle *CurrentLink = nullptr;

namespace {

constexpr int MENU_ROW = 4;
// The first pass highlights menu 1 with its item 2 pre-selected.
constexpr int FIRST_CODE = 102;
constexpr int QUIT_CODE = 999;
constexpr size_t ARGUMENT_LIMIT = 131;

const char USAGE[] =
    "Usage: varnsw [KEYS...]\n"
    "The configuration and utility program for the VARN interface module.\n"
    "Each argument is typed ahead as keys; /D, /E and /R stand for DEL, Esc and Enter.\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "  --key-test  show the code of each key the terminal sends (Esc twice leaves)\n";

// Maps the letter after a slash to DEL, Esc or Enter. 0 means the slash is typed as an ordinary
// character.
int SlashKey(char c)
{
    switch (c) {
    case 'D': case 'd': return 127;
    case 'E': case 'e': return 27;
    case 'R': case 'r': return 13;
    default: return 0;
    }
}

} // namespace

std::string CommandLineKeys(int argc, char **argv)
{
    std::string keys;
    for (int i = 1; i < argc; ++i) {
        size_t len = strnlen(argv[i], ARGUMENT_LIMIT);
        for (size_t j = 0; j < len; ++j) {
            // A slash in the last place has nothing to pair with. "//E" types a slash, then Esc;
            // "1/R" types 1, then Enter. Arguments are joined with nothing between them.
            int key = argv[i][j] == '/' && j + 1 < len ? SlashKey(argv[i][j + 1]) : 0;
            if (key) {
                keys += char(key);
                ++j;
            } else {
                keys += argv[i][j]; // any other slash is typed as it is
            }
        }
    }
    return keys;
}

void DrawTitleScreen()
{
    PutText("V A R N", 1, 1, 79, ' ', PT_CENTER | ATTR_HIGHLIGHT);
    PutText("Corvane R&D", 2, 1, 0, ' ', ATTR_NORMAL);
    PutText("05MAY2008", 2, 70, 9, ' ', PT_RIGHT | ATTR_NORMAL);
    PutText("CONFIGURATION AND UTILITY SOFTWARE", 3, 1, 79, ' ', PT_CENTER | ATTR_NORMAL);
    PutText("Use arrows or initial capital letter to make menu selections", 16, 1, 0, ' ',
            ATTR_NORMAL);
    PutText("Use Esc to abort functions", 17, 1, 0, ' ', ATTR_NORMAL);
    PutText("Use F1 at any time to print the screen", 18, 1, 0, ' ', ATTR_NORMAL);
    PutText("Use F10 to clear error window (lower right screen corner)", 19, 1, 0, ' ',
            ATTR_NORMAL);
    PutText("Settings are kept in VARNSW.STP in the working directory", 20, 1, 0, ' ',
            ATTR_NORMAL);
    PutText("Run varnsw --key-test to check the keys of this terminal", 21, 1, 0, ' ',
            ATTR_NORMAL);
    PutText("VARNSW " VARNSW_VERSION " for Linux terminals", 24, 1, 79, ' ',
            PT_CENTER | ATTR_NORMAL);
}

int MenuPass(int code)
{
    code = RunMenu(MenuTable, MENU_ROW, code);
    // RunMenu gives 0 for Esc, so the next pass starts from menu 1, item 1.
    if (code / 100 == 0) {
        Beep();
    } else if (code / 100 >= 5) {
        bool quit = !OfflineDirty || Confirm("Edited or Fetched but not Written. Quit anyway?");
        code = quit ? QUIT_CODE : 0;
    } else {
        // The code is run and then returned, so the next pass reopens the same menu and item.
        RunMenuCommand(code);
    }
    RestoreBaseScreen();
    return code;
}

int RunShell(int argc, char **argv)
{
    // These options count only as the sole argument. Alongside other arguments they are typed
    // ahead like any keys.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("varnsw " VARNSW_VERSION);
        return 0;
    }
    const char *why = nullptr;
    if (!ConsoleUsable(&why)) {
        std::fprintf(stderr, "%s\n", why);
        return 1;
    }
    if (!InitScreen()) {
        std::fprintf(stderr, "varnsw: cannot take over the terminal\n");
        return 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--key-test") == 0) {
        RunKeyTest();
        ShutdownScreen();
        return 0;
    }
    DrawTitleScreen();
    StuffKeys(CommandLineKeys(argc, argv).c_str());
    // The setup file is read and its link opened (which also binds F1 to print the screen)
    // before the base screen is taken: the module's identity stays on the title screen.
    CurrentLink = LoadStartupSetup("VARNSW.STP");
    SaveBaseScreen();
    // Cleared after start-up, so only edits or fetches made from the menus make Quit ask for
    // confirmation.
    OfflineDirty = false;

    int code = FIRST_CODE;
    while (code != QUIT_CODE)
        code = MenuPass(code);

    ShutdownScreen();
    CloseCurrentLink();
    return 0;
}
