#pragma once

#include "ui/SyncRepaintComponent.h"

class SimpleLimiter;

/** A narrow control strip for one SimpleLimiter: a power button, a vertical bar for the ceiling (-12..-3
    dB) that also shows the current gain reduction, and two small knobs for attack (0.1..20 ms) and
    release (5..2500 ms). It edits the limiter's fields directly (nothing here is automatable); times are
    converted with the shared data's sample rate (44100 when none is known) at each edit.

    A refresh shows the limiter's settings without writing them back, so a setting outside a control's
    range stays as it is until the user moves that control. Message thread.
*/
class LimiterControl : public SyncRepaintComponent, private juce::ChangeListener
{
public:
    /** limiter: not owned; it outlives the strip. */
    explicit LimiterControl (SimpleLimiter& limiter);
    ~LimiterControl() override;

    /** Shows the limiter's enabled flag, threshold, attack and release; only once the strip is ready to
        paint (it catches up at its first paint on screen, the next layout or change message). */
    void refreshFromLimiter();

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The bar's share of the ceiling's height for a linear gain: 0 without reduction, 1 at 24 dB or
        more (a gain of 0 included). */
    static float reductionFraction (float gain) noexcept;
    /** The reduction bar inside the ceiling slider's bounds for a fraction d: from its top, 2 px in. */
    static juce::Rectangle<int> reductionBarBounds (juce::Rectangle<int> ceiling, float d) noexcept;
    /** Gold, brighter and turned toward green as d grows. */
    static juce::Colour reductionColour (float d) noexcept;

    /** The sample rate the times are converted with. */
    double getRate() const;

    juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
    juce::Slider ceilingSlider, attackSlider, releaseSlider;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void lookAndFeelChanged() override;
    void setButtonImages();

    SimpleLimiter* limiter;
    bool refreshedOnScreen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterControl)
};
