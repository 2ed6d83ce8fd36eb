#include "browser/PresetBrowserHooks.h"

#include "browser/PresetSavePanel.h"
#include "ui/AP_Layout.h"

void installPresetBrowser()
{
    // The browser window's and the save panel's components are made here; until they exist the
    // buttons open nothing.
    auto& hooks = AP_Layout::hooks();
    hooks.createPresetBrowser = [] (InternalPlugin&) -> juce::Component* { return nullptr; };
    hooks.createPresetSave = [] (InternalPlugin& processor) -> juce::Component*
    { return new PresetSavePanel (processor); };
}
