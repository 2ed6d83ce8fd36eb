#pragma once

#include "editors/FFTScope.h"
#include "ui/QM_Slider.h"

class MultiBandEQProcessor;

/** The crossover EQ's own panel (450 x 250): the spectrum of its output over the full width and, under
    it, the knobs of the band gains "Low", "Mid", "Mid Hi" and "Hi", left to right. The crossover
    frequencies have no control here. Repaints every 50 ms besides its children's own repaints. Message
    thread.
*/
class MultiBandEQ_UI : public ColorShiftingComponent, private juce::Timer
{
public:
    /** processor: not owned; it outlives the panel. */
    explicit MultiBandEQ_UI (MultiBandEQProcessor& processor);
    ~MultiBandEQ_UI() override;

    /** The spectrum over the top 55 %, then four knobs of a quarter width each (W / 4, integer) 4 px
        below it; a remainder of the width stays empty at the right. */
    void resized() override;
    /** Draws nothing of its own. */
    void paint (juce::Graphics&) override {}

    static constexpr int defaultWidth = 450;
    static constexpr int defaultHeight = 250;

private:
    void timerCallback() override;

public:
    QM_Slider hiKnob;
    QM_Slider midKnob;
    QM_Slider midHiKnob;
    QM_Slider lowKnob;
    FFTScope fftScope;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
