#pragma once

// What the editor-shell and secondary-window pages share: a test processor whose panel is a plain
// stand-in box, so the pictures show the shell and the windows, not a real panel.

#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestProcessor.h"
#include "ui/StyleSheet.h"

/** A stand-in panel: a shaded box with "processor panel" and its size written in it. */
struct SamplePanel : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (14.0f));
        g.drawText ("processor panel " + juce::String (getWidth()) + " x " + juce::String (getHeight()),
                    getLocalBounds(), juce::Justification::centred);
    }
};

/** The test processor called name, without knobs, whose panel is a SamplePanel of 600 x 320 (with Live when
    asked). */
inline TestProcessor::Setup sampleShellSetup (const juce::String& name, bool live)
{
    TestProcessor::Setup s;
    s.name = name;
    s.knobs = 0;
    s.live = live;
    s.panel = []
    {
        auto* panel = new SamplePanel();
        panel->setSize (600, 320);
        return static_cast<juce::Component*> (panel);
    };
    return s;
}
