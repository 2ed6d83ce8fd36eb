/*
 * Stores UI functions in the slots of the CoreHooks object, so a caller of the hooks reaches the
 * style sheet, the toasts and the floating windows without naming them.
 */
#include "ui/UiHooks.h"

#include "core/InternalPlugin.h"
#include "core/shared/CoreHooks.h"
#include "ui/DisplayWindow.h"
#include "ui/FloatingWindows.h"
#include "ui/LookAccess.h"

void installUiHooks()
{
    auto& hooks = CoreHooks::get();

    hooks.installLook = StyleSheetLookups::installStyleSheet;
    hooks.findIcon = StyleSheetLookups::findIcon;
    hooks.findModTypeIcon = StyleSheetLookups::findModTypeIcon;
    hooks.findColour = StyleSheetLookups::findColour;

    // The shared data's receiver of the core's messages: they become toasts.
    hooks.showToast = [] (const juce::String& text) { DisplayWindow::show (text); };

    hooks.closeFloatingWindows = [] (const InternalPlugin* processor)
    {
        // Without a message manager, or on another thread, the hook does nothing, so windows are
        // closed on the message thread only.
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        FloatingWindows::closeWindowsOf (processor);

        if (processor != nullptr && processor->isMasterProcessor())
            FloatingWindows::removeAll();
    };
}
