/*
 * Connects the lower layers' hooks to the functions that serve them, once per process. The layers'
 * own install functions run first, then the plug-in window, scanner and list entries of CoreHooks
 * are set here.
 */
#include "standalone/UpwardHooks.h"

#include <mutex>

#include "account/AccountPanelHook.h"
#include "browser/PresetBrowserHooks.h"
#include "core/presets/PresetHooks.h"
#include "core/shared/CoreHooks.h"
#include "editors/EditorHooks.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/PluginListWindow.h"
#include "standalone/PluginWindows.h"
#include "ui/UiHooks.h"

void installUpwardHooks()
{
    // A second thread calling meanwhile waits until the first has finished, so it cannot return
    // with only some hooks set.
    static std::once_flag installed;
    std::call_once (installed,
                    []
                    {
                        installPresetHooks();
                        installUiHooks();
                        installEditorHooks();
                        installAccountPanel();
                        installPresetBrowser();

                        auto& hooks = CoreHooks::get();
                        hooks.closeHostedPluginWindows = closeAllPluginWindows;
                        // Each call makes a new scanner, which the caller owns.
                        hooks.createPluginScanner = []() -> std::unique_ptr<juce::KnownPluginList::CustomScanner>
                        { return std::make_unique<CustomPluginScanner>(); };
                        hooks.openPluginListWindow = []
                        { new PluginListWindow(); }; // shows itself and deletes itself when closed
                    });
}
