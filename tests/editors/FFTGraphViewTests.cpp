#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "editors/FFTGraphView.h"
#include "editors/FFTScope.h"
#include "processors/FFTProcessor.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

/** A feed at 48 kHz (N = 8192) that the test fills on its own thread. */
struct Feed
{
    Feed() { feed.prepareToPlay (48000.0, 480); }

    /** Pushes one analysis length of noise (N samples) through the feed's block hook. */
    void pushNoise (float amplitude = 0.5f)
    {
        auto block = makeNoise (2, feed.fftSize.load(), amplitude, seed++);
        juce::MidiBuffer midi;
        feed.process (block, midi);
    }

    juce::uint32 lastPush() const { return feed.lastPushTime.load(); }

    FFTProcessor feed;
    juce::int64 seed = 1;
};

/** Lets the view's posted start run, then stops its thread, so the test renders the frames itself. */
void takeOverFrames (FFTGraphView& view)
{
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return view.isThreadRunning(); }));
    ASSERT_TRUE (view.stopThread (30000));
}

/** Pixels of an image that are not fully transparent. */
int paintedPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

/** The largest channel spread (max - min of r, g, b) over the pixels of an image that are not transparent. */
int largestChannelSpread (const juce::Image& image)
{
    int spread = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                continue;
            const int hi = juce::jmax (c.getRed(), c.getGreen(), c.getBlue());
            const int lo = juce::jmin (c.getRed(), c.getGreen(), c.getBlue());
            spread = juce::jmax (spread, hi - lo);
        }
    return spread;
}
} // namespace

//==============================================================================
// A held value takes a larger new one and otherwise falls by 0.25 per frame toward 0, never past it; in
// difference mode the larger magnitude wins and it falls toward 0 from either side. A non-finite new value
// is no value: the held one falls as if nothing came, and nothing non-finite is ever held.
TEST (FFTGraphView, PeakHoldAndDecayTable)
{
    struct Row
    {
        bool difference;
        float held;
        float fresh;
        int frames; // frames with this new value
        float expected;
    };
    const Row rows[] = {
        { false, 1.0f, 2.0f, 1, 2.0f },       { false, 2.0f, 1.0f, 1, 1.75f },
        { false, 2.0f, 1.0f, 3, 1.25f },      { false, 2.0f, -10.0f, 12, 0.0f },
        { false, 0.1f, -3.0f, 1, 0.0f },      { false, 1.0f, notANumber, 1, 0.75f },
        { false, 1.0f, infinity, 1, 0.75f },  { false, 0.0f, infinity, 1, 0.0f },
        { false, 1.0f, -infinity, 2, 0.5f },  { true, 3.0f, -5.0f, 1, -5.0f },
        { true, -5.0f, 2.0f, 1, -4.75f },     { true, -0.1f, 0.05f, 1, 0.0f },
        { true, 0.1f, 0.0f, 1, 0.0f },        { true, 2.0f, 1.0f, 20, 1.0f },
        { true, -2.0f, -1.0f, 20, -1.0f },    { true, 0.0f, 0.0f, 3, 0.0f },
        { true, 2.0f, notANumber, 1, 1.75f }, { true, -2.0f, -infinity, 1, -1.75f },
        { true, 0.0f, infinity, 1, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ((row.difference ? "difference, held " : "magnitude, held ") + juce::String (row.held) + ", new "
                      + juce::String (row.fresh) + ", frames " + juce::String (row.frames));
        float held[2] = { row.held, row.held };
        const float fresh[2] = { row.fresh, row.fresh };
        for (int f = 0; f < row.frames; ++f)
            FFTGraphView::holdPeaks (held, fresh, 2, row.difference);
        EXPECT_FLOAT_EQ (held[0], row.expected);
        EXPECT_FLOAT_EQ (held[1], row.expected);
    }

    // No new spectrum at all (a quiet feed): the same fall.
    float held[3] = { 1.0f, -1.0f, 0.1f };
    FFTGraphView::holdPeaks (held, nullptr, 3, true);
    EXPECT_FLOAT_EQ (held[0], 0.75f);
    EXPECT_FLOAT_EQ (held[1], -0.75f);
    EXPECT_FLOAT_EQ (held[2], 0.0f);
}

// The outline maps held values onto the image (magnitude: 0.99 - v / 8 of the height from the top;
// difference: -24..24 dB bottom to top), skips non-finite points, and always closes at the bottom right.
TEST (FFTGraphView, OutlineMapsValuesAndSkipsNonFinitePoints)
{
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (0.0f, 100.0f, false, -24.0f, 24.0f), 99.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (4.0f, 100.0f, false, -24.0f, 24.0f), 49.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (24.0f, 100.0f, true, -24.0f, 24.0f), 0.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (0.0f, 100.0f, true, -24.0f, 24.0f), 50.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (-24.0f, 100.0f, true, -24.0f, 24.0f), 100.0f);

    const float held[] = { infinity, 4.0f, notANumber, 0.0f, -infinity };
    juce::Path path;
    FFTGraphView::buildOutline (path, held, 5, 200.0f, 100.0f, false, -24.0f, 24.0f);

    juce::Array<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        ASSERT_TRUE (std::isfinite (it.x1) && std::isfinite (it.y1));
        points.add ({ it.x1, it.y1 });
    }
    // (0,0), (0,1), then (0,h) up to the first point (0,49), the points at j = 1 and 3, and (w,h).
    const juce::Point<float> expected[] = { { 0, 0 },   { 0, 1 },    { 0, 100 },  { 0, 49 },
                                            { 40, 49 }, { 120, 99 }, { 200, 100 } };
    ASSERT_EQ (points.size(), (int) std::size (expected));
    for (int i = 0; i < points.size(); ++i)
        EXPECT_LT (points[i].getDistanceFrom (expected[i]), 1.0e-3f) << "point " << i;

    // Nothing finite at all: no spectrum line, the path still spans the image.
    const float none[] = { notANumber, infinity };
    FFTGraphView::buildOutline (path, none, 2, 200.0f, 100.0f, false, -24.0f, 24.0f);
    EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 200.0f, 100.0f));
}

// Images are half the view (integer halves) clamped to 20..1024 per side, the display points the image
// width clamped to 128..512. Views under 50 px in either direction are not drawn though frames are
// rendered into their (at least 20 px) images; before the first size nothing is rendered or drawn.
TEST (FFTGraphView, ImageSizeRules)
{
    Feed feed;
    FFTGraphView view (&feed.feed);
    takeOverFrames (view);

    EXPECT_EQ (view.getNumPoints(), 0);
    feed.pushNoise();
    EXPECT_FALSE (view.renderFrame (feed.lastPush()));
    {
        juce::Image canvas (juce::Image::ARGB, 300, 300, true);
        juce::Graphics g (canvas);
        view.drawSpectrum (g);
        EXPECT_EQ (paintedPixels (canvas), 0);
    }

    struct Row
    {
        int w, h;
        int imageW, imageH, points;
        bool drawn;
    };
    const Row rows[] = {
        { 300, 300, 150, 150, 150, true }, { 40, 30, 20, 20, 128, false },       { 2100, 100, 1024, 50, 512, true },
        { 255, 120, 127, 60, 128, true },  { 1000, 49, 500, 24, 500, false },    { 49, 400, 24, 200, 128, false },
        { 60, 60, 30, 30, 128, true },     { 1030, 3000, 515, 1024, 512, true }, { 5, 5, 20, 20, 128, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.w) + " x " + juce::String (row.h));
        view.setAnalysisSize (row.w, row.h);
        EXPECT_EQ (view.getImageWidth(), row.imageW);
        EXPECT_EQ (view.getImageHeight(), row.imageH);
        EXPECT_EQ (view.getNumPoints(), row.points);

        feed.pushNoise();
        ASSERT_TRUE (view.renderFrame (feed.lastPush()));
        EXPECT_EQ ((int) view.getHeldPoints().size(), row.points);
        const auto front = view.getFrontImage();
        EXPECT_EQ (front.getWidth(), row.imageW);
        EXPECT_EQ (front.getHeight(), row.imageH);

        juce::Image canvas (juce::Image::ARGB, row.w, row.h, true);
        {
            juce::Graphics g (canvas);
            view.drawSpectrum (g);
        }
        EXPECT_EQ (paintedPixels (canvas) > 0, row.drawn);
    }
}

// Audio within the last 100 ms (by the feed's push time) counts as active: the drawing's level rises by 10
// per frame to 100; later it falls by 5 per frame to 0 and the trail is turned grey, so once the level is
// 0 the picture holds no colour.
TEST (FFTGraphView, ActivityWindowIsOneHundredMilliseconds)
{
    Feed feed;
    FFTGraphView view (&feed.feed);
    takeOverFrames (view);
    view.setAnalysisSize (400, 200);

    for (int frame = 1; frame <= 12; ++frame)
    {
        feed.pushNoise();
        ASSERT_TRUE (view.renderFrame (feed.lastPush() + (juce::uint32) FFTGraphView::activityWindowMs));
        EXPECT_TRUE (view.isAudioActive());
        EXPECT_FLOAT_EQ (view.getActivityLevel(), (float) juce::jmin (frame * 10, 100)) << "frame " << frame;
    }
    EXPECT_GT (largestChannelSpread (view.getFrontImage()), 30);

    for (int frame = 1; frame <= 22; ++frame)
    {
        feed.pushNoise();
        ASSERT_TRUE (view.renderFrame (feed.lastPush() + (juce::uint32) FFTGraphView::activityWindowMs + 1));
        EXPECT_FALSE (view.isAudioActive());
        EXPECT_FLOAT_EQ (view.getActivityLevel(), (float) juce::jmax (100 - frame * 5, 0)) << "frame " << frame;
    }
    EXPECT_LE (largestChannelSpread (view.getFrontImage()), 1);

    // Audio again: back to full over ten frames.
    for (int frame = 1; frame <= 10; ++frame)
    {
        feed.pushNoise();
        ASSERT_TRUE (view.renderFrame (feed.lastPush()));
    }
    EXPECT_FLOAT_EQ (view.getActivityLevel(), 100.0f);
}

// While the feed is active, a frame without enough new samples is skipped. Once it is quiet the frames go
// on without a spectrum: the held peaks fall to 0 and after the settle frames the view stops drawing.
// Before any audio at all nothing is drawn.
TEST (FFTGraphView, AQuietFeedSettlesThenStopsRendering)
{
    Feed feed;
    FFTGraphView view (&feed.feed);
    takeOverFrames (view);
    view.setAnalysisSize (400, 200);

    EXPECT_FALSE (view.renderFrame (juce::Time::getMillisecondCounter())); // never any audio

    feed.pushNoise();
    const auto pushed = feed.lastPush();
    ASSERT_TRUE (view.renderFrame (pushed));
    float highest = 0.0f;
    for (auto v : view.getHeldPoints())
        highest = juce::jmax (highest, v);
    ASSERT_GT (highest, 0.5f);

    EXPECT_FALSE (view.renderFrame (pushed + 50)); // active, nothing new

    const int framesBefore = view.getFramesRendered();
    int rendered = 0;
    for (int frame = 0; frame < FFTGraphView::idleSettleFrames + 10; ++frame)
        rendered += view.renderFrame (pushed + 200 + (juce::uint32) frame * 20) ? 1 : 0;
    EXPECT_EQ (rendered, FFTGraphView::idleSettleFrames);
    EXPECT_EQ (view.getFramesRendered() - framesBefore, FFTGraphView::idleSettleFrames);
    for (auto v : view.getHeldPoints())
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (view.getActivityLevel(), 0.0f);
}

// The scope on the vertical blank: a picture the view did not renew is not painted again, a new one is, and
// only the scope's own area repaints.
TEST (FFTScope, RepaintsOnlyAfterTheViewRenderedANewPicture)
{
    using CountingScope = PaintCounting<FFTScope>;

    Feed feed;
    juce::Component page;
    CountingScope scope (&feed.feed);
    PaintCounter neighbour;
    page.addAndMakeVisible (scope);
    page.addAndMakeVisible (neighbour);
    scope.setBounds (0, 0, 200, 100);
    neighbour.setBounds (0, 110, 200, 40);
    TestWindow window (page, 200, 150);
    takeOverFrames (scope.getView());

    // No new picture: the blanks go by without a paint.
    ASSERT_TRUE (pumpUntilPaintsRest ([&] { return scope.paints + neighbour.paints; }));
    const int resting = scope.paints, restingNeighbour = neighbour.paints;
    pumpMessageLoop (300);
    EXPECT_EQ (scope.paints, resting);

    // A frame with a new spectrum: painted once on the next blanks, then quiet again. On a loaded machine the
    // window system may repaint the whole window once meanwhile; such a paint reaches the neighbour too, and
    // is not counted as the scope's.
    feed.pushNoise();
    ASSERT_TRUE (scope.getView().renderFrame (feed.lastPush()));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return scope.paints > resting; }));
    pumpMessageLoop (200);
    const int wholeWindow = neighbour.paints - restingNeighbour;
    EXPECT_EQ (scope.paints - wholeWindow, resting + 1);
    EXPECT_LE (wholeWindow, 1) << "the scope's repaints cover only its own area";
}

// The render thread works on its own: it renders while the message thread is blocked (so it never waits
// for the message-manager lock) and while the message thread holds the feed's size lock.
TEST (FFTGraphView, RendersWithoutTheMessageThreadOrTheFeedsSizeLock)
{
    Feed feed;
    FFTGraphView view (&feed.feed);
    view.setAnalysisSize (300, 200);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return view.isThreadRunning(); }));

    feed.pushNoise();
    const int before = view.getFramesRendered();
    {
        const juce::ScopedLock sizeLockHeld (feed.feed.sizeLock);
        juce::Thread::sleep (400); // the message thread is busy: nothing is dispatched
    }
    // One frame of the pushed samples, then (after the 100 ms window) the quiet feed's frames.
    EXPECT_GE (view.getFramesRendered() - before, 5);
}

// Resizing the view and changing the feed's length on the message thread while audio runs and the thread
// renders: every frame works on a consistent set (checked by the sanitizers), frames keep coming, and the
// published image ends at the last size.
TEST (FFTGraphView, ResizeAndLengthChangeWhileRendering)
{
    FFTProcessor feed;
    ProcessDriver driver (feed, 48000.0, 480, ProcessDriver::noise (0.5f, 7));
    FFTGraphView view (&feed);
    view.setAnalysisSize (300, 200);
    driver.start();

    juce::Random random (42);
    const float lengths[] = { 50.0f, 100.0f, 250.0f };
    for (int i = 0; i < 150; ++i)
    {
        view.setAnalysisSize (random.nextInt ({ 0, 2400 }), random.nextInt ({ 0, 2400 }));
        if (i % 5 == 0)
            feed.setFFTLengthMs (lengths[random.nextInt (3)], true);
        if (i % 3 == 0)
            view.differenceMode.store (! view.differenceMode.load());

        juce::Image canvas (juce::Image::ARGB, 256, 256, true);
        {
            juce::Graphics g (canvas);
            view.drawSpectrum (g);
        }
        pumpMessageLoop (random.nextInt ({ 1, 25 }));
    }

    view.differenceMode.store (false);
    feed.setFFTLengthMs (50.0f, true);
    view.setAnalysisSize (400, 200);
    const int settled = view.getFramesRendered();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return view.getFramesRendered() > settled + 2; }));
    EXPECT_TRUE (driver.stop());

    const auto front = view.getFrontImage();
    EXPECT_EQ (front.getWidth(), 200);
    EXPECT_EQ (front.getHeight(), 100);
    EXPECT_GT (paintedPixels (front), 0);
}

// The view's destructor stops its thread within the time-out, also in the middle of a long frame; a view
// gone before its posted start ran starts nothing.
TEST (FFTGraphView, RenderThreadStopsWithinItsTimeOutEvenMidFrame)
{
    Feed feed;

    {
        auto early = std::make_unique<FFTGraphView> (&feed.feed);
        early.reset();
        pumpMessageLoop (50); // the posted start finds the view gone
    }

    auto view = std::make_unique<FFTGraphView> (&feed.feed);
    juce::WaitableEvent inFrame;
    std::atomic<int> framesEntered { 0 };
    view->frameHook = [&]
    {
        ++framesEntered;
        inFrame.signal();
        juce::Thread::sleep (300); // a slow frame
    };
    view->setAnalysisSize (2048, 2048);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return view->isThreadRunning(); }));

    feed.pushNoise();
    ASSERT_TRUE (inFrame.wait (30000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, 1000.0);
    EXPECT_EQ (framesEntered.load(), 1);
}

//==============================================================================
// A stored length choice outside 0..2 (a damaged settings file) means 100 ms, never a 0 ms analysis.
TEST (GraphOptions, LengthChoiceTable)
{
    struct Row
    {
        int choice;
        float ms;
        int kept;
    };
    const Row rows[] = { { 0, 50.0f, 0 },
                         { 1, 100.0f, 1 },
                         { 2, 250.0f, 2 },
                         { 3, 100.0f, 1 },
                         { -1, 100.0f, 1 },
                         { std::numeric_limits<int>::max(), 100.0f, 1 },
                         { std::numeric_limits<int>::min(), 100.0f, 1 } };
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ (FFTGraphView::GraphOptions::lengthMsForChoice (row.choice), row.ms) << row.choice;
        EXPECT_EQ (FFTGraphView::GraphOptions::sanitiseLengthChoice (row.choice), row.kept) << row.choice;
    }
}

// The panel's buttons: a length click sets the feed's analysis length, type and colour clicks set their
// values and tell the owner; with no callback set a click is still safe. The rows are laid out as three
// equal buttons under their heads.
TEST (GraphOptions, ButtonsSetTheirValuesAndTheFeedsLength)
{
    FFTProcessor feed;
    feed.prepareToPlay (48000.0, 480);
    FFTGraphView::GraphOptions options (&feed);
    TestWindow window (options, 166, 200);
    options.updateButtons();

    auto centre = [] (juce::Component* c) { return c->getBounds().getCentre().toFloat(); };

    EXPECT_EQ (options.typeButtons[0]->getBounds(), juce::Rectangle<int> (4, 47, 52, 27));
    EXPECT_EQ (options.typeButtons[2]->getBounds(), juce::Rectangle<int> (109, 47, 52, 27));
    EXPECT_EQ (options.colourButtons[1]->getBounds(), juce::Rectangle<int> (56, 105, 52, 27));
    EXPECT_EQ (options.lengthButtons[0]->getY(), 163);

    struct LengthRow
    {
        int button;
        int fftSize; // 48 kHz
    };
    for (auto row : { LengthRow { 2, 16384 }, LengthRow { 0, 4096 }, LengthRow { 1, 8192 } })
    {
        window.click (centre (options.lengthButtons[row.button]));
        EXPECT_EQ (options.lengthChoice, row.button);
        EXPECT_EQ (feed.fftSize.load(), row.fftSize);
        EXPECT_TRUE (options.lengthButtons[row.button]->getToggleState());
    }

    // No callback: the click still sets the value.
    window.click (centre (options.typeButtons[2]));
    EXPECT_EQ (options.displayType, 2);
    EXPECT_TRUE (options.typeButtons[2]->getToggleState());
    EXPECT_FALSE (options.typeButtons[0]->getToggleState());

    juce::Array<juce::Point<int>> calls;
    options.onChange = [&] (int type, int colour) { calls.add ({ type, colour }); };
    window.click (centre (options.colourButtons[2]));
    window.click (centre (options.typeButtons[1]));
    ASSERT_EQ (calls.size(), 2);
    EXPECT_EQ (calls[0], juce::Point<int> (2, 2));
    EXPECT_EQ (calls[1], juce::Point<int> (1, 2));
    EXPECT_TRUE (options.colourButtons[2]->getToggleState());
    EXPECT_EQ (options.lengthChoice, 1); // the length is not the callback's business

    window.snapshot().savePng (snapshotFolder().getChildFile ("GraphOptions.png"));
}
