#include <gtest/gtest.h>

#include <cmath>

#include "core/shared/MySharedData.h"
#include "core/frame/SimpleLimiter.h"
#include "editors/LimiterControl.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

namespace
{
/** Runs a steady level through the limiter long enough for its ramp to settle (44.1 kHz lengths). */
void settleOn (SimpleLimiter& limiter, float level)
{
    limiter.setAttack (441.0f);
    juce::AudioBuffer<float> block (2, 4410);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), level, block.getNumSamples());
    limiter.process (block);
}

/** Rows (from the ceiling bar's top) in the bar's middle column whose colour is close to `colour`. */
int rowsOfColour (const Snapshot& shot, juce::Rectangle<int> ceiling, juce::Colour colour)
{
    int rows = 0;
    const int x = ceiling.getCentreX() - 6; // inside the bar, beside the thumb's middle
    for (int y = ceiling.getY(); y < ceiling.getBottom(); ++y)
    {
        const auto c = shot.image.getPixelAt (x, y);
        if (std::abs (c.getRed() - colour.getRed()) < 12 && std::abs (c.getGreen() - colour.getGreen()) < 12
            && std::abs (c.getBlue() - colour.getBlue()) < 12)
            ++rows;
    }
    return rows;
}
} // namespace

// The bar's share of the ceiling: 0 without reduction, d = -dB / 24 between, 1 from 24 dB on (and for a
// gain of 0); its rectangle hangs from the ceiling's top, 2 px in, never longer than the ceiling - 4.
TEST (LimiterControl, GainReductionBarTable)
{
    struct Row
    {
        float gain;
        float d;
    };
    const Row rows[] = { { 1.0f, 0.0f },        { 2.0f, 0.0f },  { 0.5f, 0.25086f }, { 0.25f, 0.50172f },
                         { 0.0631f, 0.99999f }, { 0.01f, 1.0f }, { 0.0f, 1.0f },     { -1.0f, 1.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR (LimiterControl::reductionFraction (row.gain), row.d, 1.0e-3f) << "gain " << row.gain;

    const juce::Rectangle<int> ceiling (0, 70, 20, 226);
    EXPECT_EQ (LimiterControl::reductionBarBounds (ceiling, 0.0f), juce::Rectangle<int> (2, 72, 16, 0));
    EXPECT_EQ (LimiterControl::reductionBarBounds (ceiling, 0.25f), juce::Rectangle<int> (2, 72, 16, 56));
    EXPECT_EQ (LimiterControl::reductionBarBounds (ceiling, 1.0f), juce::Rectangle<int> (2, 72, 16, 222));
    EXPECT_EQ (LimiterControl::reductionBarBounds ({ 0, 70, 3, 2 }, 1.0f), juce::Rectangle<int> (2, 72, 0, 0));

    // Dark gold at little reduction, bright and greener at 24 dB.
    EXPECT_LT (LimiterControl::reductionColour (0.1f).getBrightness(),
               LimiterControl::reductionColour (1.0f).getBrightness());
    EXPECT_GT (LimiterControl::reductionColour (1.0f).getHue(), LimiterControl::reductionColour (0.0f).getHue());
}

// On screen: a limiter taking about 6 dB off shows a bar a quarter of the ceiling's height, one taking 20 dB
// most of it; switched off, no bar whatever its last gain.
TEST (LimiterControl, ShowsTheLimitersGainReductionOnScreen)
{
    SimpleLimiter limiter;
    limiter.setThreshold (-6.0f);
    settleOn (limiter, 1.0f);
    ASSERT_NEAR (limiter.getGain(), 0.5f, 0.01f);

    LimiterControl strip (limiter);
    TestWindow window (strip, 72, 280);
    const auto ceiling = strip.ceilingSlider.getBounds();

    auto expectBar = [&] (const char* name)
    {
        SCOPED_TRACE (name);
        const float d = LimiterControl::reductionFraction (limiter.getGain());
        const auto shot = window.snapshot();
        shot.savePng (snapshotFolder().getChildFile (juce::String ("LimiterControl_") + name + ".png"));
        const int expected = LimiterControl::reductionBarBounds (ceiling, d).getHeight();
        EXPECT_NEAR (rowsOfColour (shot, ceiling, LimiterControl::reductionColour (d)), expected, 2);
        return shot;
    };

    expectBar ("6dB");
    limiter.setThreshold (-12.0f);
    settleOn (limiter, 2.5f);
    ASSERT_LT (limiter.getGain(), 0.11f);
    strip.refreshFromLimiter(); // the ceiling's thumb goes to -12 dB, out of the bar's way
    const auto reducing = expectBar ("20dB");

    limiter.setEnabled (false);
    const auto off = window.snapshot();
    const auto bar = LimiterControl::reductionBarBounds (ceiling,
                                                         LimiterControl::reductionFraction (limiter.getGain()));
    EXPECT_EQ (rowsOfColour (off, ceiling,
                             LimiterControl::reductionColour (LimiterControl::reductionFraction (limiter.getGain()))),
               0);
    EXPECT_GT (reducing.changedPixels (off, bar), bar.getWidth() * bar.getHeight() / 2);
}

// Opening the strip shows a limiter's settings without writing them back, also those outside the
// controls' ranges; a change message (a loaded state) refreshes it the same way.
TEST (LimiterControl, OpeningDoesNotWriteClampedValuesBack)
{
    MySharedData::getInstance()->setLiveSampleRate (44100.0f);
    SimpleLimiter limiter;
    limiter.setThreshold (-20.0f); // below the ceiling range (-12..-3)
    limiter.setAttack (2000.0f);   // 45 ms, above 20
    limiter.setRelease (10.0f);    // 0.2 ms, below 5
    limiter.setEnabled (false);

    LimiterControl strip (limiter);
    TestWindow window (strip, 72, 280);
    strip.refreshFromLimiter();
    pumpMessageLoop (100);

    EXPECT_FLOAT_EQ (strip.ceilingSlider.getValue(), -12.0);
    EXPECT_FLOAT_EQ (strip.attackSlider.getValue(), 20.0);
    EXPECT_FLOAT_EQ (strip.releaseSlider.getValue(), 5.0);
    EXPECT_FALSE (strip.enableButton.getToggleState());

    EXPECT_FLOAT_EQ (limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 2000.0f);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 10.0f);
    EXPECT_FALSE (limiter.isEnabled());

    juce::ValueTree state ("limiter");
    state.setProperty ("useLimiter", true, nullptr);
    state.setProperty ("limThreshold", -8.0f, nullptr);
    state.setProperty ("limAtt", 441.0f, nullptr);
    state.setProperty ("limRel", 44100.0f, nullptr);
    limiter.loadState (state);
    pumpMessageLoop (100);

    EXPECT_TRUE (strip.enableButton.getToggleState());
    EXPECT_FLOAT_EQ (strip.ceilingSlider.getValue(), -8.0);
    EXPECT_NEAR (strip.attackSlider.getValue(), 10.0, 1.0e-4);
    EXPECT_NEAR (strip.releaseSlider.getValue(), 1000.0, 1.0e-3);
    EXPECT_FLOAT_EQ (limiter.getAttack(), 441.0f);
}

// Edits write milliseconds as samples at the sample rate of the moment; the power button switches the
// limiter; the ceiling bar sets the threshold.
TEST (LimiterControl, EditsWriteTheLimiterAtTheCurrentRate)
{
    auto shared = MySharedData::getInstance();
    shared->setLiveSampleRate (48000.0f);
    SimpleLimiter limiter;
    LimiterControl strip (limiter);
    TestWindow window (strip, 72, 280);
    strip.refreshFromLimiter();

    const auto knob = strip.attackSlider.getBounds().getCentre().toFloat();
    window.drag (knob, knob.translated (0.0f, -40.0f));
    const double ms = strip.attackSlider.getValue();
    ASSERT_GT (ms, 2.1);
    EXPECT_NEAR (limiter.getAttack(), ms * 48.0, 1.0e-3 * ms * 48.0);

    shared->setLiveSampleRate (96000.0f);
    window.drag (knob, knob.translated (0.0f, -20.0f));
    const double later = strip.attackSlider.getValue();
    ASSERT_GT (later, ms);
    EXPECT_NEAR (limiter.getAttack(), later * 96.0, 1.0e-3 * later * 96.0);

    const auto release = strip.releaseSlider.getBounds().getCentre().toFloat();
    window.drag (release, release.translated (0.0f, 30.0f));
    EXPECT_NEAR (limiter.getRelease(), strip.releaseSlider.getValue() * 96.0, 1.0);

    ASSERT_TRUE (limiter.isEnabled());
    window.click (strip.enableButton.getBounds().getCentre().toFloat());
    EXPECT_FALSE (limiter.isEnabled());
    window.click (strip.enableButton.getBounds().getCentre().toFloat());
    EXPECT_TRUE (limiter.isEnabled());

    const auto ceiling = strip.ceilingSlider.getBounds();
    window.click ({ (float) ceiling.getCentreX(), (float) ceiling.getBottom() - 3.0f });
    EXPECT_NEAR (limiter.getThreshold(), strip.ceilingSlider.getValue(), 1.0e-4);
    EXPECT_LT (limiter.getThreshold(), -10.0f);
}

// Layout: button and ceiling bar at the left; the knobs at the right a third and two thirds down, only
// while the strip is wider than 50 px (narrower, they stay where they were).
TEST (LimiterControl, LayoutKeepsTheKnobsWhenNarrow)
{
    SimpleLimiter limiter;
    LimiterControl strip (limiter);

    strip.setSize (60, 300);
    EXPECT_EQ (strip.enableButton.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    EXPECT_EQ (strip.ceilingSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, 226));
    EXPECT_EQ (strip.attackSlider.getBounds(), juce::Rectangle<int> (23, 83, 33, 33));
    EXPECT_EQ (strip.releaseSlider.getBounds(), juce::Rectangle<int> (23, 193, 33, 33));

    strip.setSize (50, 200);
    EXPECT_EQ (strip.ceilingSlider.getBounds(), juce::Rectangle<int> (0, 70, 20, 126));
    EXPECT_EQ (strip.attackSlider.getBounds(), juce::Rectangle<int> (23, 83, 33, 33));
    EXPECT_EQ (strip.releaseSlider.getBounds(), juce::Rectangle<int> (23, 193, 33, 33));

    strip.setSize (51, 200);
    EXPECT_EQ (strip.attackSlider.getBounds(), juce::Rectangle<int> (14, 49, 33, 33));
    EXPECT_EQ (strip.releaseSlider.getBounds(), juce::Rectangle<int> (14, 126, 33, 33));
}

// The knobs' values fit their 33 px whatever the value: "2500ms" included, where the knob's usual font
// would cut it short.
TEST (LimiterControl, KnobValuesFitTheirKnobs)
{
    SimpleLimiter limiter;
    LimiterControl strip (limiter);
    strip.setSize (88, 300);
    for (auto* knob : { &strip.attackSlider, &strip.releaseSlider })
    {
        for (const double proportion : { 0.0, 0.2, 1.0 })
        {
            knob->setValue (knob->proportionOfLengthToValue (proportion), juce::dontSendNotification);
            const auto text = knob->getTextFromValue (knob->getValue());
            const auto w = (float) knob->getWidth(), h = (float) knob->getHeight();
            const auto font = StyleSheet::getRotaryValueFont (text, w, h);
            EXPECT_LE (font.getStringWidthFloat (text), w) << text;
            EXPECT_GE (font.getHeight(), 9.0f) << text;
        }
    }
    EXPECT_EQ (strip.releaseSlider.getTextFromValue (2500.0), "2500ms");
    EXPECT_GT (makeFont (12.0f).getStringWidthFloat ("2500ms"), 33.0f);
}
