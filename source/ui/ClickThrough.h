#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Lets the mouse pass through a window on the desktop to whatever lies under it (a toast over a button):
    the window system delivers presses, moves and wheel turns to the window below, as if this one were not
    there. The framework's windowIgnoresMouseClicks style does that on Windows and macOS; on X11 it only
    stops the window from selecting button events, which then go to the root window and are lost, so
    there the window's input shape is made empty (the X shape extension, loaded at run time, as the
    framework loads its X libraries). Call it once the component is on the desktop. False when the
    window system could not be asked. Message thread. */
bool letClicksThrough (juce::Component& windowOnDesktop);
