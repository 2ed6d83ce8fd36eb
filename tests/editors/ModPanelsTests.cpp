#include <gtest/gtest.h>

#include "RackTestSupport.h"
#include "core/modulation/MetaMod.h"
#include "editors/MetaModPanel.h"
#include "editors/MidiModPanel.h"

namespace
{
/** Gives the processor a MIDI modulator (the list the MIDI panel stands for). */
void addMidiModulator (TestProcessor& p)
{
    AutoMod::Ptr mod (new AutoMod());
    mod->setModType (AutoMod::midiType);
    const juce::ScopedLock sl (p.midiMods.getLock());
    p.midiMods.add (mod);
}

enum class Side
{
    meta,
    midi
};

/** One side panel without a rack (so no container takes part in a press) above the processor's three
    knobs. */
struct PanelOnScreen
{
    struct Content : juce::Component
    {
        Content (TestProcessor& p, Side side) : drive (&p.drive), tone (&p.tone), cutoff (&p.cutoff)
        {
            if (side == Side::meta)
                panel = std::make_unique<MetaModPanel> (&p);
            else
                panel = std::make_unique<MidiModPanel> (&p);
            for (juce::Component* c :
                 { panel.get(), (juce::Component*) &drive, (juce::Component*) &tone, (juce::Component*) &cutoff })
                addAndMakeVisible (c);
        }

        void resized() override
        {
            panel->setBounds (0, 0, 180, 150);
            int x = 10;
            for (auto* knob : { &drive, &tone, &cutoff })
            {
                knob->setBounds (x, 160, 60, 70);
                x += 70;
            }
        }

        std::unique_ptr<juce::Component> panel;
        QM_Slider drive, tone, cutoff;
    };

    PanelOnScreen (TestProcessor& p, Side side)
        : content (std::make_unique<Content> (p, side)), window (*content, 400, 240)
    {
        content->setBounds (0, 0, 400, 240);
        pumpMessageLoop (30);
    }

    void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        window.click (content->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(), mods);
        pumpMessageLoop (20);
    }

    std::unique_ptr<Content> content;
    TestWindow window;
};
} // namespace

// The macro knobs stand in two columns of the knob area (the panel less 4 px a side and a 22 px title
// strip), centred in their cells, 30..50 px, named by their place in the list. In the rack's 120 x 150
// panel: one row of 48 px knobs up to two macros, then rows of 60 px; eight macros get the smallest.
TEST (MetaModPanel, KnobGrid)
{
    struct Case
    {
        int macros;
        std::vector<juce::Rectangle<int>> knobs;
    };
    const Case cases[] = {
        { 1, { { 8, 62, 48, 48 } } },
        { 2, { { 8, 62, 48, 48 }, { 64, 62, 48, 48 } } },
        { 3, { { 8, 32, 48, 48 }, { 64, 32, 48, 48 }, { 8, 92, 48, 48 } } },
        { 8,
          { { 17, 26, 30, 30 },
            { 73, 26, 30, 30 },
            { 17, 56, 30, 30 },
            { 73, 56, 30, 30 },
            { 17, 86, 30, 30 },
            { 73, 86, 30, 30 },
            { 17, 116, 30, 30 },
            { 73, 116, 30, 30 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.macros);
        resetLinkState();
        TestProcessor p;
        for (int i = 0; i < c.macros; ++i)
            p.addMetaMod();
        RackOnScreen screen (p);
        auto& panel = screen.rack().getMetaPanel();
        ASSERT_EQ (panel.getNumKnobs(), c.macros);
        ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 120, RackOnScreen::rackHeight));

        for (int j = 0; j < c.macros; ++j)
        {
            auto* knob = panel.getKnob (j);
            EXPECT_EQ (knob->getBounds(), c.knobs[(size_t) j]) << "knob " << j;
            EXPECT_TRUE (knob->isVisible());
            EXPECT_EQ (knob->getName(), "Meta " + juce::String (j + 1));
            EXPECT_EQ (knob->getParameter(), &dynamic_cast<MetaMod&> (*macroOf (p, j)).meta);
        }
        EXPECT_FALSE (panel.linkButton.isVisible()) << "no knob selected yet";
    }
}

// "<<" collapses the panel to a 20 px strip (knobs and link button hidden, ">>", the chain widens);
// then any press in the program but one on its own button expands it again. The MIDI panel shows only
// while the processor has MIDI modulators and collapses the same way on the right.
TEST (MetaModPanel, CollapseAndExpandOnAnyPress)
{
    resetLinkState();
    TestProcessor p;
    p.addMetaMod();
    p.addMetaMod();
    RackOnScreen screen (p);
    auto& rack = screen.rack();
    auto& meta = rack.getMetaPanel();
    auto& midi = rack.getMidiPanel();
    EXPECT_FALSE (midi.isVisible()) << "no MIDI modulators";
    EXPECT_EQ (rack.getViewport().getRight(), 760 - 4);

    screen.click (meta.getKnob (0)->getLabel()); // selects it, so the link button shows
    ASSERT_TRUE (meta.linkButton.isVisible());
    screen.click (meta.collapseButton);
    EXPECT_TRUE (meta.isCollapsed());
    EXPECT_EQ (meta.getWidth(), 20);
    EXPECT_EQ (meta.collapseButton.getButtonText(), ">>");
    EXPECT_EQ (meta.collapseButton.getBounds(), juce::Rectangle<int> (2, 2, 16, 16));
    EXPECT_FALSE (meta.getKnob (0)->isVisible());
    EXPECT_FALSE (meta.linkButton.isVisible());
    EXPECT_EQ (rack.getViewport().getX(), 24);

    screen.click (screen.content->tone);
    EXPECT_FALSE (meta.isCollapsed()) << "a press elsewhere expands it";
    EXPECT_FALSE (meta.collapseButton.getToggleState());
    EXPECT_EQ (meta.collapseButton.getButtonText(), "<<");
    EXPECT_EQ (meta.getWidth(), 120);
    EXPECT_TRUE (meta.getKnob (0)->isVisible());
    EXPECT_TRUE (meta.linkButton.isVisible());
    EXPECT_EQ (rack.getViewport().getX(), 124);

    screen.click (meta.collapseButton);
    screen.click (meta.collapseButton);
    EXPECT_FALSE (meta.isCollapsed()) << "its own button toggles it back";

    addMidiModulator (p);
    rack.resized();
    ASSERT_TRUE (midi.isVisible());
    EXPECT_EQ (midi.getBounds(), juce::Rectangle<int> (760 - 180, 0, 180, RackOnScreen::rackHeight));
    EXPECT_EQ (midi.collapseButton.getBounds(), juce::Rectangle<int> (180 - 19, 2, 17, 17));
    EXPECT_EQ (rack.getViewport().getRight(), 760 - 180 - 4);

    screen.click (midi.collapseButton);
    EXPECT_TRUE (midi.isCollapsed());
    EXPECT_EQ (midi.getBounds(), juce::Rectangle<int> (760 - 20, 0, 20, RackOnScreen::rackHeight));
    EXPECT_EQ (midi.collapseButton.getButtonText(), "<<");
    EXPECT_EQ (midi.collapseButton.getBounds(), juce::Rectangle<int> (2, 2, 16, 16));
    screen.click (screen.content->drive);
    EXPECT_FALSE (midi.isCollapsed());
    EXPECT_EQ (midi.collapseButton.getButtonText(), ">>");
    EXPECT_EQ (midi.getWidth(), 180);
}

// A macro knob press outside link mode selects it and makes its macro the link source (link mode stays
// off); the link button then starts link mode, and a press on a knob links it to the macro and ends the
// mode. In another modulator's link mode, a press on a macro knob links the macro's own knob.
TEST (MetaModPanel, SelectLinkAndLinkTheMacroKnobItself)
{
    resetLinkState();
    TestProcessor p;
    p.replaceMod (0, AutoMod::waveGenType);
    auto lfo = p.mod (0);
    RackOnScreen screen (p);
    auto& meta = screen.rack().getMetaPanel();
    ASSERT_EQ (meta.getNumKnobs(), 2);
    auto second = macroOf (p, 1);

    screen.click (*meta.getKnob (1));
    EXPECT_EQ (meta.getSelectedIndex(), 1);
    EXPECT_EQ (shared()->linkSource.get(), second.get());
    EXPECT_FALSE (shared()->linkMode);
    EXPECT_TRUE (meta.linkButton.isVisible());
    EXPECT_FALSE (meta.linkButton.getToggleState());

    // The selected knob stands on a lighter plate: compare a corner of its box with the other knob's.
    const auto shot = Snapshot::of (meta);
    EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("meta_mod_panel.png")));
    const auto corner = [] (juce::Component& knob)
    { return juce::Rectangle<int> (knob.getX() - 1, knob.getY() - 1, 4, 4); };
    EXPECT_GT (shot.meanColour (corner (*meta.getKnob (1))).getBrightness(),
               shot.meanColour (corner (*meta.getKnob (0))).getBrightness() + 0.03f);

    screen.click (meta.linkButton);
    EXPECT_TRUE (shared()->linkMode);
    EXPECT_TRUE (meta.linkButton.getToggleState());
    screen.click (*meta.getKnob (1));
    EXPECT_TRUE (shared()->linkMode) << "a press on the source's own knob changes nothing";
    EXPECT_EQ (second->getNumLinks(), 0);

    screen.click (screen.content->tone);
    ASSERT_EQ (second->getNumLinks(), 1);
    EXPECT_EQ (second->getLinks()[0].target.get(), &p.tone);
    EXPECT_FLOAT_EQ (second->getLinks()[0].depth, 0.5f);
    EXPECT_EQ (p.tone.getValueObject()->linkCount.load(), 1);
    EXPECT_FALSE (shared()->linkMode);
    EXPECT_FALSE (meta.linkButton.getToggleState());

    // The LFO's link mode, then a press on the first macro's knob.
    screen.window.mouseMove (screen.centreOf (screen.container (0)));
    screen.click (screen.container (0).linkButton);
    ASSERT_TRUE (shared()->linkMode);
    auto& firstMacro = dynamic_cast<MetaMod&> (*macroOf (p, 0));
    screen.click (*meta.getKnob (0));
    ASSERT_EQ (lfo->getNumLinks(), 1);
    EXPECT_EQ (lfo->getLinks()[0].target.get(), &firstMacro.meta);
    EXPECT_EQ (firstMacro.meta.getValueObject()->linkCount.load(), 1) << "linked once";
    EXPECT_FALSE (shared()->linkMode);
    resetLinkState();
}

// Both side panels link the link source to a pressed knob with the same rules: an audio modulator only to
// parameters that take audio-rate modulation (a refused press keeps link mode on), shift keeps the mode
// on, and a modulator of another instance is never linked here.
TEST (ModSidePanels, LinkGestureAndTheAudioRateRule)
{
    for (const auto side : { Side::meta, Side::midi })
    {
        SCOPED_TRACE (side == Side::meta ? "macro panel" : "MIDI panel");
        resetLinkState();
        TestProcessor p, other ("Other");
        p.replaceMod (0, AutoMod::audioType);
        p.addMetaMod();
        auto audio = p.mod (0);
        PanelOnScreen screen (p, side);
        auto& knobs = *screen.content;

        shared()->linkMode = true;
        shared()->setLinkSource (audio.get());
        screen.click (knobs.drive);
        EXPECT_EQ (audio->getNumLinks(), 0) << "Drive takes no audio-rate modulation";
        EXPECT_TRUE (shared()->linkMode);

        screen.click (knobs.cutoff, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
        ASSERT_EQ (audio->getNumLinks(), 1);
        EXPECT_EQ (audio->getLinks()[0].target.get(), &p.cutoff);
        EXPECT_TRUE (shared()->linkMode) << "shift keeps link mode on";
        screen.click (knobs.cutoff, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (audio->getNumLinks(), 0) << "shift toggles the link off";
        EXPECT_EQ (p.cutoff.getValueObject()->linkCount.load(), 0);

        auto foreign = other.mod (0);
        shared()->setLinkSource (foreign.get());
        screen.click (knobs.tone);
        EXPECT_EQ (foreign->getNumLinks(), 0) << "another instance's modulator";

        auto macroSource = macroOf (p, 0);
        shared()->setLinkSource (macroSource.get());
        screen.click (knobs.tone);
        EXPECT_EQ (macroSource->getNumLinks(), 1);
        EXPECT_FALSE (shared()->linkMode) << "a plain press ends link mode";
        resetLinkState();
    }
}
