#include <gtest/gtest.h>

#include <thread>

#include "RackTestSupport.h"
#include "core/modulation/MetaMod.h"
#include "editors/ModLinkViewer.h"
#include "editors/ModLinking.h"
#include "editors/ModSlider.h"
#include "ui/AP_Editor.h"
#include "ui/PopupPlacement.h"
#include "ui/QM_Slider.h"

namespace
{
using ViewerPtr = juce::Component::SafePointer<ModLinkViewer>;

constexpr float noLink = -2.0f;

/** A processor with an LFO, an audio modulator and an envelope, two macros, and a window that shows
    its three knobs (an editor is painting, so the viewers rebuild after menu choices). */
struct ViewerFixture
{
    struct Knobs : juce::Component
    {
        explicit Knobs (TestProcessor& p) : drive (&p.drive), tone (&p.tone), cutoff (&p.cutoff)
        {
            int x = 10;
            for (auto* knob : { &drive, &tone, &cutoff })
            {
                addAndMakeVisible (*knob);
                knob->setBounds (x, 10, 60, 70);
                x += 70;
            }
        }
        QM_Slider drive, tone, cutoff;
    };

    ViewerFixture() : processor (std::make_unique<TestProcessor>()), knobs (*processor), window (knobs, 240, 90)
    {
        shared()->linkMode = false;
        shared()->setLinkSource (nullptr);
        auto& p = *processor;
        p.replaceMod (0, AutoMod::waveGenType);
        p.addMod (AutoMod::audioType);
        p.addMod (AutoMod::adsrType);
        p.addMetaMod();
        p.addMetaMod();
    }

    ~ViewerFixture() { closeAll(); }

    AutoMod::Ptr lfo() { return processor->mod (0); }
    AutoMod::Ptr audio() { return processor->mod (1); }
    AutoMod::Ptr adsr() { return processor->mod (2); }

    /** Puts a viewer on the desktop the way its openers do, away from the other windows. */
    ViewerPtr show (ModLinkViewer* viewer, bool focus = false)
    {
        viewer->setTopLeftPosition (120, 120);
        viewer->setVisible (true);
        viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        pumpMessageLoopUntil ([viewer] { return viewer->isShowing(); });
        pumpMessageLoop (50);
        // The X server gives the focus only to a window it has mapped.
        if (focus)
            viewer->grabKeyboardFocus();
        pumpMessageLoop (20);
        return ViewerPtr (viewer);
    }

    ViewerPtr paramViewer (MidiParam& parameter) { return show (new ModLinkViewer (processor.get(), &parameter)); }
    ViewerPtr modViewer (AutoMod::Ptr mod, bool focus = false)
    {
        return show (new ModLinkViewer (processor.get(), mod), focus);
    }

    /** Deletes every viewer still open. */
    static void closeAll()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* viewer = dynamic_cast<ModLinkViewer*> (desktop.getComponent (i)))
                delete viewer;
    }

    static ModLinkViewer* findOpenViewer()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* viewer = dynamic_cast<ModLinkViewer*> (desktop.getComponent (i)))
                return viewer;
        return nullptr;
    }

    std::unique_ptr<TestProcessor> processor;
    Knobs knobs;
    TestWindow window;
};
} // namespace

// Sizes and places: width max (80, 28 (rows + 1) + 30), 156 high for a parameter (a slider and a type
// icon per modulator), 132 for a modulator (a knob and a slider per parameter); "add" after the last row,
// or centred when there is none.
TEST (ModLinkViewer, SizesAndPlaces)
{
    ViewerFixture f;
    auto& p = *f.processor;
    f.lfo()->addLink (&p.drive, 0.3f);
    f.adsr()->addLink (&p.drive, -0.5f);
    macroOf (p, 1)->addLink (&p.drive, 1.0f);
    f.lfo()->addLink (&p.tone, 0.6f);

    {
        SCOPED_TRACE ("a parameter driven by two modulators and a macro");
        auto viewer = f.paramViewer (p.drive);
        ASSERT_EQ (viewer->getNumRows(), 3);
        EXPECT_EQ (viewer->getBounds().getWidth(), 142);
        EXPECT_EQ (viewer->getHeight(), 156);
        EXPECT_EQ (viewer->getTitle().getText(), "MODS");
        EXPECT_EQ (viewer->getAddButton().getBounds(), juce::Rectangle<int> (96, 63, 28, 28));
        const AutoMod* expected[] = { f.lfo().get(), f.adsr().get(), macroOf (p, 1).get() };
        const float depths[] = { 30.0f, -50.0f, 100.0f };
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (viewer->getDepthSlider (i)->getModulator(), expected[i]) << i;
            EXPECT_NEAR (viewer->getDepthSlider (i)->getValue(), depths[i], 1.0e-3) << i;
            EXPECT_EQ (viewer->getDepthSlider (i)->getBounds(), juce::Rectangle<int> (10 + 28 * i, 32, 25, 90));
            EXPECT_EQ (viewer->getRowIcon (i)->getBounds(), juce::Rectangle<int> (10 + 28 * i, 124, 25, 20));
            EXPECT_TRUE (viewer->getRowIcon (i)->isVisible());
        }
        delete viewer.getComponent();
    }
    {
        SCOPED_TRACE ("a parameter without links");
        auto viewer = f.paramViewer (p.cutoff);
        EXPECT_EQ (viewer->getNumRows(), 0);
        EXPECT_EQ (viewer->getWidth(), 80);
        EXPECT_EQ (viewer->getHeight(), 156);
        EXPECT_EQ (viewer->getAddButton().getBounds(), juce::Rectangle<int> (26, 64, 28, 28));
        delete viewer.getComponent();
    }
    {
        SCOPED_TRACE ("a modulator without links");
        auto viewer = f.modViewer (f.audio());
        EXPECT_EQ (viewer->getNumRows(), 0);
        EXPECT_EQ (viewer->getWidth(), 80);
        EXPECT_EQ (viewer->getHeight(), 132);
        EXPECT_EQ (viewer->getAddButton().getBounds(), juce::Rectangle<int> (26, 52, 28, 28));
        delete viewer.getComponent();
    }
    {
        SCOPED_TRACE ("a modulator with two links");
        auto viewer = f.modViewer (f.lfo());
        ASSERT_EQ (viewer->getNumRows(), 2);
        EXPECT_EQ (viewer->getWidth(), 170);
        EXPECT_EQ (viewer->getHeight(), 132);
        EXPECT_EQ (viewer->getRowKnob (0)->getParameter(), &p.drive);
        EXPECT_EQ (viewer->getRowKnob (1)->getParameter(), &p.tone);
        // Each knob is big enough to draw as a knob, centred beside its slider's height.
        const auto& knob = *viewer->getRowKnob (1);
        EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (66, 55, 28, 44));
        EXPECT_TRUE (knob.forceKnob);
        EXPECT_TRUE (QM_Slider::getKnobGeometry (knob.getWidth(), knob.getHeight()).drawn);
        EXPECT_EQ (viewer->getDepthSlider (1)->getBounds(), juce::Rectangle<int> (94, 32, 25, 90));
        EXPECT_NEAR (viewer->getDepthSlider (1)->getValue(), 60.0, 1.0e-3);
        EXPECT_EQ (viewer->getAddButton().getBounds(), juce::Rectangle<int> (124, 63, 28, 28));
        delete viewer.getComponent();
    }
}

// The add menus: a parameter without audio-rate support is offered no audio modulator, and the item
// after where one would stand links the modulator it shows; modulators already linked are ticked. An
// audio modulator is offered only parameters with audio-rate support. A dismissed menu changes nothing.
TEST (ModLinkViewer, AddMenusAreFilteredAndTicked)
{
    ViewerFixture f;
    auto& p = *f.processor;
    f.lfo()->addLink (&p.drive, 0.3f);

    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text
                       + (it.getItem().isTicked ? " +" : ""));
        return items;
    };

    auto forDrive = f.paramViewer (p.drive);
    EXPECT_EQ (itemsOf (forDrive->buildAddModMenu()),
               juce::StringArray ({ "1 LFO +", "2 ADSR", "3 Meta 1", "4 Meta 2" }));
    forDrive->linkChosenMod (0);
    EXPECT_EQ (f.adsr()->getNumLinks(), 0) << "dismissed";
    forDrive->linkChosenMod (2);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*f.adsr(), p.drive), 0.5f);
    EXPECT_EQ (f.audio()->getNumLinks(), 0);
    EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 2);
    EXPECT_EQ (forDrive->getNumRows(), 2) << "rebuilt after the choice";
    delete forDrive.getComponent();

    // A second LFO: the two are told apart.
    p.addMod (AutoMod::waveGenType);
    auto forTone = f.paramViewer (p.tone);
    EXPECT_EQ (itemsOf (forTone->buildAddModMenu()),
               juce::StringArray ({ "1 LFO 1", "2 ADSR", "3 LFO 2", "4 Meta 1", "5 Meta 2" }));
    delete forTone.getComponent();
    p.removeMod (3);

    auto forCutoff = f.paramViewer (p.cutoff);
    EXPECT_EQ (itemsOf (forCutoff->buildAddModMenu()),
               juce::StringArray ({ "1 LFO", "2 AUDIO", "3 ADSR", "4 Meta 1", "5 Meta 2" }));
    delete forCutoff.getComponent();

    auto forAudio = f.modViewer (f.audio());
    EXPECT_EQ (itemsOf (forAudio->buildAddParamMenu()), juce::StringArray ({ "1 " + p.cutoff.getName (256) }));
    forAudio->linkChosenParam (1);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*f.audio(), p.cutoff), 0.5f);
    EXPECT_EQ (forAudio->getNumRows(), 1);
    delete forAudio.getComponent();

    auto forLfo = f.modViewer (f.lfo());
    const auto items = itemsOf (forLfo->buildAddParamMenu());
    ASSERT_EQ (items.size(), p.params.size());
    EXPECT_EQ (items[2], "3 " + p.drive.getName (256) + " +");
    EXPECT_EQ (items[3], "4 " + p.tone.getName (256));
    forLfo->linkChosenParam (4);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*f.lfo(), p.tone), 0.5f);
    delete forLfo.getComponent();
}

// A depth slider moved to -40 % sets its link's depth to -0.4 (in both forms, through the pointer), and a
// double-click sets it back to 0.
TEST (ModLinkViewer, DepthSliderWritesTheLinkDepth)
{
    for (const bool parameterCentric : { true, false })
    {
        SCOPED_TRACE (parameterCentric ? "parameter-centric" : "modulator-centric");
        ViewerFixture f;
        auto& p = *f.processor;
        f.lfo()->addLink (&p.drive, 0.3f);
        auto viewer = parameterCentric ? f.paramViewer (p.drive) : f.modViewer (f.lfo());
        ASSERT_EQ (viewer->getNumRows(), 1);
        auto& slider = *viewer->getDepthSlider (0);
        DesktopPointer pointer (*viewer);

        const auto x = (float) slider.getBounds().getCentreX();
        const auto y = (float) slider.getY() + (float) slider.getPositionOfValue (-40.0);
        pointer.click ({ x, y });
        EXPECT_NEAR (slider.getValue(), -40.0, 1.5);
        EXPECT_NEAR (depthOfLinkTo (*f.lfo(), p.drive), -0.4f, 0.015f);
        EXPECT_FLOAT_EQ (depthOfLinkTo (*f.lfo(), p.drive), (float) slider.getValue() / 100.0f);
        EXPECT_EQ (f.lfo()->getNumLinks(), 1);

        pointer.doubleClick ({ x, y });
        EXPECT_EQ (slider.getValue(), 0.0);
        EXPECT_EQ (depthOfLinkTo (*f.lfo(), p.drive), 0.0f);
        EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 1);
        delete viewer.getComponent();
    }
}

// A modulator-centric row writes into the link of its own parameter: after the first link was removed
// elsewhere, moving the first row changes neither the other parameter's link nor any other, and brings
// the row's own link back.
TEST (ModLinkViewer, ModCentricRowFollowsItsParameterAfterALinkIsRemovedElsewhere)
{
    ViewerFixture f;
    auto& p = *f.processor;
    auto lfo = f.lfo();
    lfo->addLink (&p.drive, 0.3f);
    lfo->addLink (&p.tone, 0.6f);
    auto viewer = f.modViewer (lfo);
    ASSERT_EQ (viewer->getNumRows(), 2);

    ASSERT_TRUE (lfo->removeLink (0));
    viewer->getDepthSlider (0)->setValue (80.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.tone), 0.6f) << "the tone row's link is not the drive row's";
    EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.drive), 0.8f);
    EXPECT_EQ (lfo->getNumLinks(), 2);
    EXPECT_EQ (p.drive.getValueObject()->linkCount.load(), 1);

    viewer->getDepthSlider (1)->setValue (-20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.tone), -0.2f);
    EXPECT_FLOAT_EQ (depthOfLinkTo (*lfo, p.drive), 0.8f);
    delete viewer.getComponent();
}

// Once the pointer has entered, 31 ticks away change nothing; at the 32nd the viewer grows and fades,
// and it is gone 350 ms later. Coming back before the fade starts the count again.
TEST (ModLinkViewer, FadesAwayAfterThePointerLeaves)
{
    ViewerFixture f;
    auto viewer = f.paramViewer (f.processor->drive);
    DesktopPointer pointer (*viewer);
    const auto away = juce::Point<float> (-60.0f, -60.0f);

    pointer.mouseMove ({ 40.0f, 40.0f });
    pointer.mouseMove (away);
    pumpMessageLoop (2000);
    ASSERT_NE (viewer, nullptr);
    EXPECT_FALSE (viewer->isClosing());
    EXPECT_GT (viewer->getTicksAway(), 5);

    pointer.mouseMove ({ 40.0f, 40.0f });
    pumpMessageLoop (300);
    EXPECT_EQ (viewer->getTicksAway(), 0) << "back over it";
    pointer.mouseMove (away);
    pumpMessageLoopUntil ([&viewer] { return viewer->getTicksAway() >= ModLinkViewer::ticksBeforeFade; });
    EXPECT_FALSE (viewer->isClosing()) << "31 ticks away";
    const auto before = viewer->getBounds();

    ASSERT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr || viewer->isClosing(); }));
    ASSERT_NE (viewer, nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getAnimator().getComponentDestination (viewer.getComponent()),
               before.expanded (7));
    pointer.mouseMove ({ 40.0f, 40.0f });
    EXPECT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr; }))
        << "once fading, it goes even with the pointer back";
}

// Once it has the keyboard focus, the viewer closes when the focus leaves it for outside: the
// deletion is posted (the focus change arrives inside other components' handlers, and the framework may
// still touch the viewer after focusLost returns), so the viewer is still there right after the change
// and gone once the message loop ran. Focus moving to a knob inside it keeps it open.
TEST (ModLinkViewer, ClosesThroughAPostedCallWhenItLosesTheFocus)
{
    ViewerFixture f;
    auto& p = *f.processor;
    f.lfo()->addLink (&p.drive, 0.3f);

    // Other test processes share the X server, and a window of theirs may take the focus away before the
    // test itself moves it: a viewer closed that way is opened again, a few times at most.
    ViewerPtr viewer;
    for (int attempt = 0; attempt < 5 && viewer == nullptr; ++attempt)
    {
        viewer = f.modViewer (f.lfo(), true);
        // The window system's own focus-in arrives after the component took the focus, and hands the focus
        // back to the window's component: wait until the window really has it and that event was handled.
        const bool focused = pumpMessageLoopUntil (
            [&viewer]
            {
                return viewer == nullptr
                       || (viewer->hasKeyboardFocus (true) && viewer->getPeer() != nullptr
                           && viewer->getPeer()->isFocused());
            });
        pumpMessageLoop (150);
        if (! focused || viewer == nullptr || ! viewer->hasKeyboardFocus (true))
        {
            ViewerFixture::closeAll();
            viewer = nullptr;
            continue;
        }

        auto* knob = viewer->getRowKnob (0);
        knob->grabKeyboardFocus();
        pumpMessageLoopUntil ([&viewer, knob] { return viewer == nullptr || knob->hasKeyboardFocus (false); });
        pumpMessageLoop (200);
        if (viewer == nullptr || ! knob->hasKeyboardFocus (false))
        {
            ViewerFixture::closeAll();
            viewer = nullptr;
        }
    }
    ASSERT_NE (viewer, nullptr) << "the viewer kept the focus when it went to its own knob";

    // The focus leaves it (whether the X server hands it to another window at once varies).
    viewer->getRowKnob (0)->giveAwayKeyboardFocus();
    EXPECT_FALSE (viewer->hasKeyboardFocus (true));
    EXPECT_NE (viewer, nullptr) << "deleted through a posted call, not inside the focus change";
    EXPECT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr; }));
    pumpMessageLoop (50);
}

// The viewer holds its processor weakly and is bound to it: when the processor goes it is deleted with
// it; when the editor that was open when it came goes, it closes; and a processor deleted on another
// thread (no window can be closed there) leaves it inert until it closes at its next tick.
TEST (ModLinkViewer, ClosesWhenItsProcessorOrEditorGoes)
{
    {
        SCOPED_TRACE ("processor deleted");
        ViewerFixture f;
        f.lfo()->addLink (&f.processor->drive, 0.3f);
        auto viewer = f.modViewer (f.lfo());
        auto lfo = f.lfo();
        f.processor.reset();
        EXPECT_EQ (viewer, nullptr);
        pumpMessageLoop (150);
    }
    {
        SCOPED_TRACE ("editor closed");
        ViewerFixture f;
        std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto viewer = f.paramViewer (f.processor->drive);
        pumpMessageLoop (150);
        ASSERT_NE (viewer, nullptr);
        f.processor->editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr; }));
    }
    {
        SCOPED_TRACE ("processor deleted on another thread");
        ViewerFixture f;
        f.lfo()->addLink (&f.processor->drive, 0.3f);
        auto viewer = f.paramViewer (f.processor->drive);
        ASSERT_EQ (viewer->getNumRows(), 1);
        auto lfo = f.lfo();
        std::thread ([&f] { f.processor.reset(); }).join();
        ASSERT_NE (viewer, nullptr) << "no window is closed off the message thread";
        viewer->linkChosenMod (1);
        viewer->getDepthSlider (0)->setValue (-70.0, juce::sendNotificationSync);
        EXPECT_EQ (viewer->buildAddModMenu().getNumItems(), 0);
        EXPECT_FLOAT_EQ (lfo->getLinks()[0].depth, 0.3f) << "inert";
        EXPECT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr; }));
    }
}

// The openers: a knob's hook makes a parameter-centric viewer, a container's "showLinks" puts a
// modulator-centric one on the desktop with the keyboard focus.
TEST (ModLinkViewer, OpenedFromAKnobAndFromAContainer)
{
    ViewerFixture::closeAll();
    TestProcessor p;
    p.replaceMod (0, AutoMod::waveGenType);
    auto lfo = p.mod (0);
    lfo->addLink (&p.tone, 0.25f);

    std::unique_ptr<juce::Component> made (QM_Slider::makeLinkViewer (p, p.tone));
    auto* fromKnob = dynamic_cast<ModLinkViewer*> (made.get());
    ASSERT_NE (fromKnob, nullptr);
    EXPECT_TRUE (fromKnob->isParameterCentric());
    EXPECT_EQ (fromKnob->getNumRows(), 1);
    made.reset();

    RackOnScreen screen (p);
    auto& box = screen.container (0);
    screen.window.mouseMove (screen.centreOf (box));
    screen.click (box.showLinksButton);
    auto* opened = ViewerFixture::findOpenViewer();
    ASSERT_NE (opened, nullptr);
    ViewerPtr viewer (opened);
    EXPECT_FALSE (viewer->isParameterCentric());
    ASSERT_EQ (viewer->getNumRows(), 1);
    EXPECT_EQ (viewer->getRowKnob (0)->getParameter(), &p.tone);
    EXPECT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr || viewer->hasKeyboardFocus (true); }));
    ViewerFixture::closeAll();
}

namespace
{
/** A press as the window system delivers it: the pressed window is made active first (it takes the
    keyboard focus from whichever window had it), then the click arrives; position in the window's
    coordinates. False when another window on the shared display kept the focus. */
bool pressActivating (juce::Component& onDesktop, juce::Point<float> position)
{
    auto* peer = onDesktop.getPeer();
    if (peer == nullptr)
        return false;
    peer->toFront (true);
    if (! pumpMessageLoopUntil ([peer] { return peer->isFocused(); }))
        return false;
    // The focus change reaches the other windows while the button is down.
    pumpMessageLoop (150);
    // Events reach a window through its peer, in the window's pixels, which its scale sets.
    const auto scale = onDesktop.getDesktopScaleFactor() / juce::Desktop::getInstance().getGlobalScaleFactor();
    DesktopPointer (onDesktop).click (position * scale);
    return true;
}
} // namespace

// A knob's link viewer and its "add" menu come at the editor's scale, the menu at the "add" button; and
// choosing a modulator there links it: the press on the menu takes the focus from the viewer, which must
// not close for its own menu, and the choice reaches the link.
TEST (ModLinkViewer, AddMenuChoiceLinksAtEveryScale)
{
    for (const auto scale : { 1.0f, 1.27f, 2.0f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        ViewerFixture::closeAll();
        resetLinkState();
        ModLinkViewer::installFactories();
        TestProcessor p;
        p.replaceMod (0, AutoMod::waveGenType);
        auto lfo = p.mod (0);

        auto* panel = new juce::Component();
        panel->setSize (200, 120);
        auto knob = std::make_unique<QM_Slider> (&p.drive);
        panel->addAndMakeVisible (*knob);
        knob->setBounds (20, 20, 60, 70);
        AP_Editor editor (panel, &p);
        // The editor is drawn scaled inside the window, as a host's window scales its content.
        juce::Component holder;
        holder.addAndMakeVisible (editor);
        editor.setBounds (0, 0, 200, 120);
        TestWindow window (holder, 200, 120, scale);
        ASSERT_TRUE (window.hasPeer());

        // Another window on the shared display may take the focus at any time: a try it spoiled is
        // made again, a few times at most.
        bool linked = false;
        for (int attempt = 0; attempt < 5 && ! linked; ++attempt)
        {
            ViewerFixture::closeAll();
            pumpMessageLoop (20);
            window.click ({ 50.0f, 55.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                                | juce::ModifierKeys::ctrlModifier));
            ViewerPtr viewer (ViewerFixture::findOpenViewer());
            ASSERT_NE (viewer, nullptr);
            ASSERT_TRUE (pumpMessageLoopUntil ([&viewer] { return viewer == nullptr || viewer->isShowing(); }));
            EXPECT_NEAR (PopupPlacement::scaleOf (*viewer), scale, 0.02f);
            const auto knobOnScreen = knob->getScreenBounds();
            EXPECT_NEAR (viewer->getScreenBounds().getCentreX(), knobOnScreen.getCentreX(), 1.0f + scale);

            auto& add = viewer->getAddButton();
            if (! pressActivating (*viewer, viewer->getLocalPoint (&add, add.getLocalBounds().getCentre().toFloat())))
                continue;
            if (! pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }))
                continue;
            auto* menu = findOpenMenu();
            EXPECT_NEAR (PopupPlacement::scaleOf (*menu), scale, 0.02f);
            const auto menuOnScreen = menu->getScreenBounds(), addOnScreen = add.getScreenBounds();
            EXPECT_TRUE (menuOnScreen.expanded (2).intersects (addOnScreen))
                << menuOnScreen.toString() << " away from " << addOnScreen.toString();

            // The menu takes no press in its first moments; its first row is the LFO.
            pumpMessageLoop (300);
            juce::Component* row = nullptr;
            for (auto* child : menu->getChildren())
                if (child->isVisible() && child->getHeight() > 0 && (row == nullptr || child->getY() < row->getY()))
                    row = child;
            ASSERT_NE (row, nullptr);
            if (! pressActivating (*menu, menu->getLocalPoint (row, row->getLocalBounds().getCentre().toFloat())))
            {
                juce::PopupMenu::dismissAllActiveMenus();
                pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; });
                continue;
            }
            pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; });
            pumpMessageLoop (100);

            EXPECT_NE (viewer, nullptr) << "the viewer stays for its own menu";
            EXPECT_NE (depthOfLinkTo (*lfo, p.drive), noLink) << "the choice reached the link";
            if (viewer != nullptr)
            {
                EXPECT_EQ (viewer->getNumRows(), 1);
            }
            linked = true;
        }
        EXPECT_TRUE (linked) << "the display never let the viewer keep the focus";
        ViewerFixture::closeAll();
        knob.reset();
    }
}
