#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The rack's left side panel for the processor's macro knobs, titled "META": collapses to a 20 px
    strip with its "<<" button. Shows the title and the collapse button; the knobs themselves come with
    the macro panel's own editor. Message thread. */
class MetaModPanel : public ColorShiftingComponent
{
public:
    explicit MetaModPanel (InternalPlugin* processor);
    ~MetaModPanel() override;

    /** Synchronises with the processor's macro list (the rack calls it at each synchronisation). */
    void rebuild();
    bool isCollapsed() const noexcept { return collapsed; }
    /** Number of macros shown (the rack compares it with the processor's macro count). */
    int getNumKnobs() const noexcept { return numKnobs; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton collapseButton { "<<" };

    // Shared with the MIDI panel.
    /** A collapse button: toggles on click, transparent body, grey text off and white on. */
    static void styleCollapseButton (juce::TextButton& button);
    /** title turned a quarter anticlockwise about the panel's centre, as a collapsed strip shows it. */
    static void drawRotatedTitle (juce::Graphics& g, juce::Component& panel, const juce::String& title,
                                  juce::Colour colour);
    /** Lays panel out, then the rack that holds it. */
    static void relayoutRack (juce::Component& panel);

private:
    void onCollapseClicked();

    InternalPlugin* processor;
    bool collapsed = false;
    int numKnobs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModPanel)
};
