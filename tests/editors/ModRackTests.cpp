#include <gtest/gtest.h>

#include "RackTestSupport.h"
#include "editors/BlankModUI.h"
#include "editors/MetaModPanel.h"
#include "editors/ModLinking.h"

namespace
{
using Container = ModRow::ModContainer;

/** Moves the pointer over a container (its header shows) and clicks one of its header buttons. */
void clickHeaderButton (RackOnScreen& screen, Container& container, juce::Button& button)
{
    screen.window.mouseMove (screen.centreOf (container));
    ASSERT_TRUE (button.isVisible()) << button.getName();
    screen.click (button);
}
} // namespace

// Three modulators, one pinned: 252 + 102 + 102 + 20 = 476 px. In a 422 px viewport the chain starts at
// the left and scrolls (rows shortened by the scroll bar); in a 600 px one it is centred. The first
// rebuild also gives the processor its two macros, and the macro panel takes the left 120 px.
TEST (ModRow, ChainWidthsAndCentring)
{
    struct Case
    {
        int viewportWidth;
        int firstX;
        bool scrolls;
    };
    for (const auto& c : { Case { 422, 0, true }, Case { 600, 300 - 238, false } })
    {
        SCOPED_TRACE (c.viewportWidth);
        resetLinkState();
        TestProcessor p;
        p.addMod (AutoMod::waveGenType);
        p.addMod (AutoMod::adsrType);
        RackOnScreen screen (p, c.viewportWidth + ModRow::metaPanelWidth + 8);
        auto& rack = screen.rack();
        ASSERT_EQ (rack.getNumContainers(), 3);
        EXPECT_EQ (p.metaMods.size(), 2);
        EXPECT_TRUE (rack.getMetaPanel().isVisible());
        EXPECT_EQ (rack.getMetaPanel().getBounds(), juce::Rectangle<int> (0, 0, 120, RackOnScreen::rackHeight));
        EXPECT_EQ (rack.getViewport().getBounds(),
                   juce::Rectangle<int> (124, 0, c.viewportWidth, RackOnScreen::rackHeight));

        for (int i : { 1, 2 })
            screen.container (i).pinButton.setToggleState (false, juce::sendNotificationSync);
        rack.resized();
        screen.settle();

        const int rowHeight = RackOnScreen::rackHeight - (c.scrolls ? rack.getViewport().getScrollBarThickness() : 0);
        EXPECT_EQ (rack.getChain().getWidth(), juce::jmax (c.viewportWidth, 476));
        EXPECT_EQ (rack.getViewport().getHorizontalScrollBar().isVisible(), c.scrolls);
        EXPECT_EQ (screen.container (0).getBounds(), juce::Rectangle<int> (c.firstX, 0, 250, rowHeight));
        EXPECT_EQ (screen.container (1).getBounds(), juce::Rectangle<int> (c.firstX + 252, 0, 100, rowHeight));
        EXPECT_EQ (screen.container (2).getBounds(), juce::Rectangle<int> (c.firstX + 354, 0, 100, rowHeight));
        EXPECT_EQ (rack.getAddButton().getBounds(), juce::Rectangle<int> (c.firstX + 456, 0, 20, rowHeight));
        EXPECT_TRUE (screen.container (0).getEditor()->isVisible());
        EXPECT_FALSE (screen.container (1).getEditor()->isVisible()) << "a collapsed container shows its trace";
    }
}

// A press inside a container selects its modulator, which widens it; unpinning the selected one
// collapses it at once.
TEST (ModRow, SelectionExpandsAndUnpinningTheSelectedCollapses)
{
    resetLinkState();
    TestProcessor p;
    p.addMod (AutoMod::waveGenType);
    RackOnScreen screen (p);
    auto& second = screen.container (1);
    second.pinButton.setToggleState (false, juce::sendNotificationSync);
    screen.rack().resized();
    screen.settle();
    ASSERT_EQ (second.getWidth(), 100);

    screen.click (second);
    screen.settle();
    EXPECT_EQ (shared()->linkSource.get(), p.mod (1).get());
    EXPECT_EQ (second.getWidth(), 250);

    // A press on the editor inside counts as well.
    screen.click (*screen.container (0).getEditor());
    EXPECT_EQ (shared()->linkSource.get(), p.mod (0).get());
    screen.click (second);
    screen.settle();

    screen.container (0).pinButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (ModRow::getTargetBounds (screen.container (0)).getWidth(), 250) << "another one waits for the layout";
    second.pinButton.setToggleState (true, juce::sendNotificationSync);
    second.pinButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (shared()->linkSource.get(), nullptr);
    EXPECT_EQ (ModRow::getTargetBounds (second).getWidth(), 100);
}

// "+" appends a blank modulator shown by the type chooser; its clear button removes it. On a typed
// modulator (disabled first, so the clear button shows) it turns the slot back into a blank without links.
TEST (ModRow, AddClearAndRemove)
{
    resetLinkState();
    TestProcessor p;
    RackOnScreen screen (p);
    auto& rack = screen.rack();
    ASSERT_EQ (rack.getNumContainers(), 1);

    screen.click (rack.getAddButton());
    screen.settle();
    ASSERT_EQ (p.numMods(), 2);
    ASSERT_EQ (rack.getNumContainers(), 2);
    EXPECT_NE (dynamic_cast<BlankModUI*> (screen.container (1).getEditor()), nullptr);

    clickHeaderButton (screen, screen.container (1), screen.container (1).clearButton);
    screen.settle();
    EXPECT_EQ (p.numMods(), 1);
    EXPECT_EQ (rack.getNumContainers(), 1);

    p.replaceMod (0, AutoMod::waveGenType);
    auto lfo = p.mod (0);
    lfo->addLink (&p.drive, 0.7f);
    screen.settle();
    auto& first = screen.container (0);
    ASSERT_EQ (first.getModulator(), lfo.get());
    screen.window.mouseMove (screen.centreOf (first));
    EXPECT_FALSE (first.clearButton.isVisible()) << "an active modulator shows its link button there";
    clickHeaderButton (screen, first, first.enableButton);
    EXPECT_FALSE (lfo->isEnabled());
    clickHeaderButton (screen, first, first.clearButton);
    screen.settle();

    ASSERT_EQ (p.numMods(), 1);
    EXPECT_EQ (p.mod (0)->getModType(), AutoMod::blankType);
    EXPECT_EQ (p.mod (0)->getNumLinks(), 0);
    EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 0);
    EXPECT_NE (dynamic_cast<BlankModUI*> (screen.container (0).getEditor()), nullptr);
}

// Choosing "Audio" in the third slot's type chooser puts an audio modulator in slot 2 and its editor in
// that container; the other slots stay as they were.
TEST (ModRow, ChoosingAudioInABlankSlotMakesAnAudioModulator)
{
    resetLinkState();
    TestProcessor p;
    p.addMod (AutoMod::blankType);
    p.addMod (AutoMod::blankType);
    RackOnScreen screen (p, 900);
    ASSERT_EQ (screen.rack().getNumContainers(), 3);

    auto* chooser = dynamic_cast<BlankModUI*> (screen.container (2).getEditor());
    ASSERT_NE (chooser, nullptr);
    auto* audio = chooser->getTypeButton (2);
    ASSERT_EQ (audio->getButtonText(), "Audio");
    screen.click (*audio);
    screen.settle();

    ASSERT_EQ (p.numMods(), 3);
    EXPECT_EQ (p.mod (2)->getModType(), AutoMod::audioType);
    EXPECT_GT (p.mod (2)->getNumSources(), 0) << "the processor handed it its audio sources";
    EXPECT_EQ (p.mod (0)->getModType(), AutoMod::blankType);
    EXPECT_EQ (p.mod (1)->getModType(), AutoMod::blankType);
    ASSERT_NE (screen.container (2).getEditor(), nullptr);
    EXPECT_EQ (screen.container (2).getEditor()->getName(), "AudioModUI");
    EXPECT_EQ (screen.container (2).getModulator(), p.mod (2).get());
}

// Which header buttons show: all only while the pointer is over an expanded container; "link", "showLinks"
// and "pin" for an active modulator, "clearButton" for a disabled or blank one; a container in link mode
// keeps its "link" button when the pointer leaves.
TEST (ModRow, HeaderVisibilityTable)
{
    enum Kind
    {
        active,
        disabled,
        blank
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool pinned, selected, pointerOver, linking;
        bool io, clear, link, showLinks, pin;
    };
    const Case cases[] = {
        { "pinned active, over", active, true, false, true, false, true, false, true, true, true },
        { "pinned disabled, over", disabled, true, false, true, false, true, true, false, false, false },
        { "pinned blank, over", blank, true, false, true, false, true, true, false, false, false },
        { "collapsed active, over", active, false, false, true, false, false, false, false, false, false },
        { "selected active, over", active, false, true, true, false, true, false, true, true, true },
        { "pinned active, pointer away", active, true, false, false, false, false, false, false, false, false },
        { "linking, pointer away", active, true, true, false, true, false, false, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetLinkState();
        TestProcessor p;
        if (c.kind != blank)
            p.replaceMod (0, AutoMod::waveGenType);
        if (c.kind == disabled)
            p.mod (0)->setEnabled (false);
        RackOnScreen screen (p);
        auto& box = screen.container (0);
        box.pinButton.setToggleState (c.pinned, juce::sendNotificationSync);
        if (c.selected)
            shared()->setLinkSource (p.mod (0).get());
        if (c.linking)
        {
            screen.window.mouseMove (screen.centreOf (box));
            screen.click (box.linkButton);
            ASSERT_TRUE (shared()->linkMode);
        }
        screen.settle();

        screen.window.mouseMove (c.pointerOver ? screen.centreOf (box) : screen.centreOf (screen.content->tone));
        EXPECT_EQ (box.enableButton.isVisible(), c.io);
        EXPECT_EQ (box.clearButton.isVisible(), c.clear);
        EXPECT_EQ (box.linkButton.isVisible(), c.link);
        EXPECT_EQ (box.showLinksButton.isVisible(), c.showLinks);
        EXPECT_EQ (box.pinButton.isVisible(), c.pin);
        resetLinkState();
    }
}

// Link mode from a container: shift on two knobs links both and keeps the mode; a plain press on a third
// links it and ends the mode with the container still selected. A press on a knob's label (a child of the
// knob) links nothing.
TEST (ModRow, LinkPressesFromAContainer)
{
    resetLinkState();
    TestProcessor p;
    p.replaceMod (0, AutoMod::waveGenType);
    auto lfo = p.mod (0);
    RackOnScreen screen (p);
    auto& box = screen.container (0);
    auto& knobs = *screen.content;

    clickHeaderButton (screen, box, box.linkButton);
    ASSERT_TRUE (shared()->linkMode);
    ASSERT_EQ (shared()->linkSource.get(), lfo.get());

    juce::Component badge;
    knobs.drive.addAndMakeVisible (badge);
    badge.setBounds (0, 0, 12, 12);
    screen.click (badge);
    EXPECT_EQ (lfo->getNumLinks(), 0) << "a press on a child of the knob is not a press on the knob";
    EXPECT_TRUE (shared()->linkMode);
    knobs.drive.removeChildComponent (&badge);

    screen.click (knobs.drive, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    screen.click (knobs.tone, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (lfo->getNumLinks(), 2);
    EXPECT_TRUE (shared()->linkMode) << "a modifier keeps link mode on";

    screen.click (knobs.cutoff);
    EXPECT_EQ (lfo->getNumLinks(), 3);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.cutoff), 0.5f);
    EXPECT_FALSE (shared()->linkMode);
    EXPECT_FALSE (box.linkButton.getToggleState());
    EXPECT_EQ (shared()->linkSource.get(), lfo.get()) << "the container stays selected";
    for (auto* param : { &p.drive, &p.tone, &p.cutoff })
        EXPECT_EQ (param->getValueObject()->linkCount.load(), 1) << param->getName (20);
}

// One press changes a link once, however many racks show the modulator and whatever modifier is held.
TEST (ModRow, OnePressTogglesOnceWithTwoRacksOpen)
{
    struct Case
    {
        const char* name;
        int modifier;
    };
    for (const auto& c :
         { Case { "plain", 0 }, Case { "shift", juce::ModifierKeys::shiftModifier },
           Case { "ctrl", juce::ModifierKeys::ctrlModifier }, Case { "alt", juce::ModifierKeys::altModifier } })
    {
        SCOPED_TRACE (c.name);
        resetLinkState();
        TestProcessor p;
        p.replaceMod (0, AutoMod::waveGenType);
        auto lfo = p.mod (0);
        RackOnScreen first (p), second (p, 760, juce::Point<int> (0, 0));
        ASSERT_EQ (second.container (0).getModulator(), lfo.get());

        clickHeaderButton (first, first.container (0), first.container (0).linkButton);
        ASSERT_TRUE (shared()->linkMode);
        first.click (first.content->drive, juce::ModifierKeys (c.modifier | juce::ModifierKeys::leftButtonModifier));

        EXPECT_EQ (lfo->getNumLinks(), 1);
        EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.drive), 0.5f);
        EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 1);
        EXPECT_EQ (shared()->linkMode, c.modifier != 0);
        resetLinkState();
    }
}

// A press on another plug-in instance's knob never links this instance's modulator to it.
TEST (ModRow, NoLinkAcrossTwoInstances)
{
    resetLinkState();
    TestProcessor a ("Rack A"), b ("Rack B");
    a.replaceMod (0, AutoMod::waveGenType);
    b.replaceMod (0, AutoMod::waveGenType);
    auto lfo = a.mod (0);
    RackOnScreen screenA (a), screenB (b, 760, juce::Point<int> (0, 0));

    clickHeaderButton (screenA, screenA.container (0), screenA.container (0).linkButton);
    for (const int mods : { 0, (int) juce::ModifierKeys::shiftModifier })
        screenB.click (screenB.content->drive, juce::ModifierKeys (mods | juce::ModifierKeys::leftButtonModifier));

    EXPECT_EQ (lfo->getNumLinks(), 0);
    EXPECT_EQ (b.mod (0)->getNumLinks(), 0);
    EXPECT_EQ (b.drive.getValueObject()->linkCount.load(), 0);
    EXPECT_TRUE (shared()->linkMode) << "nothing was linked, so the mode goes on";

    screenA.click (screenA.content->drive);
    EXPECT_EQ (lfo->getNumLinks(), 1) << "its own instance's knob still links";
    resetLinkState();
}

// A preset load that shrinks the modulator list while the rack is open takes the surplus containers away
// and re-targets the rest.
TEST (ModRow, ModulatorsRemovedByAPresetLoadWhileOpen)
{
    resetLinkState();
    TestProcessor source;
    source.replaceMod (0, AutoMod::adsrType);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    TestProcessor p;
    for (int type : { AutoMod::waveGenType, AutoMod::sequencerType, AutoMod::curveType })
        p.addMod (type);
    RackOnScreen screen (p, 1200);
    ASSERT_EQ (screen.rack().getNumContainers(), 4);
    shared()->setLinkSource (p.mod (3).get());

    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (p.settle());
    screen.settle();

    ASSERT_EQ (p.numMods(), 1);
    ASSERT_EQ (screen.rack().getNumContainers(), 1);
    EXPECT_EQ (screen.container (0).getModulator(), p.mod (0).get());
    EXPECT_EQ (screen.container (0).getEditor()->getName(), "ADSRModUI");
    EXPECT_EQ (screen.rack().getChain().getNumChildComponents(), 2) << "one container and the + button";
    resetLinkState();
}

// The rack shows live output: a collapsed container of a running LFO draws its recent values, which move.
TEST (ModRow, CollapsedContainerTracesLiveOutput)
{
    resetLinkState();
    TestProcessor p ("Rack Live", true);
    p.replaceMod (0, AutoMod::waveGenType);
    auto lfo = p.mod (0);
    RackOnScreen screen (p);
    auto& box = screen.container (0);
    box.pinButton.setToggleState (false, juce::sendNotificationSync);
    screen.rack().resized();
    screen.settle();

    ProcessDriver driver (p, 48000.0, 512, ProcessDriver::silence());
    driver.start();
    ASSERT_TRUE (driver.waitForBlocks (40));

    const auto area = screen.content->getLocalArea (&box, box.getLocalBounds()).withTrimmedTop (75);
    const auto before = screen.window.snapshot();
    ASSERT_TRUE (driver.waitForBlocks (20));
    const auto after = screen.window.snapshot();
    EXPECT_TRUE (driver.stop());

    EXPECT_GT (before.changedPixels (after, area), 20) << "the trace follows the output";
    const auto shown = lfo->getDisplayValues();
    EXPECT_NE (shown.phase, 0.0) << "the oscillator's published phase moved";
    after.savePng (snapshotFolder().getChildFile ("mod-rack-live.png"));
}
