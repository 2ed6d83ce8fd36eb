#include <gtest/gtest.h>

#include "core/shared/MySharedData.h"
#include "core/modulation/WaveGenerator.h"
#include "core/modulation/WavetableManager.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"
#include "ui/WavePreviewRenderer.h"
#include "ui/WaveShapePainter.h"
#include "ui/WaveformComboBox.h"

namespace
{
int countElements (const juce::Path& path)
{
    int n = 0;
    for (juce::Path::Iterator it (path); it.next();)
        ++n;
    return n;
}

int countSubPaths (const juce::Path& path)
{
    int n = 0;
    for (juce::Path::Iterator it (path); it.next();)
        n += it.elementType == juce::Path::Iterator::startNewSubPath ? 1 : 0;
    return n;
}

/** Pumps until the tables of the shapes 0..5 are published (the render thread starts from the message loop). */
bool waitForTables()
{
    auto manager = WavetableManager::getInstance();
    manager->startWhenSafe();
    for (int n = 0; n < 6; ++n)
        manager->requestAlgorithmTable (n);
    return pumpMessageLoopUntil (
        [&]
        {
            for (int n = 0; n < 6; ++n)
                if (! manager->isPublished ("ALG_" + juce::String (n)))
                    return false;
            return true;
        },
        60000);
}

/** Pumps until the box has no background render left (the worker's result installed). */
bool settle (WaveformComboBox& box)
{
    return pumpMessageLoopUntil ([&] { return ! box.isRenderPending(); });
}
} // namespace

// Each preview has max (2 width, 64) samples: a start, a line per further sample and the closing line to
// (width, 0). No generator or no size: empty paths.
TEST (WavePreviewRenderer, PreviewSampleCounts)
{
    WaveGenerator generator;
    struct Row
    {
        int width, samples;
    };
    for (const auto row : { Row { 100, 200 }, Row { 20, 64 }, Row { 32, 64 }, Row { 33, 66 }, Row { 1, 64 } })
    {
        SCOPED_TRACE (row.width);
        EXPECT_EQ (WavePreviewRenderer::sampleCountFor (row.width), row.samples);
        WavePreviewRenderer::Paths paths;
        WavePreviewRenderer::renderPreviewPaths (&generator, row.width, 40, paths);
        for (const auto& path : paths)
        {
            EXPECT_EQ (countElements (path), row.samples + 1);
            EXPECT_FLOAT_EQ (path.getBounds().getRight(), (float) row.width);
            EXPECT_LE (path.getBounds().getHeight(), 0.9f * 40.0f + 0.01f);
        }
    }

    WavePreviewRenderer::Paths none;
    WavePreviewRenderer::renderPreviewPaths (nullptr, 100, 40, none);
    WavePreviewRenderer::renderPreviewPaths (&generator, 0, 40, none);
    for (const auto& path : none)
        EXPECT_TRUE (path.isEmpty());

    // The square (type 4) swings to +-0.45 of the height.
    WavePreviewRenderer::Paths paths;
    WavePreviewRenderer::renderPreviewPaths (&generator, 100, 40, paths);
    EXPECT_NEAR (paths[4].getBounds().getHeight(), 36.0f, 4.0f);
}

TEST (WavePreviewRenderer, OnlyNearlyFlatPathsArePadded)
{
    struct Row
    {
        float height;
        bool padded;
    };
    for (const auto row :
         { Row { 0.0f, false }, Row { 0.05f, true }, Row { 0.099f, true }, Row { 0.1f, false }, Row { 5.0f, false } })
    {
        juce::Path path;
        path.startNewSubPath (0.0f, 0.0f);
        path.lineTo (100.0f, -row.height);
        WavePreviewRenderer::padFlatPath (path);
        EXPECT_EQ (countSubPaths (path), row.padded ? 2 : 1) << row.height;
        if (row.padded)
        {
            EXPECT_NEAR (path.getBounds().getHeight(), 10.0f, 0.01f) << "a stroke from -5 to +5 at x = 0";
        }
    }
}

// The closed area runs from the baseline along the first sub-path only and back to the baseline.
TEST (WaveShapePainter, ClosedAreaFollowsTheFirstSubPath)
{
    juce::Path wave;
    wave.startNewSubPath (10.0f, 20.0f);
    wave.lineTo (30.0f, 5.0f);
    wave.quadraticTo (40.0f, 0.0f, 50.0f, 20.0f);
    wave.closeSubPath();
    wave.startNewSubPath (0.0f, -50.0f); // ignored
    wave.lineTo (0.0f, 60.0f);

    const auto area = closeWaveToBaseline (wave, 30.0f);
    EXPECT_EQ (countSubPaths (area), 1);
    const auto bounds = area.getBounds();
    EXPECT_FLOAT_EQ (bounds.getX(), 0.0f) << "from the left of the whole path's bounds";
    EXPECT_FLOAT_EQ (bounds.getRight(), 50.0f);
    EXPECT_FLOAT_EQ (bounds.getY(), 0.0f) << "up to the quadratic's control point";
    EXPECT_FLOAT_EQ (bounds.getBottom(), 30.0f);
}

// Six items with ids 1..6 and no names once laid out, icons from the previews and the look's noise icon;
// a box taller than half its width is made half as high as wide.
TEST (WaveformComboBox, SixItemsAndItsShape)
{
    auto shared = MySharedData::getInstance(); // installs the look
    WaveformComboBox box;
    box.setSize (150, 100);
    EXPECT_EQ (box.getHeight(), 75);

    ASSERT_EQ (box.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_TRUE (box.getItemText (i).isEmpty());
        ASSERT_NE (box.getItemIcon (i), nullptr);
    }
    // Without a generator: five empty previews and the noise icon.
    for (int type = 0; type < 5; ++type)
        EXPECT_TRUE (box.getPreview (type).isEmpty());
    auto* sheet = dynamic_cast<StyleSheet*> (&box.getLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    auto* noise = dynamic_cast<const juce::DrawablePath*> (box.getItemIcon (5));
    ASSERT_NE (noise, nullptr);
    EXPECT_EQ (noise->getPath().getBounds(), sheet->noiseIcon.getPath().getBounds());

    // Rebuilding keeps the selection.
    box.setSelectedId (5, juce::dontSendNotification);
    box.renderPreviews();
    EXPECT_EQ (box.getSelectedId(), 5);
}

// Setting a generator renders its previews at once; setWavetable is the same call.
TEST (WaveformComboBox, PreviewsFollowTheGenerator)
{
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (waitForTables()) << "until then every shape reads the one-frame sine";
    auto generator = std::make_shared<WaveGenerator>();
    WaveformComboBox box;
    box.setSize (100, 50);
    box.setWavetable (generator);
    EXPECT_EQ (box.getWaveGenerator(), generator.get());
    EXPECT_EQ (countElements (box.getPreview (0)), 201);
    EXPECT_GT (box.getPreview (4).getBounds().getHeight(), 30.0f);

    // A silent generator re-renders synchronously on a change of its controls.
    generator->volume = 0.0f;
    for (int i = 0; i < 6; ++i)
        box.timerCallback(); // the five ticks after setting it
    const auto before = box.getPreview (3).toString();
    generator->skew = 0.8f;
    box.timerCallback();
    EXPECT_FALSE (box.isRenderPending());
    EXPECT_NE (box.getPreview (3).toString(), before);
}

// A change of the controls renders in the background from a snapshot taken on the message thread: the
// worker never holds the live generator, what the audio side writes meanwhile does not reach the render,
// the result is installed on the message thread, a change seen during a render is rendered after it, and a
// box deleted during a render stops its worker first.
TEST (WaveformComboBox, BackgroundRenderWorksOnASnapshot)
{
    auto shared = MySharedData::getInstance();
    auto generator = std::make_shared<WaveGenerator>();
    ASSERT_TRUE (waitForTables()) << "the previews read the tables: compare once they are all there";
    auto box = std::make_unique<WaveformComboBox>();
    box->setSize (400, 200);
    box->setWaveGenerator (generator);
    for (int i = 0; i < 6; ++i)
        box->timerCallback();

    const auto expectedFor = [] (float skew)
    {
        WaveGenerator snapshot;
        snapshot.skew = skew;
        WavePreviewRenderer::Paths paths;
        WavePreviewRenderer::renderPreviewPaths (&snapshot, 400, 200, paths);
        juce::StringArray texts;
        for (const auto& path : paths)
            texts.add (path.toString());
        return texts;
    };
    const auto shown = [&]
    {
        juce::StringArray texts;
        for (int type = 0; type < WavePreviewRenderer::numPreviews; ++type)
            texts.add (box->getPreview (type).toString());
        return texts;
    };

    generator->skew = -0.9f;
    box->timerCallback();
    EXPECT_TRUE (box->isRenderPending());
    EXPECT_EQ (generator.use_count(), 2) << "only the test and the box hold the generator";
    generator->pitchRatio = 4.0f; // written by the audio side meanwhile; the render reads its snapshot
    ASSERT_TRUE (settle (*box));
    EXPECT_EQ (shown(), expectedFor (-0.9f));
    generator->pitchRatio = 1.0f;

    // Changes while a render runs: the newest is rendered once the running one has landed.
    generator->skew = 0.5f;
    box->timerCallback();
    ASSERT_TRUE (box->isRenderPending());
    generator->skew = 0.7f;
    box->timerCallback();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return shown() == expectedFor (0.7f); }));

    // Deleted mid-render: the worker stops with the box and nothing arrives afterwards.
    generator->skew = 0.1f;
    box->timerCallback();
    EXPECT_TRUE (box->isRenderPending());
    box.reset();
    pumpMessageLoop (100);
    EXPECT_EQ (generator.use_count(), 1);
}

// On screen: the selected shape is drawn as a filled wave over the box's background.
TEST (WaveformComboBox, DrawsTheSelectedShape)
{
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (waitForTables());
    auto generator = std::make_shared<WaveGenerator>();
    WaveformComboBox box;
    TestWindow window (box, 120, 60);
    box.setWaveGenerator (generator);
    box.setSelectedId (1, juce::dontSendNotification);
    const auto sine = window.snapshot();
    box.setSelectedId (5, juce::dontSendNotification);
    const auto square = window.snapshot();
    EXPECT_GT (square.changedPixels (sine, { 10, 8, 100, 44 }), 100);
    square.savePng (snapshotFolder().getChildFile ("WaveformComboBox.png"));

    box.setSelectedId (6, juce::dontSendNotification);
    const auto noise = window.snapshot();
    EXPECT_GT (noise.changedPixels (square, { 10, 8, 100, 44 }), 100);
}
