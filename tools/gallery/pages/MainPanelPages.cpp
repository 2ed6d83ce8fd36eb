// Gallery pages of the main processor's panel and the compressor's graphs, each while the processor runs
// a pulsing noise for about 0.6 s: "main-panel" (and at scale 2), "main-editor" (the panel in the
// editor shell with the colours its editor sets), and "compressor-graphs" with the level history
// (hovered, so its readouts show), two transfer curves and the indicator dot; "editor-every-modulator",
// the editor with its rack open, holding one modulator of each type and two macros.

#include "GalleryPage.h"
#include "GallerySignals.h"

#include <cmath>

#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "editors/CompHistGraph.h"
#include "editors/FervaneUI.h"
#include "editors/ModRow.h"
#include "editors/ShaperLED.h"
#include "editors/TransferCurve.h"
#include "processors/FervaneProcessor.h"
#include "support/EveryModulator.h"
#include "support/GuiFixture.h"
#include "ui/AP_Editor.h"
#include "ui/PanelShading.h"
#include "ui/StyleSheet.h"

namespace
{
/** A main processor switched on with a little drive, for the pages. */
void setUp (FervaneProcessor& p)
{
    // These take a position from 0 to 1; the threshold below is set in the parameter's own units,
    // so -24 goes in as it stands.
    p.getParam (FervaneProcessor::enabledIndex)->setNormalisedValue (1.0f, false);
    p.getParam (FervaneProcessor::fattenIndex)->setNormalisedValue (0.4f, false);
    p.getParam (FervaneProcessor::distCIndex)->setNormalisedValue (0.3f, false);
    p.getParam (FervaneProcessor::thresholdIndex)->setCurrentValue (-24.0f);
}

// Member order carries the set-up: the processor is built, then configured, then handed to the
// driver and the panel. Destruction runs the other way, so the panel goes while the processor it
// refers to still exists.
struct MainPanelPage : juce::Component
{
    // The page takes the size the panel gave itself, and the driver starts last, when the panel is
    // already in place.
    MainPanelPage()
    {
        addAndMakeVisible (panel);
        setSize (panel.getWidth(), panel.getHeight());
        driver.start();
    }
    // Stopped in the destructor body, before the members go, so the driver isn't running while the
    // panel is torn down. After prepareMainPanel this is a second stop, so stop() has to accept
    // being called again.
    ~MainPanelPage() override { driver.stop(); }
    void resized() override { panel.setBounds (getLocalBounds()); }

    FervaneProcessor processor;
    // Holds nothing useful: the comma expression runs setUp() and yields 0. Its place between
    // processor and driver is what matters, since members are initialised in the order they are
    // declared.
    int setUpDone = (setUp (processor), 0);
    // The rate appears twice, for the driver and for the noise it plays; change both together.
    ProcessDriver driver { processor, 48000.0, 480, pulsingNoise (48000.0) };
    FervaneUI panel { processor };
};

/** The processor's own editor: the shell's top bar over the panel, in the editor's colours. */
struct MainEditorPage : juce::Component
{
    MainEditorPage()
    {
        // The settings are shared and keyed by the processor's name, so a seed colour kept there
        // could tint the picture. It has to go before createEditor() runs, and it isn't put back
        // afterwards.
        MySharedData::getInstance()->getSettings (processor.getName()).removeProperty ("UISeedColor", nullptr);
        editor.reset (processor.createEditor());
        addAndMakeVisible (*editor);
        // Calls resized(), which uses the editor without a null test, so the editor must exist by
        // now.
        setSize (editor->getWidth(), editor->getHeight());
        driver.start();
    }
    ~MainEditorPage() override
    {
        // The order matters: the processor stops running, then the editor goes, and the look is
        // recoloured once no editor is left to use it.
        driver.stop();
        editor.reset();
        // The editor recoloured the process-wide look; later pages start from its own seed again.
        if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            sheet->setColourScheme (StyleSheet::getDefaultSeed());
    }
    void resized() override { editor->setBounds (getLocalBounds()); }

    FervaneProcessor processor;
    int setUpDone = (setUp (processor), 0);
    ProcessDriver driver { processor, 48000.0, 480, pulsingNoise (48000.0) };
    // Empty until the constructor body fills it; owns what createEditor() returns. Declared after
    // the processor, which must outlive it.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The editor with the rack shown ("Automation & Mods" pressed) over every modulator type, its chain
    scrolled to a fraction of its width (0 start, 1 end). */
struct EveryModulatorPage : MainEditorPage
{
    explicit EveryModulatorPage (double scrollFraction)
    {
        // The base constructor has already built the editor and started the driver, so the
        // modulators join a processor that is running and on show.
        addEveryModulator (processor);
        // The editor must be an AP_Editor, as the shell's layout is used directly from here on.
        auto* shell = dynamic_cast<AP_Editor*> (editor.get());
        jassert (shell != nullptr);
        // triggerClick() only posts the click; the message loop has to run before the button acts
        // on it and the rack opens.
        shell->getLayout().automationButton.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // Opening the rack makes the editor taller (243 px on the "main-editor" page, 395 px
        // here), so the page takes its size anew.
        setSize (editor->getWidth(), editor->getHeight());
        if (auto* rack = dynamic_cast<ModRow*> (shell->getLayout().modRack.get()))
        {
            auto& viewport = rack->getViewport();
            // The width that doesn't fit the view. With 1000 px of content in a 600 px view it is
            // 400, so a fraction of 0.5 scrolls to 200 and 1 to 400. Content narrower than the
            // view gives a negative number, which jmax turns into 0.
            const auto hidden = viewport.getViewedComponent()->getWidth() - viewport.getViewWidth();
            viewport.setViewPosition (juce::roundToInt (scrollFraction * juce::jmax (0, hidden)), 0);
        }
    }
};

struct CompressorGraphsPage : juce::Component
{
    // Sets no size, unlike the pages above: the size comes from outside, after construction, so
    // resized() finds both curves made.
    CompressorGraphsPage()
    {
        curve.reset (new TransferCurve (processor.compressor));
        smallCurve.reset (new TransferCurve (processor.compressor));
        // The list's type is written out because the pointers differ in type, and a bare braced
        // list couldn't settle on one.
        for (auto* c :
             std::initializer_list<juce::Component*> { &history, curve.get(), smallCurve.get(), &darkLed, &litLed })
            addAndMakeVisible (c);
        driver.start();
    }
    ~CompressorGraphsPage() override { driver.stop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        drawShadedBox (g, getLocalBounds().toFloat().reduced (4.0f), findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (makeFont (12.0f));
        g.drawText ("CompHistGraph (hovered: readouts, paused)", 16, 8, 330, 16, juce::Justification::left);
        // The x positions follow the curves, but the label widths and the sizes in the text repeat
        // numbers from resized() and must be changed along with them.
        g.drawText ("TransferCurve 240 x 200", curve->getX(), 8, 240, 16, juce::Justification::left);
        g.drawText ("184 x 126", smallCurve->getX(), 8, 184, 16, juce::Justification::left);
        g.drawText ("ShaperLED 0 / 0.8", 16, 236, 160, 16, juce::Justification::left);
    }

    void resized() override
    {
        // Columns stand 16 px apart: 16 + 330 + 16 = 362, 362 + 240 + 16 = 618, and 618 + 184 + 16
        // = 818, the width the page is registered with.
        history.setBounds (16, 28, 330, 200);
        curve->setBounds (362, 28, 240, 200);
        smallCurve->setBounds (618, 28, 184, 126);
        darkLed.setBounds (140, 236, 14, 14);
        litLed.setBounds (160, 236, 14, 14);
    }

    FervaneProcessor processor;
    int setUpDone = (setUp (processor), 0);
    ProcessDriver driver { processor, 48000.0, 480, pulsingNoise (48000.0) };
    // Four times the usual history speed, so the brief run fills most of the graph.
    int fastHistory = (processor.compressor.historyRate.store (400.0f), 0);
    // Built after the faster rate is stored, and the driver starts later still, so the whole run
    // is recorded at that rate.
    CompHistGraph history { processor.compressor };
    std::unique_ptr<juce::Component> curve, smallCurve;
    // Declared before litLed, which is given its address, so that it is built earlier and
    // destroyed later. Nothing here changes it, while darkLed is tied to the compressor's own
    // level.
    std::atomic<float> lit { 0.8f };
    ShaperLED darkLed { &processor.compressor.shaperLevel };
    ShaperLED litLed { &lit };
};

void prepareMainPanel (TestWindow&, juce::Component& c)
{
    // The cast is unchecked: this function may be registered only with pages that are a
    // MainPanelPage.
    auto& page = static_cast<MainPanelPage&> (c);
    runAudioBriefly (page.driver, page);
    // Stopped before the picture is taken, so the meters and graphs no longer get new audio.
    page.driver.stop();
}

void prepareMainEditor (TestWindow&, juce::Component& c)
{
    // Also serves the "editor-every-modulator" pages, whose type derives from MainEditorPage.
    auto& page = static_cast<MainEditorPage&> (c);
    runAudioBriefly (page.driver, page);
    page.driver.stop();
}

void prepareCompressorGraphs (TestWindow& window, juce::Component& c)
{
    auto& page = static_cast<CompressorGraphsPage&> (c);
    runAudioBriefly (page.driver, page);
    // The pointer comes after the run, because hovering pauses the history, which must have filled
    // by then. The bounds are in page coordinates: 0.7 of 330 px and 0.6 of 200 px from (16, 28)
    // give (247, 148).
    window.mouseMove (page.history.getBounds().toFloat().getRelativePoint (0.7f, 0.6f));
    page.driver.stop();
}

// Nothing refers to this object by name; constructing it at start-up does the registering. The
// lambda puts off building the page, and with it the processor, until the page is wanted.
const GalleryPageRegistration mainPanel ({ "main-panel",
                                           "FervaneUI after 0.6 s of pulsing noise: meters, scope, spectrum "
                                           "slot, transfer curve with level dots, knobs",
                                           600, 210, 1.0f, [] { return std::make_unique<MainPanelPage>(); },
                                           prepareMainPanel });

// Same page type and logical size as above; only the scale differs, and the lambda builds a fresh
// page with its own processor.
const GalleryPageRegistration mainPanel2x ({ "main-panel_x2", "The main panel at scale 2", 600, 210, 2.0f,
                                             [] { return std::make_unique<MainPanelPage>(); }, prepareMainPanel, 3 });

const GalleryPageRegistration
    mainEditor ({ "main-editor",
                  "The main processor's editor: top bar over FervaneUI in olive drab, after 0.6 s "
                  "of pulsing noise",
                  608, 243, 1.0f, [] { return std::make_unique<MainEditorPage>(); }, prepareMainEditor, 2 });

const GalleryPageRegistration everyModulator ({ "editor-every-modulator",
                                                "The main editor with its rack open: a modulator of each type "
                                                "(wave, follower, envelope, sequencer, curve, audio) and two macros, "
                                                "the rack at its start",
                                                608, 395, 1.0f,
                                                [] { return std::make_unique<EveryModulatorPage> (0.0); },
                                                prepareMainEditor, 3 });

// Differs from the page above in the scroll fraction alone; the rack is opened and filled afresh.
const GalleryPageRegistration
    everyModulatorMiddle ({ "editor-every-modulator_middle", "The same rack scrolled to its middle", 608, 395, 1.0f,
                            [] { return std::make_unique<EveryModulatorPage> (0.5); }, prepareMainEditor, 3 });

const GalleryPageRegistration
    everyModulatorEnd ({ "editor-every-modulator_end", "The same rack scrolled to its end", 608, 395, 1.0f,
                         [] { return std::make_unique<EveryModulatorPage> (1.0); }, prepareMainEditor, 3 });

const GalleryPageRegistration compressorGraphs ({ "compressor-graphs",
                                                  "CompHistGraph (hovered), two TransferCurves and ShaperLEDs of the "
                                                  "main processor's compressor after 0.6 s of pulsing noise",
                                                  818, 260, 1.0f,
                                                  [] { return std::make_unique<CompressorGraphsPage>(); },
                                                  prepareCompressorGraphs });
} // namespace
