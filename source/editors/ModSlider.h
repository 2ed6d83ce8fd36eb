#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/modulation/AutoMod.h"
#include "ui/SyncRepaintComponent.h"

/** The depth slider of one modulation link in the link viewer: a vertical slider of -100..100 %
    (double-click or alt-click back to 0) over two bars that show the driving modulator's output as it
    runs, growing from the centre line up for positive and down for negative output. It repaints from
    the display's vertical blank (at most 40 times a second). The modulator's output is read from what
    it published (AutoMod::getDisplayValues). Message thread. */
class ModSlider : public juce::Slider, private SyncRepaintProxy
{
public:
    explicit ModSlider (juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~ModSlider() override;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

    void paint (juce::Graphics& g) override;

private:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};
