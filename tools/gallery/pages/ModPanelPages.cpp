// Gallery pages of the rack's side panels (three macro knobs, the second selected, and the MIDI panel;
// both collapsed) and of the link viewer in its two forms.

#include "GalleryPage.h"

#include "core/InternalPlugin.h"
#include "core/modulation/MetaMod.h"
#include "core/shared/MySharedData.h"
#include "editors/MetaModPanel.h"
#include "editors/MidiModPanel.h"
#include "editors/ModLinkViewer.h"
#include "editors/ModRow.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

namespace
{
// Blocks for the given time while messages are handled, so that timers, posted clicks and repaints
// get their turn.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A rack with an LFO, three macros (values 40, -60 and 0 %) and a MIDI modulator. */
struct SidePanelsPage : juce::Component
{
    explicit SidePanelsPage (bool collapsedPanels) : collapse (collapsedPanels)
    {
        // The modulators are all in place before the rack is built further down, so it finds them
        // when it is constructed.
        processor.replaceMod (0, AutoMod::waveGenType);
        const float values[] = { 40.0f, -60.0f, 0.0f };
        for (auto value : values)
            if (auto* macro = dynamic_cast<MetaMod*> (processor.addMetaMod().get()))
                macro->meta.setCurrentValue (value);

        // Built by hand and put straight into the processor's list. Its type is set first, so
        // whoever takes the lock next finds a finished MIDI modulator, not a blank one.
        AutoMod::Ptr midi (new AutoMod());
        midi->setModType (AutoMod::midiType);
        {
            // The inner braces release the lock before the rack is built.
            const juce::ScopedLock sl (processor.midiMods.getLock());
            processor.midiMods.add (midi);
        }

        rack = std::make_unique<ModRow> (&processor);
        addAndMakeVisible (*rack);
        // Calls resized(), which needs the rack to exist.
        setSize (760, 150);
    }

    ~SidePanelsPage() override
    {
        // The rack goes while the processor it points to is whole. The link mode and link source
        // are process-wide, so they are cleared too; otherwise a selection made here would carry
        // over into later pages.
        rack.reset();
        auto shared = MySharedData::getInstance();
        shared->linkMode = false;
        shared->setLinkSource (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }
    void resized() override { rack->setBounds (getLocalBounds()); }

    // Needs the page to be on show in the window, as it sends real pointer events. The selecting
    // click lands at the middle of the knob's width, 4 px below its top edge; if there is no
    // second knob, the click is left out.
    void arrange (TestWindow& window)
    {
        // Lets the new rack settle before its panels and knobs are looked up and measured.
        pump (100);
        auto& meta = rack->getMetaPanel();
        auto& midi = rack->getMidiPanel();
        if (collapse)
        {
            // Set, not clicked: a press anywhere expands a collapsed panel again.
            meta.collapseButton.setToggleState (true, juce::sendNotificationSync);
            // The synchronous notification makes the panel react before the call returns, so both
            // panels are collapsed by the time the pointer moves.
            midi.collapseButton.setToggleState (true, juce::sendNotificationSync);
        }
        else if (auto* knob = meta.getKnob (1))
        {
            // The second macro selected: its link button shows, its knob is outlined.
            window.click (getLocalPoint (knob, juce::Point<int> (knob->getWidth() / 2, 4)).toFloat());
        }
        // The page is 150 px high, so y = 149 is its bottom row: the pointer rests there, away
        // from the knob just clicked. The long wait lets whatever the click and the move set off
        // play out before the picture.
        window.mouseMove ({ 300.0f, 149.0f });
        pump (700);
    }

    // Kept from the constructor for arrange(), as the panels are collapsed only once the page is
    // in its window.
    bool collapse;
    TestProcessor processor { "Gallery Panels" };
    std::unique_ptr<ModRow> rack;
};

void arrangeSidePanels (TestWindow& window, juce::Component& page)
{
    // A page of another type is left as it is.
    if (auto* panels = dynamic_cast<SidePanelsPage*> (&page))
        panels->arrange (window);
}

const GalleryPageRegistration sidePanels ({ "mod-side-panels",
                                            "Rack side panels: three macro knobs (the second selected, with its "
                                            "link button) and the MIDI panel",
                                            760, 150, 1.0f, [] { return std::make_unique<SidePanelsPage> (false); },
                                            arrangeSidePanels });

const GalleryPageRegistration sidePanels2 ({ "mod-side-panels_x2", "Rack side panels at scale 2", 760, 150, 2.0f,
                                             [] { return std::make_unique<SidePanelsPage> (false); },
                                             arrangeSidePanels });

// The same page and arranging function; the true passed to the constructor picks the collapsing
// branch in arrange().
const GalleryPageRegistration
    sidePanelsCollapsed ({ "mod-side-panels-collapsed", "Rack side panels collapsed to their 20 px strips", 760, 150,
                           1.0f, [] { return std::make_unique<SidePanelsPage> (true); }, arrangeSidePanels });
/** A link viewer on a page: for the "Drive" parameter (an LFO at 30 %, an envelope at -50 % and a macro
    at 100 %) or for the LFO (Drive and Tone), with the modulators' outputs at 0.6, -0.4 and 0.25. */
struct LinkViewerPage : juce::Component
{
    explicit LinkViewerPage (bool parameterCentric)
    {
        processor.replaceMod (0, AutoMod::waveGenType);
        processor.addMod (AutoMod::adsrType);
        // Relies on the order above: the LFO replaced slot 0 and the envelope was added after it,
        // at 1. The macro is created here and reached through the returned pointer.
        AutoMod::Ptr lfo (processor.mod (0)), envelope (processor.mod (1)), macro (processor.addMetaMod());
        // Amounts are fractions, so 0.3 is 30 % and -0.5 is -50 %. Drive gets three links and the
        // LFO two, which gives each form of the viewer several rows.
        lfo->addLink (&processor.drive, 0.3f);
        envelope->addLink (&processor.drive, -0.5f);
        macro->addLink (&processor.drive, 1.0f);
        lfo->addLink (&processor.tone, 0.75f);

        // Plain pointers are enough here, since the counted ones above hold the modulators until
        // the constructor ends.
        const std::pair<AutoMod*, float> outputs[] = { { lfo.get(), 0.6f },
                                                       { envelope.get(), -0.4f },
                                                       { macro.get(), 0.25f } };
        // No audio is run on this page, so the outputs are written by hand. A modulator without a
        // current state is passed over.
        for (const auto& [mod, output] : outputs)
            if (auto state = mod->getCurrentState())
                state->lastOutput.store (output);

        // The second argument picks the form: a parameter's address lists its modulators, a
        // modulator lists its targets.
        viewer = parameterCentric ? std::make_unique<ModLinkViewer> (&processor, &processor.drive)
                                  : std::make_unique<ModLinkViewer> (&processor, lfo);
        addAndMakeVisible (*viewer);
        viewer->setTopLeftPosition (10, 10);
        // The viewer sets its own size and the page adds 10 px on each side; a 142 x 156 viewer
        // gives the registered 162 x 176. There is no resized(), so the viewer keeps that size
        // whatever the page does.
        setSize (viewer->getWidth() + 20, viewer->getHeight() + 20);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }

    TestProcessor processor { "Gallery Panels" };
    // Declared after the processor, so it is destroyed first.
    std::unique_ptr<ModLinkViewer> viewer;
};

// Needs no arranging function: the constructor has already set the links and outputs to be shown.
const GalleryPageRegistration paramViewer ({ "link-viewer-parameter",
                                             "Link viewer of a parameter driven by an LFO, an envelope and a macro",
                                             162, 176, 1.0f, [] { return std::make_unique<LinkViewerPage> (true); } });

const GalleryPageRegistration paramViewer2 ({ "link-viewer-parameter_x2", "Link viewer of a parameter at scale 2", 162,
                                              176, 2.0f, [] { return std::make_unique<LinkViewerPage> (true); } });

// Passing false builds the viewer from the LFO, hence the different registered size.
const GalleryPageRegistration modViewer ({ "link-viewer-modulator", "Link viewer of an LFO driving two parameters", 190,
                                           152, 1.0f, [] { return std::make_unique<LinkViewerPage> (false); } });
} // namespace
