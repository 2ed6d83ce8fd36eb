// Gallery pages of the compressor's panel, each after about 0.6 s of pulsing noise through the main
// processor (whose compressor the panel shows) with the transport playing: "compressor-history" (both
// views closed), "compressor-response",
// "compressor-input" (left/right), "compressor-input-midside", "compressor-compact" (600 x 400) and
// "compressor-editor" (the panel in the editor shell with its steel-blue scheme).

#include "GalleryPage.h"
#include "GallerySignals.h"

#include "core/parameters/MidiParam.h"
#include "core/shared/MySharedData.h"
#include "editors/CompressorUI.h"
#include "processors/CompressorProcessor.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "ui/AP_Editor.h"
#include "ui/StyleSheet.h"

namespace
{
// Builds gallery pages that show the compressor panel after real audio has passed through the main
// processor. Constructing a page sets the parameters and the stored view flags, creates the panel
// or its whole editor, and then starts playback. The gallery's prepare step finds the panel,
// clicks it into the view chosen by the enum, lets audio run briefly and stops the driver. The
// settings must come before the UI is created and the clicks before the final audio run, as each
// step builds on the state left by the one before.
enum class View
{
    none,
    history,
    response,
    input,
    inputMidSide,
    editor
};

/** A main processor switched on, its compressor at -24 dB and 4:1, with a detector EQ band in use. */
struct CompressorPage : juce::Component
{
    explicit CompressorPage (View v) : view (v)
    {
        auto& comp = processor.compressor;
        processor.getParam (FervaneProcessor::enabledIndex)->setNormalisedValue (1.0f, false);
        // The threshold is set on the main processor and the ratio on its compressor. The
        // threshold takes its value in decibels, while the ratio takes a normalised position,
        // where 0.75 stands for 4:1.
        processor.getParam (FervaneProcessor::thresholdIndex)->setCurrentValue (-24.0f);
        comp.getParam (CompressorProcessor::ratioIndex)->setNormalisedValue (0.75f, false);
        comp.historyRate.store (400.0f);
        comp.useMidSideMode = view == View::inputMidSide;
        comp.sideCompBy = 1;
        comp.detectorEQ.bands[0]->inUse = true;
        comp.detectorEQ.selectBand (0);

        auto settings = comp.getSettingsTree();
        // The views are closed before the panel exists, because the clicks in prepare toggle them
        // and count on starting from closed.
        settings.setProperty ("viewRespOpts", false, nullptr);
        settings.setProperty ("viewInOpts", false, nullptr);
        settings.setProperty ("viewHistFull", false, nullptr);

        if (view == View::editor)
        {
            // The settings come from a shared instance, so a seed colour stored there earlier
            // would otherwise still be present when the editor is created.
            MySharedData::getInstance()->getSettings (comp.getName()).removeProperty ("UISeedColor", nullptr);
            shown.reset (comp.createEditor());
        }
        else
        {
            shown.reset (comp.createUIComponent());
        }
        addAndMakeVisible (*shown);
        // Runs after the panel exists, because setSize calls resized, which dereferences shown.
        setSize (shown->getWidth(), shown->getHeight());
        playHead.setPlaying (true);
        driver.start();
    }

    ~CompressorPage() override
    {
        // Audio stops before the UI goes, so no block is processed while the panel is being torn
        // down.
        driver.stop();
        shown.reset();
        // The installed style sheet outlives this page, so the editor's colour scheme is replaced
        // by the default one for the pages that follow.
        if (view == View::editor)
            if (auto* sheet = StyleSheet::getInstalled())
                sheet->setColourScheme (StyleSheet::getDefaultSeed());
    }

    void resized() override { shown->setBounds (getLocalBounds()); }

    // Returns the panel whether it is the shown component itself or sits two levels down inside
    // the editor, and null if neither holds.
    CompressorUI* panel()
    {
        if (auto* p = dynamic_cast<CompressorUI*> (shown.get()))
            return p;
        for (auto* c : shown->getChildren())
            for (auto* cc : c->getChildren())
                if (auto* p = dynamic_cast<CompressorUI*> (cc))
                    return p;
        return nullptr;
    }

    View view;
    // The driver refers to the processor and the play head, so both are declared before it and are
    // destroyed after it.
    FervaneProcessor processor;
    TestPlayHead playHead;
    ProcessDriver driver { processor, 48000.0, 480, pulsingNoise (48000.0, 5), &playHead };
    std::unique_ptr<juce::Component> shown;
};

void prepare (TestWindow& window, juce::Component& c)
{
    auto& page = static_cast<CompressorPage&> (c);
    auto* panel = page.panel();
    if (panel != nullptr)
    {
        const auto clickOn = [&window, &page] (juce::Component& target)
        {
            // The target may be nested at some depth, so its centre is converted to page
            // coordinates, which the window's click expects.
            const auto centre = page.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
            window.click (centre);
        };
        switch (page.view)
        {
            case View::none: break;
            case View::history:
                // The first click opens the response view and the second closes it again, so this
                // page ends with both views closed after a round trip.
                clickOn (panel->responseButton);
                clickOn (panel->responseButton);
                break;
            case View::response:
            case View::editor: clickOn (panel->responseButton); break;
            case View::input:
            case View::inputMidSide: clickOn (panel->inputButton); break;
        }
    }
    // Audio runs after the clicks, so the picture shows the chosen view with fresh signal. The
    // destructor's later stop then meets a driver that is already stopped.
    runAudioBriefly (page.driver, page);
    page.driver.stop();
}

GalleryPage page (const char* name, const char* description, int w, int h, View v, int cost)
{
    // The view is captured by value because the factory is called after this function has
    // returned.
    return { name, description, w, h, 1.0f, [v] { return std::make_unique<CompressorPage> (v); }, prepare, cost };
}

const GalleryPageRegistration history (page ("compressor-history",
                                             "CompressorUI with both views closed: threshold, ratio, attack and "
                                             "release under the history",
                                             715, 520, View::history, 1));
const GalleryPageRegistration response (page ("compressor-response",
                                              "CompressorUI, response view: transfer curve, knee, lookahead, the "
                                              "six knobs, mode and detector buttons",
                                              715, 520, View::response, 2));
const GalleryPageRegistration input (page ("compressor-input",
                                           "CompressorUI, input view in left/right: trigger, audition, stereo link, "
                                           "detector EQ graph and band controls",
                                           715, 520, View::input, 2));
const GalleryPageRegistration inputMidSide (page ("compressor-input-midside",
                                                  "CompressorUI, input view in mid/side: the four routing buttons "
                                                  "with their row labels",
                                                  715, 520, View::inputMidSide, 2));
// View::none sends no clicks, so the panel keeps the closed state set in the constructor.
const GalleryPageRegistration compact (page ("compressor-compact",
                                             "CompressorUI at 600 x 400: the history with the transfer curve over "
                                             "its lower part",
                                             600, 400, View::none, 1));
const GalleryPageRegistration editor (page ("compressor-editor",
                                            "The compressor's editor: top bar over CompressorUI in steel blue, "
                                            "response view",
                                            715, 560, View::editor, 8));
} // namespace
