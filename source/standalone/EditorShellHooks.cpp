/*
 * Runs three installers in turn: modulation rows, then account panel, then preset browser.
 */
#include "standalone/EditorShellHooks.h"

#include "account/AccountPanelHook.h"
#include "browser/PresetBrowserHooks.h"
#include "editors/ModRow.h"

void installEditorShellHooks()
{
    ModRow::installInEditorShell();
    installAccountPanel();
    installPresetBrowser();
}
