/*
 * Keeps the open plug-in windows in a function-local static and empties it from the back.
 */
#include "standalone/PluginWindows.h"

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
