// Gallery pages of the ten-band EQ: its frequency graph with bands of three models (one modulated, one
// switched off), and its whole panel with the band controls shown, its right column narrow and widened. The EQ runs a
// noise for half a second first, so its bands take their parameters, the output meter has a level and the graph's
// input and output spectra have pictures, which are kept as the spectra stop with the noise.

#include "GalleryPage.h"

#include "core/parameters/MidiParam.h"
#include "editors/TovarelEditor.h"
#include "processors/TovarelEQAP.h"
#include "support/GuiFixture.h"

namespace
{
/** An EQ running a noise with four bands: Modern peak +9 dB, Vintage Ladder low-pass, Metamorph LP-BP-HP
    (its frequency modulated), and a Modern high shelf that is switched off. */
struct ShapedEq
{
    ShapedEq()
    {
        shape (0, 13, FilterMode::Peak, 0.35f, 0.6875f);
        shape (1, 11, FilterMode::LP, 0.82f, 0.3f);
        shape (2, 14, FilterMode::LPBPHP, 0.58f, 0.45f);
        shape (3, 13, FilterMode::HS, 0.9f, 0.35f);
        eq.bands[3]->enabled = false;

        auto& freq = *eq.getBandParameter (2, 0);
        freq.setModulationOffset (-0.12f);
        freq.setNormalisedValue (freq.getValue(), false);
        eq.getBandParameter (2, 0)->getValueObject()->publishedAmount = -0.12f;
    }

    void shape (int band, int type, int mode, float freq, float second)
    {
        eq.setBandTopology (band, type, true);
        eq.setFilterMode (band, mode);
        eq.getBandParameter (band, 0)->setNormalisedValue (freq, false);
        eq.getBandParameter (band, 1)->setNormalisedValue (second, false);
        eq.bands[band]->responseDirty = true;
    }

    /** Runs the EQ for about half a second while the graph's spectra render, then stops their threads (they
        keep their last pictures) and the noise. The spectra draw on their own threads, so the wait leaves
        the message loop alone: a graph redrawn for every new spectrum frame is slow in a sanitized build. */
    void run (ParaFreqGraph& graph)
    {
        // A busy machine may run the blocks before a render thread has made its pictures: it waits for both.
        const auto rendering = [&graph]
        {
            for (auto* view : { graph.getInputView(), graph.getOutputView(), graph.getDifferenceView() })
                if (view != nullptr && view->isRunning() && view->getFramesRendered() < 5)
                    return true;
            return false;
        };
        driver.start();
        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while ((driver.getBlocksProcessed() < 50 || rendering()) && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (10);
        for (auto* view : { graph.getInputView(), graph.getOutputView(), graph.getDifferenceView() })
            if (view != nullptr)
                view->setRunning (false);
        driver.stop();
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    TovarelEQAP eq;
    ProcessDriver driver { eq, 48000.0, 480, ProcessDriver::noise (0.25f, 7) };
};

struct GraphPage : juce::Component
{
    GraphPage()
    {
        addAndMakeVisible (graph);
        graph.setSelectedBand (0);
    }
    void resized() override { graph.setBounds (getLocalBounds()); }

    ShapedEq shaped;
    ParaFreqGraph graph { &shaped.eq };
};

struct EditorPage : juce::Component
{
    explicit EditorPage (bool expanded = false)
    {
        addAndMakeVisible (editor);
        editor.outputMeter.readChannel (0); // the strip meters once asked
        if (expanded)
        {
            editor.expandButton.setToggleState (true, juce::sendNotificationSync);
            // The column's animation runs to its end before the window shows: each of its steps would be a
            // whole paint of the editor.
            for (int i = 0; i < 40 && editor.isTimerRunning(); ++i)
                editor.timerCallback();
        }
    }
    void resized() override { editor.setBounds (getLocalBounds()); }

    ShapedEq shaped;
    TovarelEditor editor { &shaped.eq };
};

void drawSeveralTimes (juce::Component& component)
{
    // A few drawings let the picture settle (the graph shows each picture one frame after drawing it).
    for (int i = 0; i < 4; ++i)
    {
        component.repaint();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    }
}

void settleGraph (TestWindow&, juce::Component& c)
{
    auto& page = static_cast<GraphPage&> (c);
    page.shaped.run (page.graph);
    drawSeveralTimes (c);
}

void showBandControls (TestWindow&, juce::Component& c)
{
    auto& page = static_cast<EditorPage&> (c);
    // The column's animation runs to its end first: resizing the graph clears its spectra's pictures.
    for (int i = 0; i < 40 && page.editor.isTimerRunning(); ++i)
        page.editor.timerCallback();
    page.shaped.run (page.editor.graph);
    // The band panel shows from the first change message once the editor is on screen.
    page.shaped.eq.sendChangeMessage();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    drawSeveralTimes (page);
}

const GalleryPageRegistration eqGraph ({ "eq-graph",
                                         "ParaFreqGraph: Modern peak (selected), Vintage Ladder LP, Metamorph with "
                                         "modulated frequency, Modern high shelf switched off",
                                         700, 320, 1.0f, [] { return std::make_unique<GraphPage>(); }, settleGraph });

const GalleryPageRegistration eqEditor ({ "eq-editor", "TovarelEditor with the band controls of band 1", 800, 400, 1.0f,
                                          [] { return std::make_unique<EditorPage>(); }, showBandControls, 3 });

const GalleryPageRegistration
    eqEditorExpanded ({ "eq-editor-expanded", "TovarelEditor with its right column widened by the >> button", 800, 400,
                        1.0f, [] { return std::make_unique<EditorPage> (true); }, showBandControls, 3 });

} // namespace
