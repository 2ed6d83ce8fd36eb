#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class MySharedData;

/** The beat cells of the metronome: one cell per beat of the bar, lit up to the current beat, from the
    shared play head; repaints every 50 ms. Message thread. */
class MetronomeDisplay : public juce::Component, private juce::Timer
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    /** The beat (0 .. cells - 1) of a position in quarter notes in a bar of numerator beats. A
        numerator below 1 counts as 1 and a negative position (pre-roll) counts back from the bar's
        end, so any host value gives a valid beat. */
    static int getBeatIndex (double ppq, int numerator);
    /** Cells drawn for a numerator (at least 1). */
    static int getNumCells (int numerator) { return juce::jmax (1, numerator); }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { repaint(); }

    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** Tap tempo and tempo entry with a beat display, tied to the shared play head: two taps set the tempo
    from their interval, the label takes a typed tempo, both limited to 20..300 bpm; a first tap
    without a second expires after 2 s. The top bar keeps it as a hidden child. Message thread. */
class MetronomeWidget : public juce::Component,
                        private juce::Timer,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    MetronomeWidget();
    ~MetronomeWidget() override;

    static constexpr double minBpm = 20.0;
    static constexpr double maxBpm = 300.0;

    /** One tap at nowMs (milliseconds of the high-resolution clock). */
    void tap (double nowMs);
    /** One 50 ms step at nowMs: follows the play head's tempo and expires a lone tap. */
    void update (double nowMs);

    juce::Label bpmLabel;
    juce::TextButton tapButton { "Tap" };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;

private:
    void timerCallback() override;
    void setTapColours (bool pending);

    MetronomeDisplay display;
    std::shared_ptr<MySharedData> sharedData;
    double shownBpm = 120.0;
    double tapStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
