#pragma once

#include "editors/AutoModUI.h"
#include "editors/WaveGeneratorGraph.h"
#include "ui/QM_Slider.h"

class WaveGenMod;

/** The wave generator's editor: its waveform graph (dragging sets "Freq" and "Amp"; the wave chooser in
    the graph's corner) over the knobs "Freq", "Amp", "Skew" and "Phase", with "Sync" above "Range" at the
    right. Message thread.
*/
class WaveGenModUI : public AutoModUI
{
public:
    explicit WaveGenModUI (WaveGenMod* modulatorToEdit);
    ~WaveGenModUI() override;

    void paint (juce::Graphics& g) override;
    /** Graph over the top 60 %; the knobs under it unless they would be narrower than 10 px. */
    void resized() override;

    WaveGeneratorGraph& getGraph() noexcept { return graph; }
    QM_Slider& getFreqSlider() noexcept { return freq; }
    QM_Slider& getAmpSlider() noexcept { return amp; }
    QM_Slider& getSkewSlider() noexcept { return skew; }
    QM_Slider& getPhaseSlider() noexcept { return phase; }
    QM_Slider& getSyncSlider() noexcept { return sync; }
    QM_Slider& getRangeSlider() noexcept { return range; }

private:
    QM_Slider freq, amp, skew, phase, sync, range;
    WaveGeneratorGraph graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenModUI)
};
