/*
 * Checks shared painting helpers: nested colour shading, repaints paced by the display, the edge
 * fade, the panel shading functions and the cheap showing check. Shading is tested on a chain of
 * components in which each level derives its colours from its parent. Repaint pacing is tested by
 * passing invented times to onVBlankAt, so exact limits can be hit without waiting; one further
 * test counts real paints. Drawing helpers run on images in memory whose pixels are read back.
 * Tests that need a native window stop when it has no peer, and the sheen tests are skipped
 * without a display.
 */
#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"
#include "ui/PanelShading.h"
#include "ui/ShowingCheck.h"
#include "ui/StyleSheet.h"
#include "ui/SyncRepaintComponent.h"

#include <cmath>

namespace
{
/** A chain root -> level 1 -> ... -> level n, the root carrying its own StyleSheet. */
struct ShadedChain
{
    // Each level becomes the child of the one before it. Just the root is given the style sheet,
    // so the levels reach it by way of their parents.
    explicit ShadedChain (int depth, juce::Colour seed = StyleSheet::getDefaultSeed())
    {
        sheet.setColourScheme (seed);
        root.setLookAndFeel (&sheet);
        juce::Component* parent = &root;
        for (int i = 0; i < depth; ++i)
        {
            levels.push_back (std::make_unique<ColorShiftingComponent>());
            parent->addAndMakeVisible (*levels.back());
            parent = levels.back().get();
        }
    }

    // The levels go while the root still exists, and the root lets go of the sheet before the
    // sheet is destroyed.
    ~ShadedChain()
    {
        levels.clear();
        root.setLookAndFeel (nullptr);
    }

    /** Shades top-down, as painting does. */
    void shadeAll()
    {
        // The order is needed because each level starts from its parent's colours: an inner level
        // shaded first would derive from colours its parent is about to replace.
        for (auto& level : levels)
            level->shiftColours();
    }

    StyleSheet sheet;
    juce::Component root;
    std::vector<std::unique_ptr<ColorShiftingComponent>> levels;
};

float hueDistance (float a, float b)
{
    const auto d = std::abs (a - b);
    return juce::jmin (d, 1.0f - d);
}
} // namespace

TEST (ColorShiftingComponent, EachNestingLevelTurnsHueAndScalesSaturationAndBrightness)
{
    // A seed whose palette keeps saturation and brightness clear of their limits for four levels.
    ShadedChain chain (4, juce::Colour::fromHSV (0.6f, 0.5f, 0.6f, 1.0f));
    chain.shadeAll();

    for (const auto id : { StyleSheet::seedColourId, StyleSheet::panelColourId, StyleSheet::backgroundColourId,
                           StyleSheet::widgetFillColourId, StyleSheet::outlineColourId, StyleSheet::deepShadeColourId,
                           StyleSheet::textColourId })
    {
        const auto base = chain.sheet.findColour (id);
        for (int depth = 1; depth <= 4; ++depth)
        {
            SCOPED_TRACE ("id " + std::to_string (id) + " depth " + std::to_string (depth));
            const auto shaded = chain.levels[(size_t) depth - 1]->findColour (id);
            // Each level is stored in 8-bit channels, so the error grows per level, more for dark colours.
            const auto slack = 0.01f + (float) depth * (0.005f + 1.0f / (255.0f * shaded.getBrightness()));
            // At depth 4 the hue has turned by 0.08, saturation is scaled by about 1.041 and
            // brightness by about 0.815. With a brightness of 0.5 the slack there is about 0.061.
            EXPECT_NEAR (hueDistance (shaded.getHue(), base.getHue() + 0.02f * (float) depth), 0.0f, slack);
            EXPECT_NEAR (shaded.getSaturation(), base.getSaturation() * std::pow (1.01f, (float) depth), slack);
            EXPECT_NEAR (shaded.getBrightness(), base.getBrightness() * std::pow (0.95f, (float) depth), slack);
        }
    }

    // Widget colours follow the same step; the label outline is always clear.
    auto& first = *chain.levels[0];
    EXPECT_EQ (first.findColour (juce::Label::textColourId), first.findColour (StyleSheet::textColourId));
    EXPECT_EQ (first.findColour (juce::TextEditor::backgroundColourId),
               ColorShiftingComponent::shade (chain.sheet.findColour (StyleSheet::backgroundColourId)));
    EXPECT_EQ (first.findColour (juce::Slider::trackColourId),
               ColorShiftingComponent::shade (chain.sheet.findColour (juce::Slider::trackColourId)));
    EXPECT_EQ (first.findColour (juce::TextEditor::highlightColourId),
               first.findColour (StyleSheet::textColourId).withAlpha (0.4f));
    // Red on the root would show up if the outline were taken from the parent. The stored seed
    // marks a level as done, so it is removed first; otherwise shiftColours would set nothing and
    // the check would prove little.
    chain.root.setColour (juce::Label::outlineColourId, juce::Colours::red);
    chain.levels[0]->removeColour (StyleSheet::seedColourId);
    chain.levels[0]->shiftColours();
    EXPECT_EQ (chain.levels[0]->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
}

TEST (ColorShiftingComponent, ShadesOncePerSchemeAndAgainAfterAChange)
{
    ShadedChain chain (2);

    // Without a parent nothing is set.
    ColorShiftingComponent loose;
    // The seed must stay unset here, since a stored seed is what makes a later pass skip the
    // level.
    loose.shiftColours();
    EXPECT_FALSE (loose.isColourSpecified (StyleSheet::seedColourId));

    chain.shadeAll();
    auto& inner = *chain.levels[1];

    // A second pass with the same parent seed sets nothing: a colour changed in between stays.
    inner.setColour (StyleSheet::panelColourId, juce::Colours::hotpink);
    chain.shadeAll();
    EXPECT_EQ (inner.findColour (StyleSheet::panelColourId), juce::Colours::hotpink);

    // A new scheme re-derives every level, the outermost first.
    const auto seed = juce::Colour (0xffe0a040);
    chain.sheet.setColourScheme (seed);
    chain.shadeAll();
    // The inner level is two steps from the sheet, so shade is applied twice. A match also shows
    // that the pink set above was replaced.
    const auto expected = ColorShiftingComponent::shade (
        ColorShiftingComponent::shade (chain.sheet.findColour (StyleSheet::panelColourId)));
    EXPECT_EQ (inner.findColour (StyleSheet::panelColourId), expected);
}

TEST (ColorShiftingComponent, ReadyToPaintNeedsAWindowAPaintingEditorAndASize)
{
    ColorShiftingComponent component;
    component.setSize (50, 50);
    EXPECT_FALSE (component.isReadyToPaint()); // no window

    TestWindow window (component, 50, 50);
    ASSERT_TRUE (window.hasPeer());
    EXPECT_TRUE (component.isReadyToPaint());

    window.setEditorPainted (false); // the editor was taken out of its window
    EXPECT_FALSE (component.isReadyToPaint());
    // Put back first, so that the zero width alone explains the next refusal.
    window.setEditorPainted (true);

    component.setSize (0, 50);
    EXPECT_FALSE (component.isReadyToPaint());
}

TEST (SyncRepaintComponent, RepaintsAtMostFortyTimesASecondWhileEnabledShowingAndPaintingAndSkipsLateBlanks)
{
    juce::Component panel;
    SyncRepaintComponent graph;
    panel.addAndMakeVisible (graph);
    graph.setBounds (0, 0, 40, 40);
    TestWindow window (panel, 40, 40);
    ASSERT_TRUE (window.hasPeer());

    // Times far past the display's own blanks, which run on the same clock.
    const auto t0 = vblankClockSeconds() + 1000.0;
    EXPECT_TRUE (graph.onVBlankAt (t0 + 100.0));
    // Forty a second means 25 ms between repaints: 20 ms after the last one is too early, 26 ms is
    // enough.
    EXPECT_FALSE (graph.onVBlankAt (t0 + 100.02));
    EXPECT_TRUE (graph.onVBlankAt (t0 + 100.026));

    // On a 60 Hz display every second blank repaints.
    int repaints = 0;
    // Blanks come about 16.7 ms apart. One after a repaint is too early, the second at 33.3 ms is
    // due, so blanks 1, 3, 5 and on to 59 repaint, 30 in all.
    for (int i = 1; i <= 60; ++i)
        repaints += graph.onVBlankAt (t0 + 200.0 + i / 60.0) ? 1 : 0;
    EXPECT_EQ (repaints, 30);

    // A disabled ancestor, a hidden graph or an editor that does not paint stop the repaints.
    panel.setEnabled (false);
    // The times in this block lie 5 seconds apart, so the rate limit cannot be the cause of a
    // refusal.
    EXPECT_FALSE (graph.onVBlankAt (t0 + 300.0));
    panel.setEnabled (true);
    graph.setVisible (false);
    EXPECT_FALSE (graph.onVBlankAt (t0 + 305.0));
    graph.setVisible (true);
    window.setEditorPainted (false);
    EXPECT_FALSE (graph.onVBlankAt (t0 + 310.0));
    window.setEditorPainted (true);
    EXPECT_TRUE (graph.onVBlankAt (t0 + 315.0));

    // A blank that comes late (the message thread spent the frames in between painting) skips its
    // repaint, so the round after it is short and input gets its turn; the next blank repaints again.
    // With a whole paint of 100 ms every other round is a short one.
    EXPECT_TRUE (graph.onVBlankAt (t0 + 320.0));
    EXPECT_FALSE (graph.onVBlankAt (t0 + 320.1));
    EXPECT_TRUE (graph.onVBlankAt (t0 + 320.1 + 1.0 / 60.0));
    {
        // Simulates a message thread that loses 100 ms to each paint and one frame to each skipped
        // round. The first round paints and then they alternate, so the painted share is half
        // rounded up: 5 rounds would give 3.
        auto now = t0 + 330.0;
        int rounds = 0, paintedRounds = 0;
        for (; now < t0 + 333.0; ++rounds)
        {
            const auto painted = graph.onVBlankAt (now);
            paintedRounds += painted ? 1 : 0;
            now += painted ? 0.1 : 1.0 / 60.0;
        }
        EXPECT_EQ (paintedRounds, (rounds + 1) / 2);
    }

    // "No Graph Painting" stops the proxy only.
    juce::Slider slider;
    panel.addAndMakeVisible (slider);
    slider.setBounds (0, 0, 20, 20);
    SyncRepaintProxy proxy (slider);
    auto shared = MySharedData::getInstance();
    EXPECT_TRUE (proxy.onVBlankAt (t0 + 400.0));
    // The flag lives in shared data, not in the proxy, so it has to be set back below or it would
    // stay on for later users of that data.
    shared->noGraphPainting = true;
    EXPECT_FALSE (proxy.onVBlankAt (t0 + 401.0));
    EXPECT_TRUE (graph.onVBlankAt (t0 + 401.0));
    shared->noGraphPainting = false;
    // The refusal at 401.0 did not count as a repaint: the last one was at 400.0, so this blank is
    // due. At 401.02 just 10 ms have passed since a repaint, and at 401.2 the previous blank is
    // 180 ms old.
    EXPECT_TRUE (proxy.onVBlankAt (t0 + 401.01));
    EXPECT_FALSE (proxy.onVBlankAt (t0 + 401.02)) << "not due yet";
    EXPECT_FALSE (proxy.onVBlankAt (t0 + 401.2)) << "late";
    EXPECT_TRUE (proxy.onVBlankAt (t0 + 401.2 + 1.0 / 60.0));
}

TEST (SyncRepaintComponent, RepaintsFromTheDisplaysVerticalBlank)
{
    struct CountingGraph : SyncRepaintComponent
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };

    CountingGraph graph;
    TestWindow window (graph, 60, 60);
    ASSERT_TRUE (window.hasPeer());

    // Opening the window may already have painted, so paints are counted from here. Nothing calls
    // onVBlankAt in this test, so the further ones must come from the display.
    const auto before = graph.paints;
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return graph.paints >= before + 5; }));
    const auto start = graph.paints;
    pumpMessageLoop (500);
    // Half a second at 40 a second is 20 paints; two more are allowed for the ends of the
    // interval.
    EXPECT_LE (graph.paints - start, 22) << "at most 40 a second";
}

TEST (EdgeFadeFilter, SharedMaskFadesToClearAtTheRoundedEdges)
{
    auto shared = MySharedData::getInstance();
    const auto& mask = shared->edgeFadeMask;
    ASSERT_TRUE (mask.isValid());
    EXPECT_EQ (mask.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (mask.getWidth(), 128);
    EXPECT_EQ (mask.getHeight(), 128);

    const auto alphaAt = [&mask] (int x, int y) { return mask.getPixelAt (x, y).getAlpha(); };
    EXPECT_EQ (alphaAt (64, 64), 255);
    EXPECT_EQ (alphaAt (0, 0), 0);
    EXPECT_LT (alphaAt (64, 0), alphaAt (64, 8));
    EXPECT_LT (alphaAt (64, 8), alphaAt (64, 20));
}

TEST (EdgeFadeFilter, MultipliesTheImageByTheNineSlicedMask)
{
    EdgeFadeFilter fade (0.03f);

    // 300 x 200: border min (9, 6, 40) = 6 pixels.
    juce::Image source (juce::Image::ARGB, 300, 200, true);
    // The source is opaque and the result starts clear, so the alpha read back below is the mask's
    // own value at that pixel.
    source.clear (source.getBounds(), juce::Colour (0xff3080c0));
    juce::Image result (juce::Image::ARGB, 300, 200, true);
    {
        // The inner scope ends the Graphics before the pixels are read, so that its drawing is
        // complete.
        juce::Graphics g (result);
        fade.applyEffect (source, g, 1.0f, 1.0f);
    }

    EXPECT_EQ (result.getPixelAt (150, 100), source.getPixelAt (150, 100)) << "mask 255 leaves a pixel as it was";
    EXPECT_EQ (result.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_LT (result.getPixelAt (150, 0).getAlpha(), 128);
    EXPECT_EQ (result.getPixelAt (150, 20).getAlpha(), 255) << "inside the border";

    const auto& mask = fade.getMaskFor (300, 200);
    EXPECT_EQ (mask.getWidth(), 300);
    EXPECT_EQ (&fade.getMaskFor (300, 200), &mask) << "cached per size";

    // Below 34 pixels the border is 0: the whole mask comes from the middle slice, nothing is cleared
    // at the corners.
    const auto& small = fade.getMaskFor (30, 30);
    // The border is cut to a whole number: 30 * 0.03 = 0.9 becomes 0, while 34 * 0.03 = 1.02 is
    // the first to give 1.
    EXPECT_GT (small.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (small.getPixelAt (15, 15).getAlpha(), 255);
}

TEST (PanelShading, HelpersDrawWithinTheirLimits)
{
    const auto countVisible = [] (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };

    {
        juce::Image image (juce::Image::ARGB, 10, 10, true);
        juce::Graphics g (image);
        drawShadedBox (g, { 4.0f, 4.0f, 2.0f, 2.0f }, juce::Colours::orange);
        EXPECT_EQ (countVisible (image), 0) << "a 2 x 2 box shows nothing";
    }
    {
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        drawShadedPanel (g, { 0.0f, 0.0f, 40.0f, 30.0f }, juce::Colours::orange);
        EXPECT_EQ (image.getPixelAt (20, 15), juce::Colours::orange);
        EXPECT_NE (image.getPixelAt (1, 15), juce::Colours::orange) << "lit rim";
    }

    StyleSheet sheet;
    juce::Component narrow, wide;
    narrow.setLookAndFeel (&sheet);
    wide.setLookAndFeel (&sheet);
    narrow.setSize (7, 40);
    wide.setSize (40, 40);
    {
        juce::Image image (juce::Image::ARGB, 7, 40, true);
        juce::Graphics g (image);
        drawBevelEdge (g, narrow);
        EXPECT_EQ (countVisible (image), 0);
    }
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        drawBevelEdge (g, wide);
        EXPECT_GT (image.getPixelAt (0, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0) << "a frame only";
        EXPECT_LT (image.getPixelAt (20, 0).getBrightness(), image.getPixelAt (20, 39).getBrightness());
    }
    narrow.setLookAndFeel (nullptr);
    wide.setLookAndFeel (nullptr);
}

TEST (PanelShading, SheenLeansTowardsTheTopCentreOfTheMonitor)
{
    // The sheen depends on where the panel is on the monitor, so without a display there is
    // nothing to compare.
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";

    StyleSheet sheet;
    sheet.setColourScheme (juce::Colour (0xffd0d0d0));
    juce::Component panel;
    panel.setLookAndFeel (&sheet);
    TestWindow window (panel, 200, 200);
    ASSERT_TRUE (window.hasPeer());

    // Red of the left minus the right half of the sheen drawn over black, summed over the pixels.
    const auto leftMinusRight = [&]
    {
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        drawSheen (g, panel);
        juce::int64 sum = 0;
        // Left pixels add and right pixels subtract, so an even sheen sums to 0, a brighter left
        // half is positive and a brighter right half negative.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                sum += (x < 100 ? 1 : -1) * (int) image.getPixelAt (x, y).getRed();
        return sum;
    };

    const auto area = display->userArea;
    // The window is 200 wide, so both places leave 10 pixels to the side of the user area. The
    // height stays the same, so just the horizontal place differs.
    window.getWindow().setTopLeftPosition (area.getX() + 10, area.getY() + 300);
    const auto onLeftHalf = leftMinusRight();
    window.getWindow().setTopLeftPosition (area.getRight() - 210, area.getY() + 300);
    const auto onRightHalf = leftMinusRight();

    EXPECT_LT (onLeftHalf, 0) << "left of centre: lit on its right";
    EXPECT_GT (onRightHalf, 0) << "right of centre: lit on its left";
    panel.setLookAndFeel (nullptr);
}

TEST (PanelShading, ACachedSheenDrawsWhatTheSheenDrawsAtEverySizeScaleAndPlace)
{
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";

    StyleSheet sheet;
    sheet.setColourScheme (juce::Colour (0xffd0d0d0));
    juce::Component holder, panel;
    holder.setLookAndFeel (&sheet);
    holder.addAndMakeVisible (panel);
    TestWindow window (holder, 400, 300);
    ASSERT_TRUE (window.hasPeer());
    SheenCache cache; // one cache for every case, as the cards of a column share one

    struct Case
    {
        juce::Rectangle<int> bounds;
        float scale;
    };
    // The size 306 x 153 comes back at another place and scale, with a different size in between,
    // so an image kept from an earlier case must not be reused where it no longer fits.
    const Case cases[] = { { { 0, 0, 306, 153 }, 1.0f },   { { 90, 140, 306, 200 }, 1.0f },
                           { { 10, 20, 306, 153 }, 2.0f }, { { 200, 10, 120, 40 }, 1.0f },
                           { { 0, 0, 200, 200 }, 2.0f },   { { 0, 0, 400, 300 }, 1.0f } };

    const auto render = [&] (float scale, bool cached)
    {
        // The image is sized in physical pixels, 612 x 306 for 306 x 153 at scale 2, while the
        // transform lets the drawing code keep using the panel's own coordinates.
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) panel.getWidth() * scale),
                           juce::roundToInt ((float) panel.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colours::black);

        if (cached)
            cache.draw (g, panel);
        else
            drawSheen (g, panel);

        return image;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString() + " x" + juce::String (c.scale));
        panel.setBounds (c.bounds);
        const auto expected = render (c.scale, false), actual = render (c.scale, true);
        int worst = 0;

        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto a = expected.getPixelAt (x, y), b = actual.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }

        EXPECT_LE (worst, 1) << "the sheen is faint: its centre a pixel off changes a channel by 1 at most";
    }

    holder.setLookAndFeel (nullptr);
}

// The cheap showing check that timers and blanks ask on every tick gives the framework's own answer.
TEST (ShowingCheck, AgreesWithTheFrameworkTable)
{
    juce::Component page, panel, view;
    page.addAndMakeVisible (panel);
    panel.addAndMakeVisible (view);
    page.setSize (100, 100);
    panel.setBounds (0, 0, 100, 100);
    view.setBounds (10, 10, 20, 20);

    // Compares with the framework and with a fixed answer, so the two agreeing on a wrong result
    // still fails.
    const auto agree = [&] (const char* state, bool expected)
    {
        EXPECT_EQ (isShowingOnScreen (view), view.isShowing()) << state;
        EXPECT_EQ (isShowingOnScreen (view), expected) << state;
    };

    agree ("no window", false);
    {
        // The block closes the window at its end while the components live on, which sets up the
        // last check.
        TestWindow window (page, 100, 100);
        ASSERT_TRUE (window.hasPeer());
        agree ("in a window", true);
        panel.setVisible (false);
        agree ("its panel hidden", false);
        panel.setVisible (true);
        view.setVisible (false);
        agree ("itself hidden", false);
        view.setVisible (true);
        agree ("shown again", true);
    }
    agree ("its window closed", false);
}
