#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

class SyncRepaintComponent;

/** Base of the typed modulator editors that the modulators' createEditor returns and the rack's
    containers own. It keeps its modulator alive (a reference) for as long as the editor lives and
    releases it after the subclass's children are gone; it paints and lays out nothing itself.
    Also home of the two drawings the editors' graphs and meters share. Message thread. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulatorToEdit);
    ~AutoModUI() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

    void paint (juce::Graphics&) override {}
    void resized() override {}

    /** The sheen overlay that graphs and meters draw last: a faint radial highlight (alpha 0.05) from
        the component's widget fill a third of the way to white, lit from where the component sits on
        its monitor. */
    static void drawSheenOverlay (juce::Graphics& g, juce::Component& component);

    /** Gives a graph its faded edges: installs its edge fade as the component effect, makes it
        non-opaque and makes sure the shared 128 x 128 edge mask exists. */
    static void installEdgeMask (SyncRepaintComponent& graph);

protected:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};
