#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the display shows in area (screen pixels, the root window's), read back from the X server with
    every window over it (a plug-in's own child windows included). An invalid image when there is no display
    or the area is empty. The X library is loaded at run time: its headers' macros clash with the
    framework's names, so no test file needs them. */
juce::Image readScreenArea (juce::Rectangle<int> areaInScreenPixels);
