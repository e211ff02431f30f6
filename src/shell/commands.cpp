/*
 * Carries out the menu choices: RunMenuCommand maps each code to a command, with 1xx for online
 * edits, 2xx for offline functions, 3xx for tools and 4xx for setup. Commands that need a module
 * go through EnsureModule, which configures a link when none is open and then checks the module's
 * identity. Commands that configure, load or use a link store the link they return in CurrentLink.
 * Many commands are empty bodies, so their menu entries return at once.
 */
#include "shell/commands.h"

#include "link/link_config.h"
#include "link/open_link.h"
#include "shell/shell.h"
#include "tools/register_viewer.h"
#include "tools/revision.h"
#include "tools/terminal.h"
#include "ui/keyboard.h"

// Set only after the offline port edit (203) and a fetch from the module (207).
bool OfflineDirty = false;

// The commands of the later subsystems. Each is filled in where its subsystem lands; until then
// it does nothing and the menu loop simply goes on.
namespace {

void EditPortsOnlineCommand() {}
void EditMastersOnlineCommand() {}
void EditMapperOnlineCommand() {}
void LoadOfflineFileCommand() {}
void SaveOfflineFileCommand() {}
void EditPortsOfflineCommand() {}
void EditMastersOfflineCommand() {}
void EditMapperOfflineCommand() {}
void SendToModuleCommand() {}
void FetchFromModuleCommand() {}
void PrintReportCommand() {}
void DeleteConfigurationFileCommand()
{
    // Deletes files with the .TLK extension under the given title.
    DeleteFiles(".TLK", "DELETE CONFIGURATION FILE");
}
void ViewRegistersCommand()
{
    // The viewer needs a link: one is configured if none is open, and if that fails the viewer is
    // not started.
    if (!CurrentLink)
        CurrentLink = ConfigureLink();
    if (CurrentLink)
        CurrentLink = RunRegisterViewer();
}
void ViewRevisionCommand() { ShowModuleRevisions(); }
void ViewStatisticsCommand() {}
void TerminalCommand() { CurrentLink = RunTerminal(); }
void DownloadFirmwareCommand() {}
void WriteEepromCommand() { WriteSetupToEeprom(); }
void ConfigureLinkCommand()
{
    CurrentLink = ConfigureLink();
}
void ConfigureTerminalCommand() { ConfigureTerminal(1); }
void ConfigureViewerCommand() { ConfigureRegisterViewer(1); }
void LoadSetupFileCommand()
{
    CurrentLink = LoadSetupFile();
}

} // namespace

// False when no link is open and none can be configured, or when IdentifyModule with "VARN"
// returns 0.
bool EnsureModule()
{
    if (!CurrentLink)
        CurrentLink = ConfigureLink();
    if (!CurrentLink)
        return false;
    return IdentifyModule("VARN") != 0;
}

void RunMenuCommand(int code)
{
    switch (code) {
    case 101: if (EnsureModule()) EditPortsOnlineCommand(); break;
    case 102: if (EnsureModule()) EditMastersOnlineCommand(); break;
    case 103: if (EnsureModule()) EditMapperOnlineCommand(); break;
    case 201: LoadOfflineFileCommand(); break;
    case 202: SaveOfflineFileCommand(); break;
    // Unlike 207, this marks the offline data changed without any module check.
    case 203: EditPortsOfflineCommand(); OfflineDirty = true; break;
    case 204: EditMastersOfflineCommand(); break;
    case 205: EditMapperOfflineCommand(); break;
    case 206: if (EnsureModule()) SendToModuleCommand(); break;
    case 207:
        if (EnsureModule()) {
            FetchFromModuleCommand();
            OfflineDirty = true;
        }
        break;
    case 208: PrintReportCommand(); break;
    case 209: DeleteConfigurationFileCommand(); break;
    case 210: break; // "Quit offline functions": back to the bar
    case 301: ViewRegistersCommand(); break;
    case 302:
        if (EnsureModule()) {
            ViewRevisionCommand();
            // After the revisions are shown, an Escape keystroke is queued as the next key read.
            StuffKeys("\x1b");
        }
        break;
    case 303: if (EnsureModule()) ViewStatisticsCommand(); break;
    case 304: TerminalCommand(); break;
    case 305: DownloadFirmwareCommand(); break;
    case 306: if (EnsureModule()) WriteEepromCommand(); break;
    case 401: ConfigureLinkCommand(); break;
    case 402: ConfigureTerminalCommand(); break;
    case 403: ConfigureViewerCommand(); break;
    case 404: LoadSetupFileCommand(); break;
    // Unknown codes are ignored.
    default: break;
    }
}
