#pragma once

#include <juce_graphics/juce_graphics.h>

/** What the core takes from the program's look: the icons that parameters and modulators carry and a
    few of the look's own colours. The look (StyleSheet) lives in the ui layer, which answers these
    through its hooks (CoreHooks: findIcon, findModTypeIcon, findColour), so the core reads it without
    including it; before the hooks are installed there is no icon and every colour is transparent black.
    The program's look is made the default look-and-feel by installStyleSheet (core/shared/MySharedData.h). */
namespace LookAccess
{
enum class Icon
{
    noEntryRed, ///< a channel strip's "Mute"
    powerOff,   ///< a processor's "Enabled" (both states)
    bolt,       ///< a processor's "Live"
    metronome,  ///< a modulator's "Sync" switch
    cycleLime   ///< the curve modulator's "Loop Mode" (on)
};

enum class Colour
{
    yellow,
    lightBlue,
    widgetFill
};

/** The icon's path, or nullptr when the default look-and-feel is not the program's look. */
const juce::Path* findIcon (Icon icon);

/** The icon of modulator type id 0..8, or nullptr for other ids or without the program's look. */
const juce::Path* findModTypeIcon (int typeId);

/** The default look-and-feel's colour for the look's own colour id. */
juce::Colour findColour (Colour colour);
} // namespace LookAccess
