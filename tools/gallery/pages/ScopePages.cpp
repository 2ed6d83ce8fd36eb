// Gallery page of the live displays: the scope and the input meter of the main processor while it runs
// a sine, a two-axis graph bound to two of its parameters with a modulated point, the waveform combo box
// with its menu open, and an image box showing a local picture.

#include "GalleryPage.h"
#include "GallerySignals.h"

#include "core/parameters/MidiParam.h"
#include "core/modulation/WaveGenerator.h"
#include "core/modulation/WavetableManager.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "ui/AudioLevelIndicator.h"
#include "ui/ImageBox.h"
#include "ui/OscScope.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"
#include "ui/WaveformComboBox.h"
#include "ui/XY_Graph.h"

#include <pthread.h>
#include <sched.h>

namespace
{
/** A graph that draws a grid and the curve y = x^2 in the look's colours. */
class DemoGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    void drawGraph() override
    {
        auto& image = getBackImage();
        juce::Graphics g (image);
        const auto w = (float) image.getWidth(), h = (float) image.getHeight();
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::outlineColourId).withAlpha (0.5f));
        for (int i = 1; i < 8; ++i)
        {
            g.drawVerticalLine ((int) (w * (float) i / 8.0f), 0.0f, h);
            g.drawHorizontalLine ((int) (h * (float) i / 8.0f), 0.0f, w);
        }
        juce::Path curve;
        for (int i = 0; i <= 64; ++i)
        {
            const float x = (float) i / 64.0f;
            const juce::Point<float> p (x * w, (1.0f - x * x) * h);
            if (i == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }
        g.setColour (findColour (StyleSheet::textColourId));
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }
};

struct LiveDisplaysPage : juce::Component
{
    LiveDisplaysPage()
    {
        processor.getParam (FervaneProcessor::enabledIndex)->setNormalisedValue (1.0f, false);
        processor.getParam (FervaneProcessor::driveIndex)->setNormalisedValue (0.3f, false);
        processor.getParam (FervaneProcessor::fattenIndex)->setNormalisedValue (0.6f, false);
        // A modulation offset published for the editors: the graph shows the moved point.
        processor.getParam (FervaneProcessor::driveIndex)->getValueObject()->publishedAmount = 0.25f;
        processor.getParam (FervaneProcessor::fattenIndex)->getValueObject()->publishedAmount = 0.2f;

        addAndMakeVisible (scope);
        addAndMakeVisible (meter);
        addAndMakeVisible (graph);
        addAndMakeVisible (waveform);
        addAndMakeVisible (picture);

        generator->skew = 0.35f;
        waveform.setWaveGenerator (generator);
        waveform.setSelectedId (5, juce::dontSendNotification);
        addAndMakeVisible (openList);
        picture.setImageURL (makePicture().getFullPathName(), ImageBox::Origin::localCaller);
        meter.readChannel (0); // the strip meters once asked
        driver.start();
    }

    ~LiveDisplaysPage() override { driver.stop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        drawShadedBox (g, getLocalBounds().toFloat().reduced (4.0f), findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        g.drawText ("OscScope (30 Hz sine, 0.8)", 16, 10, 300, 16, juce::Justification::left);
        g.drawText ("Drive", meter.getX() - 10, 10, meter.getWidth() + 20, 16, juce::Justification::centred);
        g.drawText ("XY_Graph (Drive / Fatten, modulated)", graph.getX(), 10, 300, 16, juce::Justification::left);
        g.drawText ("WaveformComboBox (skew 0.35, open)", 16, 204, 300, 16, juce::Justification::left);
        g.drawText ("ImageBox (local picture)", picture.getX(), 204, 300, 16, juce::Justification::left);
    }

    void resized() override
    {
        scope.setBounds (16, 30, 320, 120);
        meter.setBounds (352, 30, 32, 160);
        graph.setBounds (400, 30, 240, 160);
        waveform.setBounds (16, 224, 120, 60);
        picture.setBounds (400, 224, 240, 100);
        openList.setBounds (waveform.getRight() + 6, 224, 150, 6 * OpenList::itemHeight + 8);
    }

    /** The combo box's open list, drawn by the look as its popup draws it (a popup is a desktop window of
        its own, which a snapshot of the page does not hold). */
    struct OpenList : juce::Component
    {
        explicit OpenList (WaveformComboBox& b) : box (b) {}

        void paint (juce::Graphics& g) override
        {
            auto& lf = box.getLookAndFeel();
            lf.drawPopupMenuBackground (g, getWidth(), getHeight());
            for (int i = 0; i < box.getNumItems(); ++i)
            {
                const juce::Rectangle<int> row (0, 4 + i * itemHeight, getWidth(), itemHeight);
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (row.getPosition());
                lf.drawPopupMenuItem (g, row.withPosition (0, 0), false, true, i == 1,
                                      box.getItemId (i) == box.getSelectedId(), false, {}, {}, box.getItemIcon (i),
                                      nullptr);
            }
        }

        static constexpr int itemHeight = 24;
        WaveformComboBox& box;
    };
    /** A 300 x 120 picture with a gradient and a caption, written to a temporary file. */
    static juce::File makePicture()
    {
        juce::Image image (juce::Image::RGB, 300, 120, true);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2d5c8a), 0.0f, 0.0f, juce::Colour (0xffc2733a),
                                                     300.0f, 120.0f, false));
            g.fillAll();
            g.setColour (juce::Colours::white);
            g.setFont (makeFont (28.0f));
            g.drawText ("News", image.getBounds(), juce::Justification::centred);
        }
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gallery-imagebox.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    FervaneProcessor processor;
    ProcessDriver driver { processor, 48000.0, 480, ProcessDriver::sine (30.0, 0.8f, 48000.0) };
    OscScope scope { &processor };
    AudioLevelIndicator meter { &processor.in, "Drive" };
    DemoGraph graph { &processor, FervaneProcessor::driveIndex, FervaneProcessor::fattenIndex };
    std::shared_ptr<WaveGenerator> generator = std::make_shared<WaveGenerator>();
    WaveformComboBox waveform;
    ImageBox picture;
    OpenList openList { waveform };
};

void letItRun (TestWindow&, juce::Component& c)
{
    auto& page = static_cast<LiveDisplaysPage&> (c);
    // About 0.6 s: the scope's ring and the meter's window fill; paints drain the scope as they come.
    runAudioBriefly (page.driver, page, { &page.scope, &page.meter, &page.graph });
    // The picture is taken of what has arrived; the audio thread need not compete with the snapshot.
    page.driver.stop();
    // The previews follow the wave tables as their thread publishes them: wait for the six shapes, a minute at
    // most. The wait runs no message: the live views would repaint on every frame meanwhile, and take the
    // machine from the thread that renders the tables.
    auto manager = WavetableManager::getInstance();
    bool lifted = false;
    for (int i = 0; i < 1200; ++i)
    {
        // The tables render on a thread of the idle class, which a busy machine starves for minutes: the
        // gallery, which waits for nothing else, lets it run as an ordinary thread.
        if (! lifted && manager->isThreadRunning())
        {
            const sched_param ordinary {};
            lifted = pthread_setschedparam ((pthread_t) manager->getThreadId(), SCHED_OTHER, &ordinary) == 0;
        }
        bool all = true;
        for (int n = 0; n < 6; ++n)
            all = all && manager->isPublished ("ALG_" + juce::String (n));
        if (all)
            break;
        juce::Thread::sleep (50);
    }
    page.waveform.renderPreviews();
    page.openList.repaint();
}

const GalleryPageRegistration liveDisplays ({ "live-displays",
                                              "OscScope, input AudioLevelIndicator and XY_Graph of the main processor "
                                              "running a sine; WaveformComboBox open; ImageBox",
                                              656, 384, 1.0f, [] { return std::make_unique<LiveDisplaysPage>(); },
                                              letItRun, 6 });

const GalleryPageRegistration liveDisplays2x ({ "live-displays-2x", "The live displays at scale 2", 656, 384, 2.0f,
                                                [] { return std::make_unique<LiveDisplaysPage>(); }, letItRun, 2,
                                                "live-displays" });
} // namespace
