#include <gtest/gtest.h>

#include "core/frame/ChannelNode.h"
#include "core/shared/MySharedData.h"
#include "core/StateTestProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/OscScope.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
/** Writes count values start, start + step, ... into the processor's output scope queue, as the strip does. */
void feedScope (InternalPlugin& processor, float start, float step, int count)
{
    auto queue = processor.out.getScopeQueue (0);
    for (int i = 0; i < count; ++i)
        queue->writeSample (start + step * (float) i);
}

/** A strip prepared at 44.1 kHz, fed blocks of a constant level on both channels. */
struct MeteredStrip
{
    MeteredStrip()
    {
        strip.prepare (44100.0);
        strip.getLevel (0); // switches the meters on
    }

    void feed (float level, int numSamples = 4410)
    {
        juce::AudioBuffer<float> block (2, numSamples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, numSamples);
        strip.process (block);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    ChannelNode strip;
};
} // namespace

// The scope shows the output strip's channel 0 as the strip thins it out: one value every 2 ms of
// processed audio. A 50 Hz sine at 48 kHz (one value every 96 samples) repeats every 10 ring values.
TEST (OscScope, RingHoldsTheOutputThinnedToOneValueEveryTwoMilliseconds)
{
    StateTestProcessor processor;
    OscScope scope (&processor);
    TestWindow window (scope, 400, 100);
    ASSERT_EQ (scope.getRingLength(), 200);

    scope.drainQueue(); // asks for the queue: the strip feeds it from now on
    ProcessDriver driver (processor, 48000.0, 480, ProcessDriver::sine (50.0, 0.5f, 48000.0));
    driver.start();
    // 200 ring values take 400 ms; the strip's queue holds 255, so drain on the way.
    for (int i = 0; i < 12; ++i)
    {
        ASSERT_TRUE (driver.waitForBlocks (5));
        scope.drainQueue();
    }
    ASSERT_TRUE (driver.stop());
    scope.drainQueue();

    const auto ring = scope.getSamplesOldestFirst();
    ASSERT_EQ (ring.size(), 200);
    for (int i = 0; i + 10 < ring.size(); ++i)
        ASSERT_NEAR (ring[i], ring[i + 10], 1.0e-3f) << "value " << i;
    EXPECT_GT (ring[0] * ring[0] + ring[5] * ring[5], 0.0f);
    EXPECT_NEAR (scope.getAmplitude(), 0.5f, 0.03f);
    EXPECT_LT (scope.getWritePosition(), scope.getRingLength());
}

// More values than the ring holds between two paints: only the newest ring length remain, in order.
TEST (OscScope, OverflowKeepsTheNewestValuesInOrder)
{
    StateTestProcessor processor;
    OscScope scope (&processor);
    scope.setSize (200, 100);
    ASSERT_EQ (scope.getRingLength(), 100);

    feedScope (processor, 0.0f, 0.001f, 250);
    scope.drainQueue();
    auto ring = scope.getSamplesOldestFirst();
    EXPECT_FLOAT_EQ (ring.getFirst(), 0.150f);
    EXPECT_FLOAT_EQ (ring.getLast(), 0.249f);

    feedScope (processor, 0.250f, 0.001f, 30);
    scope.drainQueue();
    ring = scope.getSamplesOldestFirst();
    EXPECT_FLOAT_EQ (ring.getFirst(), 0.180f);
    EXPECT_FLOAT_EQ (ring.getLast(), 0.279f);
    for (int i = 1; i < ring.size(); ++i)
        ASSERT_GT (ring[i], ring[i - 1]) << "value " << i;
}

// Shortening the ring brings the write position inside it: the newest values still arrive after a
// resize from 1000 px (ring 500) to 200 px (ring 100), and the newest samples are kept in order.
TEST (OscScope, AShortenedRingKeepsItsWritePositionInside)
{
    StateTestProcessor processor;
    OscScope scope (&processor);
    scope.setSize (1000, 100);
    ASSERT_EQ (scope.getRingLength(), 500);

    feedScope (processor, 0.0f, 0.001f, 200);
    scope.drainQueue();
    feedScope (processor, 0.2f, 0.001f, 250);
    scope.drainQueue();
    ASSERT_EQ (scope.getWritePosition(), 450);

    scope.setSize (200, 100);
    ASSERT_EQ (scope.getRingLength(), 100);
    EXPECT_LT (scope.getWritePosition(), 100);
    EXPECT_FLOAT_EQ (scope.getSamplesOldestFirst().getLast(), 0.449f);

    feedScope (processor, 0.9f, 0.001f, 10);
    scope.drainQueue();
    const auto ring = scope.getSamplesOldestFirst();
    EXPECT_LT (scope.getWritePosition(), 100);
    EXPECT_FLOAT_EQ (ring.getLast(), 0.909f);
    EXPECT_FLOAT_EQ (ring[89], 0.449f);

    // Smaller than 50 x 50: ring and write position stay.
    scope.setSize (40, 100);
    EXPECT_EQ (scope.getRingLength(), 100);
    scope.setSize (2400, 100);
    EXPECT_EQ (scope.getRingLength(), OscScope::maxRingLength);
    EXPECT_FLOAT_EQ (scope.getSamplesOldestFirst().getLast(), 0.909f);
}

// The trace's scale and colour follow the ring's largest magnitude: silence scales as +-0.2 in the
// dimmest colour, full scale gives k = 0.5, only +-2 gives the full turn, brightness and saturation.
TEST (OscScope, AmplitudeAndTraceColourTable)
{
    struct Row
    {
        float peak;
        float amplitude;
        float k;
    };
    const Row rows[] = { { 0.0f, 0.2f, 0.2f },  { 0.1f, 0.2f, 0.2f }, { 1.0f, 1.0f, 0.5f },
                         { -1.0f, 1.0f, 0.5f }, { 2.0f, 2.0f, 1.0f }, { 3.0f, 3.0f, 1.0f } };

    const auto text = juce::Colour::fromHSV (0.3f, 0.5f, 0.5f, 1.0f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.peak);
        StateTestProcessor processor;
        OscScope scope (&processor);
        scope.setSize (200, 100);
        feedScope (processor, 0.0f, 0.0f, 50);
        feedScope (processor, row.peak, 0.0f, 1);
        scope.drainQueue();
        EXPECT_FLOAT_EQ (scope.getAmplitude(), row.amplitude);

        const auto c = OscScope::traceColour (text, scope.getAmplitude());
        EXPECT_NEAR (c.getHue(), std::fmod (0.3f + 0.2f * row.k, 1.0f), 0.01f);
        EXPECT_NEAR (c.getBrightness(), 0.5f + 0.5f * row.k, 0.01f);
        EXPECT_NEAR (c.getSaturation(), 0.4f + 0.6f * row.k, 0.01f);
    }
}

// On screen: no processor draws only the background; silence draws a flat line across the middle
// of the band; a sine draws a trace over the whole band.
TEST (OscScope, SnapshotsOfSilenceAndASine)
{
    OscScope empty (nullptr);
    StateTestProcessor processor;
    OscScope scope (&processor);

    juce::Component page;
    page.setSize (300, 240);
    page.addAndMakeVisible (empty);
    page.addAndMakeVisible (scope);
    empty.setBounds (0, 0, 300, 100);
    scope.setBounds (0, 120, 300, 100);
    TestWindow window (page, 300, 240);

    const auto blank = window.snapshot();
    const juce::Rectangle<int> top (20, 10, 260, 20), middle (20, 160, 260, 20);
    EXPECT_EQ (blank.changedPixels (window.snapshot(), { 0, 0, 300, 100 }), 0);

    // What the lower scope's band looks like with nothing to draw: a scope without a processor there.
    // (The bound scope draws its ring from the start, so its own first picture is no empty reference.)
    juce::Component emptyPage;
    emptyPage.setSize (300, 240);
    OscScope emptyLower (nullptr);
    emptyPage.addAndMakeVisible (emptyLower);
    emptyLower.setBounds (0, 120, 300, 100);
    TestWindow emptyWindow (emptyPage, 300, 240);
    const auto noTrace = emptyWindow.snapshot();

    feedScope (processor, 0.0f, 0.0f, 150);
    scope.repaint();
    const auto flat = window.snapshot();
    EXPECT_GT (flat.changedPixels (noTrace, middle), 100) << "a flat trace through the middle";
    EXPECT_EQ (flat.changedPixels (noTrace, { 20, 130, 260, 10 }), 0) << "nothing near the top";

    for (int i = 0; i < 150; ++i)
        processor.out.getScopeQueue (0)->writeSample (std::sin ((float) i * 0.3f));
    scope.repaint();
    const auto sine = window.snapshot();
    EXPECT_GT (sine.changedPixels (noTrace, { 20, 130, 260, 10 }), 50) << "the trace reaches the top of the band";
    EXPECT_EQ (sine.changedPixels (blank, top), 0) << "the empty scope stays empty";
    sine.savePng (snapshotFolder().getChildFile ("OscScope.png"));
}

// The meter takes the strip's "Volume": its range, a name, and 0 dB as the parameter's default.
TEST (AudioLevelIndicator, BindsTheStripVolumeWithItsRange)
{
    MeteredStrip m;
    AudioLevelIndicator meter (&m.strip, "");
    EXPECT_FLOAT_EQ (meter.getMinDb(), -80.0f);
    EXPECT_FLOAT_EQ (meter.getMaxDb(), 6.0f);
    EXPECT_EQ (meter.getName(), m.strip.volume.getName (10));
    EXPECT_NEAR (m.strip.volume.convertFrom0to1 (m.strip.volume.getDefaultValue()), 0.0f, 1.0e-3f);
    ASSERT_NE (meter.getSlider(), nullptr);
    EXPECT_EQ (meter.getSlider()->getName(), meter.getName());

    // The slider shows only above 10 x 30 px.
    struct Row
    {
        int w, h;
        bool visible;
    };
    for (const auto row :
         { Row { 20, 100, true }, Row { 10, 100, false }, Row { 20, 30, false }, Row { 11, 31, true } })
    {
        meter.setSize (row.w, row.h);
        EXPECT_EQ (meter.getSlider()->isVisible(), row.visible) << row.w << " x " << row.h;
    }

    AudioLevelIndicator named (&m.strip, "Out");
    EXPECT_EQ (named.getName(), "Out");
    EXPECT_EQ (named.getSlider()->getName(), "Out");
}

// Bars and markers: the RMS bar follows the level; the peak marker jumps up at once and falls by 5 %
// of the distance per paint after a drop; the red overlay appears only above 0.975 of the range.
TEST (AudioLevelIndicator, PeakHoldAndDecay)
{
    MeteredStrip m;
    AudioLevelIndicator meter (&m.strip, "In");
    meter.setSize (20, 100);

    m.feed (0.0f);
    auto r = meter.readChannel (0);
    EXPECT_EQ (r.rms, 0.0f) << "a level of 0 reads as -100 dB, below the floor";
    EXPECT_EQ (r.shownPeak, 0.0f);

    m.feed (0.5f); // -6.02 dB on a -80..6 dB meter
    r = meter.readChannel (0);
    const float half = (20.0f * std::log10 (0.5f) + 80.0f) / 86.0f;
    EXPECT_NEAR (r.rms, half, 1.0e-3f);
    EXPECT_NEAR (r.peak, half, 1.0e-3f);
    EXPECT_NEAR (r.shownPeak, half, 1.0e-3f) << "a higher peak moves the marker up at once";
    EXPECT_EQ (r.warningAlpha, 0.0f);

    m.feed (0.001f); // -60 dB
    const float low = 20.0f / 86.0f;
    float shown = half;
    for (int paint = 0; paint < 5; ++paint)
    {
        r = meter.readChannel (0);
        shown = shown * 0.95f + low * 0.05f;
        EXPECT_NEAR (r.shownPeak, shown, 1.0e-4f) << "paint " << paint;
        EXPECT_NEAR (r.peak, low, 1.0e-3f);
    }
    EXPECT_NEAR (meter.readChannel (1).shownPeak, low, 1.0e-3f)
        << "each channel keeps its own marker: 1 was not painted yet";

    // Warning overlay: none at or below 0.975 of the range, 0.33 at the top.
    struct Row
    {
        float position;
        float alpha;
    };
    for (const auto row : { Row { 0.9f, 0.0f }, Row { 0.975f, 0.0f }, Row { 0.9875f, 0.165f }, Row { 1.0f, 0.33f } })
    {
        const float db = -80.0f + 86.0f * row.position;
        m.feed (std::pow (10.0f, db / 20.0f));
        EXPECT_NEAR (meter.readChannel (0).warningAlpha, row.alpha, 0.01f) << row.position;
    }
}

TEST (AudioLevelIndicator, LevelToPositionTable)
{
    struct Row
    {
        float linear, minDb, maxDb, position;
    };
    const Row rows[] = { { 0.0f, -80.0f, 0.0f, 0.0f },    { -1.0f, -80.0f, 0.0f, 0.0f },
                         { 1.0f, -80.0f, 0.0f, 1.0f },    { 4.0f, -80.0f, 0.0f, 1.0f },
                         { 0.1f, -80.0f, 0.0f, 0.75f },   { 1.0f, -80.0f, 6.0f, 80.0f / 86.0f },
                         { 1.0e-6f, -80.0f, 0.0f, 0.0f }, { 0.5f, 0.0f, 0.0f, 0.0f } };
    for (const auto& row : rows)
        EXPECT_NEAR (AudioLevelIndicator::levelToPosition (row.linear, row.minDb, row.maxDb), row.position, 1.0e-4f)
            << row.linear << " on " << row.minDb << ".." << row.maxDb;
}

// On screen with a processor running a sine: both bars rise from the bottom; dragging the fader moves
// the strip's volume inside one gesture.
TEST (AudioLevelIndicator, ShowsLiveLevelsAndItsFaderWritesTheVolume)
{
    StateTestProcessor processor;
    AudioLevelIndicator meter (&processor.out, "Out");
    TestWindow window (meter, 30, 200);
    const auto silent = window.snapshot();

    ProcessDriver driver (processor, 48000.0, 480, ProcessDriver::sine (440.0, 0.5f, 48000.0));
    meter.readChannel (0); // switches the meters on
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (20));
    meter.repaint();
    const auto live = window.snapshot();
    ASSERT_TRUE (driver.stop());
    live.savePng (snapshotFolder().getChildFile ("AudioLevelIndicator.png"));

    EXPECT_GT (live.changedPixels (silent, { 0, 150, 30, 50 }), 100) << "bars near the bottom";
    EXPECT_GT (processor.out.getLevel (0), 0.3f);

    const float before = processor.out.volume.getValue();
    window.drag ({ 15.0f, 100.0f }, { 15.0f, 190.0f });
    EXPECT_LT (processor.out.volume.getValue(), before);
    EXPECT_FALSE (processor.out.volume.isInGesture()) << "the release ends the drag's gesture";
}

namespace
{
using CountingMeter = PaintCounting<AudioLevelIndicator>;
} // namespace

TEST (AudioLevelIndicator, RepaintsOnlyWhileItsLevelsMoveAndOnlyItsOwnArea)
{
    StateTestProcessor processor;
    juce::Component page;
    CountingMeter meter (&processor.out, "Out");
    meter.showSlider = false;
    PaintCounter neighbour;
    page.addAndMakeVisible (meter);
    page.addAndMakeVisible (neighbour);
    meter.setBounds (0, 0, 30, 200);
    neighbour.setBounds (40, 0, 30, 200);
    TestWindow window (page, 70, 200);

    // A sine whose amplitude the test sets; the driver's thread reads it block by block.
    std::atomic<float> amplitude { 0.0f };
    ProcessDriver driver (processor, 48000.0, 480,
                          [&amplitude] (juce::AudioBuffer<float>& block, juce::int64 start)
                          {
                              const auto a = amplitude.load();
                              for (int c = 0; c < block.getNumChannels(); ++c)
                                  for (int i = 0; i < block.getNumSamples(); ++i)
                                      block.setSample (c, i, a * (float) std::sin (0.0576 * (double) (start + i)));
                          });
    meter.readChannel (0); // switches the meters on
    driver.start();

    // Silence: once the window of the meters has passed and the markers rest, nothing repaints.
    ASSERT_TRUE (driver.waitForBlocks (40));
    pumpMessageLoop (600);
    const int restingMeter = meter.paints, restingNeighbour = neighbour.paints;
    ASSERT_TRUE (driver.waitForBlocks (20));
    pumpMessageLoop (300);
    EXPECT_EQ (meter.paints, restingMeter) << "silent levels do not change the picture";

    // A level: the meter repaints on the vertical blank, its neighbour does not.
    amplitude.store (0.5f);
    ASSERT_TRUE (driver.waitForBlocks (20));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return meter.paints > restingMeter + 3; }));
    // More than three repaints of the meter; the window system may repaint the whole window once meanwhile.
    EXPECT_LE (neighbour.paints, restingNeighbour + 1) << "the meter's repaints cover only its own area";
    EXPECT_GT (processor.out.getLevel (0), 0.2f);

    // Hidden, it asks for nothing although its levels move.
    meter.setVisible (false);
    pumpMessageLoop (50);
    const int hidden = meter.paints;
    pumpMessageLoop (300);
    EXPECT_EQ (meter.paints, hidden);
    ASSERT_TRUE (driver.stop());
}
