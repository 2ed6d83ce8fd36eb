#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Whether component is on screen: it and every ancestor visible, inside a desktop window that is not
    minimised. The same answer as juce::Component::isShowing, but the window's minimised state, which
    costs a round trip to the X server on Linux, is asked at most every 250 ms per window, so timers and
    vertical-blank steps of many widgets can ask on every tick. Message thread. */
bool isShowingOnScreen (const juce::Component& component);
