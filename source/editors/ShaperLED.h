#pragma once

#include <atomic>

#include <juce_gui_basics/juce_gui_basics.h>

/** The compressor panel's indicator dot: an ellipse filling its bounds in the accent colour turned a
    third of the way to light green, as bright as the level it watches (0 dark .. 1 full), with a faint
    outline; it repaints itself every 50 ms. The compressor panel names it CompressorUI::ShaperLED.
    Message thread.
*/
class ShaperLED : public juce::Component, private juce::Timer
{
public:
    /** level: the value shown (0..1), e.g. CompressorProcessor::shaperLevel; not owned, must outlive the
        LED; null shows a dark dot. */
    explicit ShaperLED (const std::atomic<float>* level);
    ~ShaperLED() override;

    void paint (juce::Graphics& g) override;

    /** The fill for a level: accent interpolated 0.33 towards light green, brightness := level. */
    static juce::Colour fillFor (juce::Colour accent, float level);

private:
    void timerCallback() override { repaint(); }

    const std::atomic<float>* level;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperLED)
};
