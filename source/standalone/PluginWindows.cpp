#include "standalone/PluginWindows.h"

#include "core/InternalPlugin.h"

juce::OwnedArray<juce::DocumentWindow>& getActivePluginWindows()
{
    static juce::OwnedArray<juce::DocumentWindow> windows;
    return windows;
}

void closeAllPluginWindows()
{
    auto& windows = getActivePluginWindows();
    for (int i = windows.size(); --i >= 0;)
        windows.remove (i);
}

void InternalPlugin::closeHostedPluginWindows()
{
    closeAllPluginWindows();
}
