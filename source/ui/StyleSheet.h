#pragma once

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

/** The look-and-feel of the program: own colour ids and the vector icons that parameters and
    widgets take from the default look-and-feel.

    The plug-in core reads the icons and colours through core/LookAccess.h.
    One instance is the process-wide default (installStyleSheet); use it on the message thread.
*/
class StyleSheet : public juce::LookAndFeel_V4
{
public:
    /** Own colour ids (look them up with findColour on the default look-and-feel). */
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        outlineColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        widgetFillColourId = 10020,
        seedColourId = 10021,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        deepShadeColourId = 10034
    };

    StyleSheet();

    /** Red "no entry" sign: the icon of a channel strip's "Mute" parameter. */
    juce::DrawablePath noEntryRedIcon;
    /** Power symbol: the icon of a processor's "Enabled" parameter (both states). */
    juce::DrawablePath powerOffIcon;
    /** Lightning bolt: the icon of a processor's "Live" parameter. */
    juce::DrawablePath boltIcon;

    /** Two arrows in a circle: a modulator's "Sync" switch (both states). */
    juce::DrawablePath syncIcon;
    /** One icon per modulator type id 0..8; the envelope follower (2) and the curve (6) share a drawing. */
    std::array<juce::DrawablePath, 9> modTypeIcons;

    /** The installed default look-and-feel when it is a StyleSheet, else nullptr. Message thread. */
    static StyleSheet* getInstalled();

private:
    void buildIcons();
    void buildModulatorIcons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
