/*
 * Registers two factories with the editor shell; each call builds a new component and hands it
 * back as a raw pointer, for the caller to own.
 */
#include "browser/PresetBrowserHooks.h"

#include "browser/PresetBrowserLayout.h"
#include "browser/PresetSavePanel.h"
#include "ui/AP_Layout.h"

void installPresetBrowser()
{
    auto& hooks = AP_Layout::hooks();
    hooks.createPresetBrowser = [] (InternalPlugin& processor) -> juce::Component*
    { return new PresetBrowserLayout (&processor); };
    hooks.createPresetSave = [] (InternalPlugin& processor) -> juce::Component*
    { return new PresetSavePanel (processor); };
}
