#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The process's open windows of hosted plug-ins, newest last; the list owns them. Message thread. */
juce::OwnedArray<juce::DocumentWindow>& getActivePluginWindows();

/** Deletes every open plug-in window, newest first. The master processor's destructor calls it.
    Message thread. */
void closeAllPluginWindows();
