#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editors/MetaModPanel.h"
#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The rack's right side panel for the processor's MIDI modulators, titled "MIDI": its title and its
    ">>" collapse button (a collapsed panel expands on any other press in the program). Like the macro
    panel it sees every press of the program and takes part in the link gesture. Message thread. */
class MidiModPanel : public ColorShiftingComponent
{
public:
    explicit MidiModPanel (InternalPlugin* processor);
    ~MidiModPanel() override;

    /** Nothing to rebuild; the rack calls it with the macro panel's. */
    void rebuild() {}
    bool isCollapsed() const noexcept { return collapsed; }
    InternalPlugin* getProcessor() const noexcept { return processor; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    MetaModPanel::CollapseButton collapseButton { ">>" };

private:
    void onCollapseClicked();

    InternalPlugin* processor;
    bool collapsed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModPanel)
};
