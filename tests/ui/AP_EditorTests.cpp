#include <gtest/gtest.h>

#include <cmath>

#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/ColorShifter.h"
#include "ui/CustomMenuItem.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"
#include "ui/PresetsComboBox.h"
#include "ui/QM_Button.h"
#include "ui/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

namespace
{
/** The test processor with Live and "Drive", whose panel has a chosen size (and, when asked, the
    "miniview" property). */
class ShellProcessor : public TestProcessor
{
public:
    explicit ShellProcessor (const juce::String& name = "Shell Test", int w = 500, int h = 300, bool mini = false)
        : TestProcessor (setup (name, w, h, mini))
    {
    }
    ~ShellProcessor() override { stopBackgroundWork(); }

private:
    static Setup setup (const juce::String& name, int w, int h, bool mini)
    {
        Setup s;
        s.name = name;
        s.knobs = 1;
        s.live = true;
        s.panel = [w, h, mini]
        {
            auto* panel = new juce::Component();
            panel->setSize (w, h);
            panel->getProperties().set ("miniview", mini);
            return panel;
        };
        return s;
    }
};

/** The shell processor as the master, whose effect halves the level twice, so Enabled is heard: the output of
    a sine is a quarter of the input's level with the effect on, the input's level with it off. */
class QuarterLevelProcessor : public TestProcessor
{
public:
    QuarterLevelProcessor() : TestProcessor (setup()) {}
    ~QuarterLevelProcessor() override { stopBackgroundWork(); }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain (0.25f); }

    /** The output level (RMS) of a sine of level 0.5 after enough blocks for any crossfade to end. */
    float outputLevel()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (b * blockSize + i)));
            processBlock (block, midi);
        }
        return block.getRMSLevel (0, 0, blockSize);
    }

    static constexpr int blockSize = 256;

private:
    static Setup setup()
    {
        Setup s;
        s.name = "Live Test";
        s.master = true;
        s.knobs = 1;
        s.live = true;
        s.panel = []
        {
            auto* panel = new juce::Component();
            panel->setSize (500, 300);
            return panel;
        };
        return s;
    }
};

std::unique_ptr<AP_Editor> openEditor (ShellProcessor& p)
{
    return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditor()));
}

/** Clears the stored editor settings of a processor name, so each test starts at the layout size. */
void forgetSettings (const juce::String& name)
{
    auto settings = MySharedData::getInstance()->getSettings (name);
    for (const auto* key : { "width", "height", "UISeedColor", "contrast", "sat" })
        settings.removeProperty (key, nullptr);
}

/** Processors made while it lives get that wrapper type, as the plug-in wrappers give them. */
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

int layoutBottom (AP_Editor& e)
{
    return e.getLayout().getY() + e.getLayout().getHeight();
}
} // namespace

// The window scales the whole layout; its height is the scaled layout plus 4 px. At 0.985 of the
// layout width and above it scales, below it a plain panel snaps back to full size and a "miniview"
// panel fills the window without the bar.
TEST (AP_Editor, ScalesTheLayoutAndSnapsOrFallsBackToTheMiniView)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    const int w = layout.getWidth(), h = layout.getHeight();
    EXPECT_EQ (w, 508);
    EXPECT_EQ (h, 25 + 300 + 4);
    EXPECT_EQ (editor->getWidth(), w);
    EXPECT_EQ (editor->getHeight(), h + 4);

    struct Case
    {
        float share;
        bool scaled;
    };
    for (const auto c : { Case { 1.5f, true }, Case { 2.0f, true }, Case { 0.99f, true }, Case { 0.98f, false } })
    {
        SCOPED_TRACE (c.share);
        const int width = (int) ((float) w * c.share);
        editor->setSize (width, editor->getHeight());
        if (c.scaled)
        {
            const float a = (float) width / (float) w;
            EXPECT_FLOAT_EQ (layout.getTransform().mat00, a);
            EXPECT_EQ (editor->getHeight(), (int) ((float) layoutBottom (*editor) * a + 4.0f));
            EXPECT_FALSE (layout.miniView);
        }
        else
        {
            // Snapped back to the unscaled layout, which then sits at scale 1 with the margin under it.
            EXPECT_TRUE (layout.getTransform().isIdentity());
            EXPECT_EQ (editor->getWidth(), layout.getWidth());
            EXPECT_EQ (editor->getHeight(), layout.getHeight() + 4);
        }
    }

    ShellProcessor miniProcessor ("Shell Mini", 500, 300, true);
    forgetSettings ("Shell Mini");
    auto mini = openEditor (miniProcessor);
    const int miniWidth = mini->getLayout().getWidth();
    mini->setSize ((int) ((float) miniWidth * 0.5f), 150);
    EXPECT_TRUE (mini->getLayout().miniView);
    EXPECT_EQ (mini->getPanel()->getBounds(), juce::Rectangle<int> (0, 0, mini->getWidth(), mini->getHeight()));
    EXPECT_EQ (mini->getShellConstrainer().getMinimumWidth(), (int) ((float) miniWidth * 0.25f));
}

// A host that honours the constrainer gets a size the shell keeps: no resize back and forth at any
// scale, because the 4 px under the layout are part of the relation.
TEST (AP_Editor, ConstrainedSizesAreKeptByTheShell)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    auto& constrainer = editor->getShellConstrainer();
    const int w = editor->getLayout().getWidth();
    EXPECT_EQ (constrainer.getMinimumWidth(), w);
    EXPECT_EQ (constrainer.getMaximumWidth(), (int) ((float) w * 2.5f));

    for (const int requested : { w, w + 1, 700, 777, 1000, 1270, 5000 })
    {
        SCOPED_TRACE (requested);
        juce::Rectangle<int> bounds (0, 0, requested, 10);
        constrainer.checkBounds (bounds, editor->getBounds(), {}, false, false, true, true);
        editor->setSize (bounds.getWidth(), bounds.getHeight());
        EXPECT_EQ (editor->getBounds(), bounds) << "the shell changed the size the constrainer gave";
    }

    // Dragging the bottom edge only: the width follows the height.
    juce::Rectangle<int> tall (0, 0, w, 700);
    constrainer.checkBounds (tall, editor->getBounds(), {}, false, false, true, false);
    EXPECT_EQ (tall.getHeight(), constrainer.heightForWidth (tall.getWidth()));
    EXPECT_NEAR (tall.getHeight(), 700, 2);
}

// Closing stores the size and the seed colour; reopening restores the width (the height follows)
// and, for the master processor only, the colour. A stored width taller than any display opens at
// 95 % of the tallest display.
TEST (AP_Editor, ReopeningRestoresTheSizeAndTheSeedColour)
{
    auto shared = MySharedData::getInstance(); // installs the program's look
    auto* sheet = StyleSheet::getInstalled();
    ASSERT_NE (sheet, nullptr);
    const auto originalSeed = sheet->findColour (StyleSheet::seedColourId);
    forgetSettings ("Shell Master");

    ShellProcessor master ("Shell Master");
    master.setAsMasterProcessor (true);
    const juce::Colour stored (0xff40a060);
    {
        auto editor = openEditor (master);
        editor->setSize (760, 10);
        sheet->setColourScheme (stored);
    }
    const auto settings = MySharedData::getInstance()->getSettings ("Shell Master");
    EXPECT_EQ ((int) settings["width"], 760);
    EXPECT_EQ (settings["UISeedColor"].toString(), stored.toString());

    sheet->setColourScheme (juce::Colour (0xff202080));
    {
        auto editor = openEditor (master);
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), stored);
        EXPECT_EQ (editor->getWidth(), 760);
        EXPECT_EQ (editor->getHeight(), (int) ((float) layoutBottom (*editor) * 760.0f / 508.0f + 4.0f));
    }

    const juce::Colour other (0xff202080);
    sheet->setColourScheme (other);
    {
        ShellProcessor sub ("Shell Master");
        auto editor = openEditor (sub);
        EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), other) << "not the master: colour not applied";
        EXPECT_EQ (editor->getWidth(), 760);
    }
    EXPECT_EQ (settings["UISeedColor"].toString(), other.toString()) << "but written on close";

    int tallest = 0;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        tallest = juce::jmax (tallest, d.userArea.getHeight());
    ASSERT_GT (tallest, 0);
    MySharedData::getInstance()->getSettings ("Shell Master").setProperty ("width", 2000, nullptr);
    {
        auto editor = openEditor (master);
        EXPECT_LE (editor->getHeight(), (int) (0.95f * (float) tallest) + 5);
        EXPECT_EQ (editor->getWidth(), (int) (508.0f / 329.0f * 0.95f * (float) tallest));
    }

    sheet->setColourScheme (originalSeed);
    forgetSettings ("Shell Master");
}

// Live mode: a press anywhere engages the effect while held; the release disengages it and ends the
// gesture it began, even when "Live" went off in between. Without "Live" presses leave it alone.
TEST (AP_Editor, LivePressAndHoldEngagesTheEffect)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (window.hasPeer());
    const juce::Point<float> onPanel (200.0f, 200.0f);

    struct Case
    {
        const char* name;
        float live;
        bool liveOffWhileHeld;
        float whileHeld, afterRelease;
    };
    const Case cases[] = {
        { "live", 1.0f, false, 1.0f, 0.0f },
        { "live switched off while held", 1.0f, true, 1.0f, 1.0f },
        { "not live", 0.0f, false, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p.liveParam.setNormalisedValue (c.live, false);
        p.enabledParam.setNormalisedValue (0.0f, false);

        window.mouseDown (onPanel);
        EXPECT_FLOAT_EQ (p.enabledParam.getCurrentValue(), c.whileHeld);
        EXPECT_EQ (p.enabledParam.isInGesture(), c.live == 1.0f);
        if (c.liveOffWhileHeld)
            p.liveParam.setNormalisedValue (0.0f, false);
        window.mouseUp (onPanel);
        EXPECT_FLOAT_EQ (p.enabledParam.getCurrentValue(), c.afterRelease);
        EXPECT_FALSE (p.enabledParam.isInGesture()) << "the press's gesture ends with the release";
    }
    p.liveParam.setNormalisedValue (0.0f, false);
}

// Plain character keys are swallowed; modified and named keys go to the host.
TEST (AP_Editor, PlainCharacterKeysAreSwallowed)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('7')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::F1Key)));
}

// Keys reach the key-mapped parameters: a press sets a momentary one (or flips a toggle), and a
// key-state change releases only the parameters that a key pressed and whose key is up; one that the
// host or a click set keeps its value. A held key's auto-repeat does not press again, and a learning
// parameter takes the key as its mapping without changing its value.
TEST (AP_Editor, KeyMappedParametersArePressedAndOnlyPressedOnesReleased)
{
    forgetSettings ("Shell Key Test");
    // Made before the processor, so they outlive it.
    MidiParam toggle { "Toggle", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam learner { "Learner", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam hostSet { "Host Set", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ShellProcessor p ("Shell Key Test");
    p.params.add (&toggle);
    p.params.add (&learner);
    p.params.add (&hostSet);
    auto editor = openEditor (p);

    // The parameter as the processor lists it (the host's proxy of the member, which shares only the
    // member's value): the mode and the mapped key belong to that object.
    auto& knob = *p.params[3];
    ASSERT_EQ (knob.getValueObject(), p.drive.getValueObject());
    makeToggleParam (knob, true); // momentary
    makeToggleParam (toggle, false);
    makeToggleParam (learner, true);
    makeToggleParam (hostSet, true);
    knob.setMappedKey (juce::KeyPress ('k'));
    toggle.setMappedKey (juce::KeyPress ('t'));
    hostSet.setMappedKey (juce::KeyPress ('h'));
    for (auto* param : { &knob, &toggle, &learner, &hostSet })
        param->setNormalisedValue (0.0f, false);

    // Set by the host, not by its key: no key-state change may release it.
    hostSet.setNormalisedValue (1.0f, false);
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (hostSet.getCurrentValue(), 1.0f) << "a parameter no key pressed stays as it is";

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('k')));
    EXPECT_FLOAT_EQ (knob.getCurrentValue(), 1.0f) << "the momentary parameter is held by its key";
    editor->keyStateChanged (false); // 'k' is up again
    EXPECT_FLOAT_EQ (knob.getCurrentValue(), 0.0f) << "the key that pressed it is up: released";
    EXPECT_FLOAT_EQ (hostSet.getCurrentValue(), 1.0f) << "the release went to the pressed parameter only";
    EXPECT_FALSE (knob.isInGesture());

    // A toggle flips once per press, also when the keyboard repeats the held key; the release leaves it.
    editor->keyPressed (juce::KeyPress ('t'));
    editor->keyPressed (juce::KeyPress ('t'));
    editor->keyPressed (juce::KeyPress ('t'));
    EXPECT_FLOAT_EQ (toggle.getCurrentValue(), 1.0f);
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (toggle.getCurrentValue(), 1.0f);
    editor->keyPressed (juce::KeyPress ('t'));
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (toggle.getCurrentValue(), 0.0f) << "the next press flips it back";

    // Key learning: the next key becomes the mapping; the value does not change with it.
    learner.setKeyLearning (true);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('l')));
    EXPECT_EQ (learner.getMappedKey(), juce::KeyPress ('l'));
    EXPECT_FALSE (learner.isKeyLearning());
    EXPECT_FLOAT_EQ (learner.getCurrentValue(), 0.0f);
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (learner.getCurrentValue(), 0.0f);

    // A mapped key without modifiers also answers the same key with modifiers, which it then takes.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (knob.getCurrentValue(), 1.0f);
    editor->keyStateChanged (false);
    EXPECT_FLOAT_EQ (knob.getCurrentValue(), 0.0f);
}

// The bar's controls sit where the table puts them at any width, the star moves the panel down by the
// favourites row and the rack hangs under the panel; the window follows the layout. The metronome sits
// left of the menu button only while shown; the busy overlay covers the whole layout.
TEST (AP_Layout, TopBarLayoutTable)
{
    auto& hooks = AP_Layout::hooks();
    hooks.createModRack = [] (InternalPlugin&) { return new juce::Component ("rack"); };
    for (const int panelWidth : { 300, 500, 900 })
    {
        SCOPED_TRACE (panelWidth);
        forgetSettings ("Shell Test");
        ShellProcessor p ("Shell Test", panelWidth, 300);
        auto editor = openEditor (p);
        auto& l = editor->getLayout();
        const int w = l.getWidth();
        ASSERT_EQ (w, panelWidth + 8);

        const auto at = [] (int x, int width = 21) { return juce::Rectangle<int> (x, 2, width, 21); };
        EXPECT_EQ (l.powerButton->getBounds(), at (4));
        EXPECT_EQ (l.liveButton->getBounds(), at (25));
        EXPECT_EQ (l.automationButton.getBounds(), at (25 + 21 + 16));
        const int comboX = w / 2 - 50;
        EXPECT_EQ (l.previousButton.getBounds(), at (comboX - 21));
        EXPECT_EQ (l.nextButton.getBounds(), at (comboX + 100));
        EXPECT_EQ (l.browseButton.getBounds(), at (comboX + 100 + 21 + 4));
        EXPECT_EQ (l.saveButton.getBounds(), at (comboX + 100 + 21 + 4 + 21));
        EXPECT_EQ (l.refreshButton.getBounds(), at (comboX + 100 + 21 + 4 + 42));
        EXPECT_EQ (l.favouritesButton.getBounds(), at (comboX + 100 + 21 + 4 + 63 + 8));
        EXPECT_EQ (l.menuButton.getBounds(), at (w - 21 - 4));
        ASSERT_NE (l.presetCombo, nullptr);
        EXPECT_EQ (l.presetCombo->getParentComponent(), &l);
        EXPECT_EQ (l.presetCombo->getBounds(), at (comboX, 100));
        EXPECT_EQ (l.getProcessorComponent()->getBounds(), juce::Rectangle<int> (4, 25, panelWidth, 300));
        EXPECT_FALSE (l.metronome.isVisible());
        EXPECT_EQ (l.metronome.getParentComponent(), &l);
        l.metronome.setVisible (true);
        l.resized();
        EXPECT_EQ (l.metronome.getBounds(), at (w - 21 - 4 - 130, 130));
        l.metronome.setVisible (false);
        ASSERT_NE (l.quickLaunch, nullptr);
        EXPECT_FALSE (l.quickLaunch->isVisible());

        const int height = l.getHeight();
        l.favouritesButton.triggerClick();
        pumpMessageLoop (20);
        EXPECT_TRUE (l.quickLaunch->isVisible());
        EXPECT_EQ (l.quickLaunch->getBounds(), juce::Rectangle<int> (4, 25, w - 8, 35));
        EXPECT_EQ (l.getProcessorComponent()->getY(), 62);
        EXPECT_EQ (l.getHeight(), height + 37);
        EXPECT_EQ (editor->getHeight(), l.getHeight() + 4);
        ASSERT_NE (l.notificationScreen, nullptr);
        EXPECT_EQ (l.notificationScreen->getBounds(), l.getLocalBounds());

        l.handleMenuResult (4); // "Mix Mods"
        ASSERT_NE (l.modRack, nullptr);
        EXPECT_TRUE (l.modRack->isVisible());
        EXPECT_EQ (l.modRack->getBounds(), juce::Rectangle<int> (4, 62 + 300 + 4 + 2, w - 8, 150));
        EXPECT_EQ (l.getHeight(), 62 + 300 + 4 + 2 + 150 + 2);
        EXPECT_EQ (l.notificationScreen->getBounds(), l.getLocalBounds()) << "the overlay follows the layout";
        l.automationButton.triggerClick();
        pumpMessageLoop (20);
        EXPECT_FALSE (l.modRack->isVisible()) << "the same button hides the rack again";
    }

    hooks.createModRack = nullptr;
}

// The settings menu: "Audio & Midi" only for a standalone or undefined wrapper; "Admin" only for a
// developer account, whose items toggle the shared flags and start the content jobs.
TEST (AP_Layout, SettingsMenuByWrapperAndAccount)
{
    forgetSettings ("Shell Test");
    auto shared = MySharedData::getInstance();
    auto account = shared->getUserData();
    const auto oldEmail = account["email"];

    const auto ids = [] (const juce::PopupMenu& menu)
    {
        juce::Array<int> found;
        juce::StringArray subMenus;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                subMenus.add (item.text);
            else
                found.add (item.itemID);
        }
        return std::make_pair (found, subMenus);
    };

    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        const char* email;
        juce::Array<int> expected;
    };
    const Case cases[] = {
        { "standalone", juce::AudioProcessor::wrapperType_Standalone, "", { 1, 2, 3, 4 } },
        { "undefined", juce::AudioProcessor::wrapperType_Undefined, "", { 1, 2, 3, 4 } },
        { "VST3", juce::AudioProcessor::wrapperType_VST3, "someone@example.com", { 1, 3, 4 } },
        { "VST3 developer",
          juce::AudioProcessor::wrapperType_VST3,
          "dev@quillmeresoftware.com",
          { 1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedWrapperType wrapper (c.wrapper);
        ShellProcessor p;
        account.setProperty ("email", c.email, nullptr);
        auto editor = openEditor (p);
        const auto menu = editor->getLayout().buildSettingsMenu();
        const auto [found, subMenus] = ids (menu);
        EXPECT_EQ (found, c.expected);
        EXPECT_EQ (subMenus.contains ("Admin"), c.expected.contains (6));

        // The first rows are icon rows with their texts; the item's own text is the row's title.
        juce::StringArray texts, titles;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (auto* row = dynamic_cast<CustomMenuItem*> (it.getItem().customComponent.get()))
            {
                texts.add (row->getText());
                titles.add (it.getItem().text);
                EXPECT_GT (row->getIcon().getPath().getLength(), 0.0f) << row->getText();
            }
        juce::StringArray expectedTexts { "My Account", "Audio & Midi", "Colors", "Mix Mods" };
        juce::StringArray expectedTitles { "Account", "Audio & Midi", "Colors", "Mods" };
        if (! c.expected.contains (2))
        {
            expectedTexts.remove (1);
            expectedTitles.remove (1);
        }
        EXPECT_EQ (texts, expectedTexts);
        EXPECT_EQ (titles, expectedTitles);
    }

    const ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_VST3);
    ShellProcessor p;
    auto editor = openEditor (p);
    auto& layout = editor->getLayout();
    const bool graph = shared->noGraphPainting, audio = shared->noAudioProcessing.load(), debug = shared->debugMode;
    layout.handleMenuResult (12);
    layout.handleMenuResult (13);
    layout.handleMenuResult (6);
    EXPECT_NE (shared->noGraphPainting, graph);
    EXPECT_NE (shared->noAudioProcessing.load(), audio);
    EXPECT_NE (shared->debugMode, debug);
    layout.handleMenuResult (12);
    layout.handleMenuResult (13);
    layout.handleMenuResult (6);
    EXPECT_EQ (shared->noGraphPainting, graph);
    EXPECT_EQ (shared->noAudioProcessing.load(), audio);
    EXPECT_EQ (shared->debugMode, debug);

    // "Audio & Midi" does nothing inside a host even when invoked.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    layout.handleMenuResult (2);
    pumpMessageLoop (50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    for (const int ignored : { 0, 5, 99 })
        layout.handleMenuResult (ignored);

    account.setProperty ("email", oldEmail, nullptr);
}

// The bar at scale 1 and 2: the power button is drawn, the area below the bar is dimmed while the
// effect is off, and the glow changes with Live.
TEST (AP_Layout, SnapshotShowsTheBarAndTheOffDimming)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (window.hasPeer());

    p.enabledParam.setNormalisedValue (1.0f, false);
    editor->getLayout().repaint();
    const auto on = window.snapshot (60);
    p.enabledParam.setNormalisedValue (0.0f, false);
    editor->getLayout().repaint();
    const auto off = window.snapshot (60);
    on.savePng (snapshotFolder().getChildFile ("shell_on.png"));
    off.savePng (snapshotFolder().getChildFile ("shell_off.png"));

    const juce::Rectangle<int> body (40, 100, 400, 150);
    EXPECT_LT (off.meanColour (body).getBrightness(), on.meanColour (body).getBrightness()) << "dimmed while off";
    EXPECT_GT (off.changedPixels (on, { 0, 23, 300, 12 }), 100) << "the off glow under the bar";
    EXPECT_EQ (on.changedPixels (off, { 100, 0, 300, 22 }), 0) << "the middle of the bar is not touched";
}

// "Colors" opens the colour picker at the top centre of the layout with the look's seed colour; it
// owns itself, and the layout takes it along when it goes first.
TEST (AP_Layout, ColorsOpensThePickerAtTheTopCentre)
{
    forgetSettings ("Shell Test");
    auto shared = MySharedData::getInstance();
    ShellProcessor p;
    auto editor = openEditor (p);
    auto& layout = editor->getLayout();

    layout.handleMenuResult (3);
    juce::Component::SafePointer<ColorShifter> picker (layout.getColourPicker());
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getParentComponent(), &layout);
    EXPECT_EQ (picker->getBounds(), juce::Rectangle<int> (layout.getWidth() / 2 - 75, 0, 150, 150));
    EXPECT_TRUE (picker->isVisible());
    const auto seed = layout.getLookAndFeel().findColour (StyleSheet::seedColourId);
    EXPECT_NEAR (picker->hueSlider.getValue(), seed.getHue(), 1.0e-3);

    // A second "Colors" replaces the open picker instead of stacking another one.
    layout.handleMenuResult (3);
    EXPECT_EQ (picker, nullptr);
    picker = layout.getColourPicker();
    ASSERT_NE (picker, nullptr);

    editor.reset();
    EXPECT_EQ (picker, nullptr) << "the picker goes with the layout";
}

// "Colors" picked in the real settings menu: the menu closes, the window's focus moves about, and the picker
// is still there well after, every time; a click on the picker keeps it, a click elsewhere closes it, and
// so does Escape.
TEST (AP_Layout, ColorsFromTheSettingsMenuStaysUntilAClickElsewhereOrEscape)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (window.hasPeer());
    auto& layout = editor->getLayout();
    const auto centreOf = [&] (juce::Component& c)
    { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()); };

    // Without a window manager the X server's focus events come in any order with the menu's own. In odd
    // rounds the window's focus goes as the X server moves it when that fails: away to the menu window at
    // the click on the row, which leaves the menu button as the window's last focused component, and back
    // once the menu is gone, which hands the focus to that button again.
    const auto openPicker = [&] (bool focusGoesToTheMenu) -> ColorShifter*
    {
        window.click (centreOf (layout.menuButton));
        if (! pumpMessageLoopUntil ([] { return findOpenMenu() != nullptr; }))
            return nullptr;
        if (focusGoesToTheMenu)
            window.getPeer()->handleFocusLoss();
        if (! clickMenuItem ("Colors"))
            return nullptr;
        pumpMessageLoopUntil ([] { return findOpenMenu() == nullptr; });
        if (focusGoesToTheMenu)
            window.getPeer()->handleFocusGain();
        return layout.getColourPicker();
    };

    constexpr int rounds = 6;
    int gone = 0;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        juce::Component::SafePointer<ColorShifter> picker (openPicker (round % 2 == 1));
        ASSERT_NE (picker, nullptr) << "no picker after the menu closed";
        EXPECT_EQ (findOpenMenu(), nullptr);
        // Several of the picker's ticks after the close.
        pumpMessageLoop (600);
        if (picker == nullptr || ! picker->isShowing())
        {
            ++gone;
            continue;
        }
        EXPECT_EQ (picker->getBounds(), juce::Rectangle<int> (layout.getWidth() / 2 - 75, 0, 150, 150));

        // A click on its own slider moves the colour and keeps it.
        window.click (centreOf (picker->brightnessSlider) + juce::Point<float> (30.0f, 0.0f));
        pumpMessageLoop (300);
        ASSERT_NE (picker, nullptr) << "a click on the picker closed it";

        if (round % 4 < 2)
        {
            // A click elsewhere: on the panel under the bar.
            window.click (editor->getLocalPoint (&layout, juce::Point<float> (40.0f, 200.0f)));
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return picker == nullptr; })) << "a click elsewhere kept it";
        }
        else
        {
            window.keyPress (juce::KeyPress (juce::KeyPress::escapeKey));
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return picker == nullptr; })) << "Escape kept it";
        }
    }
    EXPECT_EQ (gone, 0) << "the picker went by itself in " << gone << " of " << rounds << " rounds";
}

// "Live" switches the power button's MIDI mode, colour and range, never its value: with the effect on,
// switching Live on and off, from its button and from the host (with or without a gesture around the
// change), leaves Enabled on and the output at the effect's level.
TEST (AP_Editor, LiveNeverChangesEnabledNorTheSound)
{
    forgetSettings ("Live Test");
    QuarterLevelProcessor p;
    ASSERT_TRUE (p.settle());
    p.prepareToPlay (48000.0, QuarterLevelProcessor::blockSize);
    p.enabledParam.setNormalisedValue (1.0f, true);
    p.liveParam.setNormalisedValue (0.0f, true);
    pumpMessageLoop (20);
    const auto onLevel = p.outputLevel();
    p.enabledParam.setNormalisedValue (0.0f, true);
    const auto offLevel = p.outputLevel();
    ASSERT_GT (offLevel, onLevel * 3.0f) << "the effect is heard";
    p.enabledParam.setNormalisedValue (1.0f, true);
    ASSERT_NEAR (p.outputLevel(), onLevel, onLevel * 0.02f);

    auto editor = std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditor()));
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (window.hasPeer());
    auto& liveButton = *editor->getLayout().liveButton;

    // The host sees a proxy sharing Live's value.
    juce::AudioProcessorParameter* hostLive = nullptr;
    for (int i = 0; i < p.params.size(); ++i)
        if (p.params[i] != nullptr && p.params[i]->getValueObject() == p.liveParam.getValueObject())
            hostLive = p.getParameters()[i];
    ASSERT_NE (hostLive, nullptr);
    struct Way
    {
        const char* what;
        std::function<void (bool on)> switchLive;
    };
    const Way ways[] = {
        { "its button", [&] (bool)
          { window.click (editor->getLocalPoint (&liveButton, liveButton.getLocalBounds().getCentre().toFloat())); } },
        { "the host, in a gesture",
          [&] (bool on)
          {
              hostLive->beginChangeGesture();
              hostLive->setValueNotifyingHost (on ? 1.0f : 0.0f);
              hostLive->endChangeGesture();
          } },
        { "the host, without a gesture", [&] (bool on) { hostLive->setValueNotifyingHost (on ? 1.0f : 0.0f); } },
    };

    for (const auto& way : ways)
    {
        for (const bool on : { true, false })
        {
            SCOPED_TRACE (juce::String (way.what) + (on ? ", on" : ", off"));
            way.switchLive (on);
            pumpMessageLoop (30);
            EXPECT_EQ (p.liveParam.getCurrentValue(), on ? 1.0f : 0.0f);
            EXPECT_EQ (p.enabledParam.midiMode, on ? MidiParam::momentaryMode : MidiParam::toggleMode);
            EXPECT_EQ (p.enabledParam.getCurrentValue(), 1.0f) << "Enabled changed";
            EXPECT_NEAR (p.outputLevel(), onLevel, onLevel * 0.02f) << "the sound changed";
            EXPECT_FALSE (p.enabledParam.isInGesture());
            p.enabledParam.setNormalisedValue (1.0f, true);
        }
    }
    p.releaseResources();
}

// Secondary windows open in the program's own frame over a backdrop, titled and at scale 1.25, and
// close with the processor they show.
TEST (AP_Layout, WindowsOpenInTheSettingsFrameOverABackdrop)
{
    forgetSettings ("Shell Test");
    const ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<ShellProcessor>();
    auto editor = openEditor (*p);

    const auto findScreen = []() -> Screen*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                return screen;
        return nullptr;
    };
    ASSERT_EQ (findScreen(), nullptr);

    editor->getLayout().handleMenuResult (2); // "Audio & Midi"
    juce::Component::SafePointer<Screen> screen (findScreen());
    ASSERT_NE (screen, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (window, nullptr);
    EXPECT_FLOAT_EQ (window->getScale(), 1.25f * juce::Desktop::getInstance().getGlobalScaleFactor());
    ASSERT_NE (window->getContent(), nullptr);
    EXPECT_EQ (window->getContent()->getWidth(), 400);

    editor->getLayout().openWindow (nullptr, "nothing");
    EXPECT_EQ (findScreen(), screen.getComponent()) << "no window for no content";

    editor.reset();
    p.reset();
    pumpMessageLoop (50);
    EXPECT_EQ (screen, nullptr) << "the window closes with its processor";
}

// A refresh that cannot happen (nobody signed in) says why under the refresh button, inside the layout,
// and the message stays readable well past a toast's two seconds; with the editor showing it no toast
// is raised.
TEST (AP_Layout, ARefreshThatCannotHappenSaysWhyUnderTheRefreshButton)
{
    forgetSettings ("Shell Test");
    MySharedData::getInstance()->getUserData().setProperty ("email", MySharedData::signedOutEmail, nullptr);
    juce::StringArray toasts;
    const auto previous = setDisplayMessageSink ([&toasts] (const juce::String& text) { toasts.add (text); });

    {
        ShellProcessor p;
        p.getMeta().setProperty ("name", "My Crunch", nullptr);
        auto editor = openEditor (p);
        TestWindow window (*editor, editor->getWidth(), editor->getHeight());
        auto& layout = editor->getLayout();
        auto& refresh = layout.refreshButton;

        window.click (editor->getLocalPoint (&refresh, refresh.getLocalBounds().getCentre().toFloat()));
        ASSERT_TRUE (
            pumpMessageLoopUntil ([&] { return layout.noticeBubble != nullptr && layout.noticeBubble->isVisible(); }));

        EXPECT_TRUE (layout.noticeText.contains ("Sign in")) << layout.noticeText;
        EXPECT_TRUE (layout.noticeText.contains ("\"My Crunch\"")) << layout.noticeText;
        const auto bubble = layout.noticeBubble->getBounds();
        EXPECT_TRUE (layout.getLocalBounds().contains (bubble)) << bubble.toString();
        // Below the button and pointing at it (the bubble's bounds take its arrow and margin in).
        EXPECT_GT (bubble.getCentreY(), refresh.getBottom());
        EXPECT_TRUE (bubble.getHorizontalRange().contains (refresh.getBounds().getCentreX()));

        pumpMessageLoop (3000);
        EXPECT_TRUE (layout.noticeBubble->isVisible()) << "still there to be read";
        EXPECT_TRUE (toasts.isEmpty()) << toasts.joinIntoString (" | ");
    }

    setDisplayMessageSink (previous);
}

// "Audio & Midi" is as tall as the device selector in it (which sizes itself to what it shows), plus its
// margin: no empty band under the controls.
TEST (AP_Layout, AudioAndMidiWindowIsSizedToItsControls)
{
    forgetSettings ("Shell Test");
    const ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_Standalone);
    ShellProcessor p;
    auto editor = openEditor (p);
    editor->getLayout().handleMenuResult (2); // "Audio & Midi"

    Screen* screen = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0 && screen == nullptr;)
        screen = dynamic_cast<Screen*> (desktop.getComponent (i));
    ASSERT_NE (screen, nullptr);
    auto* window = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (window, nullptr);
    auto* panel = window->getContent();
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getNumChildComponents(), 1);
    pumpMessageLoop (50);

    const auto controlsBottom = panel->getChildComponent (0)->getBottom();
    EXPECT_GT (controlsBottom, 100);
    EXPECT_EQ (panel->getHeight(), controlsBottom + 10);
    EXPECT_NEAR (window->getHeight(), (float) panel->getHeight() * window->getScale() + 32.0f, 1.0f);
    delete screen;
}

// Secondary windows open at the editor's scale (1.25 times it), centred on the editor on its display, and
// follow a later change of the editor's scale while open, with their content whole inside the frame.
TEST (AP_Layout, WindowsOpenAtAndFollowTheEditorsScale)
{
    forgetSettings ("Shell Test");
    ShellProcessor p ("Shell Test", 300, 150);
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    const int w = layout.getWidth();
    TestWindow host (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (host.hasPeer());
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();

    const auto openOne = [&]
    {
        auto* panel = new juce::Component();
        panel->setSize (200, 120);
        layout.openWindow (panel, "Window");
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                return dynamic_cast<SettingsWindow*> (screen->getHosted());
        return (SettingsWindow*) nullptr;
    };

    // The window's frame holds its content whole at the window's scale.
    const auto expectWhole = [] (SettingsWindow& window)
    {
        const auto contentArea = window.getLocalArea (window.getContent(), window.getContent()->getLocalBounds());
        EXPECT_TRUE (window.getLocalBounds().contains (contentArea)) << contentArea.toString();
        EXPECT_NEAR (contentArea.getWidth(), 200.0f * window.getScale(), 1.0f);
        EXPECT_NEAR (window.getWidth(), 200.0f * window.getScale() + 8.0f, 1.0f);
    };

    for (const float share : { 1.0f, 1.37f, 2.0f })
    {
        SCOPED_TRACE (share);
        editor->setSize ((int) std::round ((float) w * share), editor->getHeight());
        const auto editorScale = layout.getTransform().mat00;
        ASSERT_NEAR (editorScale, share, 0.01f);

        juce::Component::SafePointer<SettingsWindow> window (openOne());
        ASSERT_NE (window, nullptr);
        EXPECT_FLOAT_EQ (window->getScale(), 1.25f * editorScale * global);
        expectWhole (*window);

        const auto backdrop = window->getParentComponent()->getScreenBounds();
        const auto expected = window->getScreenBounds()
                                  .withCentre (layout.getScreenBounds().getCentre())
                                  .constrainedWithin (backdrop)
                                  .getCentre();
        EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (expected), 1);
        delete window->getParentComponent();
        pumpMessageLoop (20);
        EXPECT_EQ (window, nullptr);
    }

    // Open at 1x, then the editor is dragged to 1.37x and back: the open window follows both times.
    editor->setSize (w, editor->getHeight());
    juce::Component::SafePointer<SettingsWindow> window (openOne());
    ASSERT_NE (window, nullptr);
    for (const float share : { 1.37f, 1.0f })
    {
        SCOPED_TRACE (share);
        editor->setSize ((int) std::round ((float) w * share), editor->getHeight());
        EXPECT_FLOAT_EQ (window->getScale(), 1.25f * layout.getTransform().mat00 * global);
        expectWhole (*window);
        EXPECT_TRUE (window->getParentComponent()->getLocalBounds().contains (window->getBounds()));
    }
    delete window->getParentComponent();
}

// The product's own windows (the account window with its sign-in panel, the preset browser, the save panel,
// "Audio & Midi"), opened from an editor at 1.37 times its size, open at 1.25 times that, centred on the
// editor, and follow the editor to 2 and back to 1 with their content whole in the frame.
TEST (AP_Layout, EveryWindowOpensAtAndFollowsTheEditorsScale)
{
    forgetSettings ("Shell Test");
    const ScopedWrapperType wrapper (juce::AudioProcessor::wrapperType_Standalone);
    ShellProcessor p ("Shell Test", 300, 150);
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    const int w = layout.getWidth();
    TestWindow host (*editor, editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (host.hasPeer());
    host.getWindow().setTopLeftPosition (200, 200);
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto scaleTo = [&] (float share)
    {
        editor->setSize ((int) std::round ((float) w * share), editor->getHeight());
        pumpMessageLoop (20);
        return layout.getEditorScale();
    };

    struct Case
    {
        const char* window;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "My Account", [&] { layout.handleMenuResult (1); } },
        { "presets", [&] { layout.buttonClicked (&layout.browseButton); } },
        { "Save Preset", [&] { layout.buttonClicked (&layout.saveButton); } },
        { "Audio & Midi", [&] { layout.handleMenuResult (2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.window);
        ASSERT_NEAR (scaleTo (1.37f), 1.37f, 0.01f);
        c.open();
        SettingsWindow* opened = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0 && opened == nullptr;)
            if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
                opened = dynamic_cast<SettingsWindow*> (screen->getHosted());
        ASSERT_NE (opened, nullptr);
        juce::Component::SafePointer<SettingsWindow> window (opened);
        auto* content = window->getContent();
        ASSERT_NE (content, nullptr);
        pumpMessageLoop (50);

        const auto backdrop = window->getParentComponent()->getScreenBounds();
        const auto centred = window->getScreenBounds()
                                 .withCentre (layout.getScreenBounds().getCentre())
                                 .constrainedWithin (backdrop)
                                 .getCentre();
        EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (centred), 1);

        for (const float share : { 1.37f, 2.0f, 1.0f })
        {
            SCOPED_TRACE (share);
            const auto editorScale = scaleTo (share);
            ASSERT_NE (window, nullptr);
            EXPECT_FLOAT_EQ (window->getScale(), 1.25f * editorScale * global);
            // Drawn at that scale, or as large as fits on the display where the window would not fit.
            const auto drawn = window->getDrawnScale();
            const auto room = window->getParentComponent()->getLocalBounds();
            EXPECT_TRUE (drawn == window->getScale() || window->getWidth() >= room.getWidth() - 1
                         || window->getHeight() >= room.getHeight() - 1)
                << drawn << " in " << room.toString();
            const auto area = window->getLocalArea (content, content->getLocalBounds());
            EXPECT_TRUE (window->getLocalBounds().contains (area)) << area.toString();
            EXPECT_NEAR ((float) area.getWidth(), (float) content->getWidth() * drawn, 1.0f);
            EXPECT_TRUE (room.contains (window->getBounds())) << window->getBounds().toString();
        }
        delete window->getParentComponent();
        pumpMessageLoop (20);
    }
}

// "My Account" opened for a processor without going through its editor's layout (the save panel floating on
// the desktop asks for it) opens at the scale the processor's editor last had and follows that editor.
TEST (AP_Layout, AccountWindowOpenedOutsideTheEditorTakesTheEditorsScale)
{
    forgetSettings ("Shell Test");
    ShellProcessor p ("Shell Test", 300, 150);
    auto editor = openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& layout = editor->getLayout();
    const int w = layout.getWidth();
    TestWindow host (*editor, editor->getWidth(), editor->getHeight());
    const auto global = juce::Desktop::getInstance().getGlobalScaleFactor();
    editor->setSize ((int) std::round ((float) w * 1.37f), editor->getHeight());
    ASSERT_NEAR (layout.getTransform().mat00, 1.37f, 0.01f);

    AP_Layout::openAccountWindow (p);
    SettingsWindow* window = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0 && window == nullptr;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            window = dynamic_cast<SettingsWindow*> (screen->getHosted());
    ASSERT_NE (window, nullptr) << "no account panel";
    juce::Component::SafePointer<SettingsWindow> safe (window);
    EXPECT_FLOAT_EQ (window->getScale(), AP_Layout::windowScale * layout.getTransform().mat00 * global);

    editor->setSize ((int) std::round ((float) w * 2.0f), editor->getHeight());
    ASSERT_NEAR (layout.getTransform().mat00, 2.0f, 0.01f);
    ASSERT_NE (safe, nullptr);
    EXPECT_FLOAT_EQ (window->getScale(), AP_Layout::windowScale * layout.getTransform().mat00 * global);
    delete window->getParentComponent();
}

// While the processor saves, the busy overlay shows over the whole layout and lets clicks through.
TEST (AP_Layout, BusyOverlayCoversTheLayoutWhileSaving)
{
    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    auto& overlay = *editor->getLayout().notificationScreen;
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.isAlwaysOnTop());

    p.saving = true;
    overlay.update();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), editor->getLayout().getLocalBounds());
    EXPECT_EQ (editor->getLayout().getComponentAt (200, 200), editor->getPanel()) << "clicks pass through";

    p.saving = false;
    overlay.update();
    EXPECT_FALSE (overlay.isVisible());
}

// The shared noise is a full-range grain, tiled over the whole layout so faintly that no pixel moves by
// more than a step: 0.4 % on ordinary displays, 0.2 % from twice the density, left out above 2.5 times.
TEST (AP_Layout, NoiseTextureIsTiledFaintlyExceptOnDenseDisplays)
{
    auto shared = MySharedData::getInstance();
    const auto noise = shared->noiseTexture;
    ASSERT_TRUE (noise.isValid());
    EXPECT_EQ (noise.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (noise.getBounds(), juce::Rectangle<int> (0, 0, 256, 256));
    int lowest = 255, highest = 0;
    double sum = 0.0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const int v = noise.getPixelAt (x, y).getAlpha();
            lowest = juce::jmin (lowest, v);
            highest = juce::jmax (highest, v);
            sum += v;
        }
    EXPECT_LE (lowest, 2);
    EXPECT_GE (highest, 253);
    EXPECT_NEAR (sum / 65536.0, 127.5, 4.0);

    struct Case
    {
        float scale, opacity;
    };
    for (const auto c : { Case { 1.0f, 0.004f }, Case { 1.5f, 0.004f }, Case { 2.0f, 0.002f }, Case { 2.5f, 0.002f },
                          Case { 2.51f, 0.0f }, Case { 3.0f, 0.0f } })
        EXPECT_FLOAT_EQ (AP_Layout::noiseOpacity (c.scale), c.opacity) << c.scale;

    forgetSettings ("Shell Test");
    ShellProcessor p;
    auto editor = openEditor (p);
    for (const float scale : { 1.0f, 2.0f, 3.0f })
    {
        SCOPED_TRACE (scale);
        shared->noiseTexture = noise;
        const auto with = Snapshot::of (editor->getLayout(), scale);
        shared->noiseTexture = juce::Image();
        const auto without = Snapshot::of (editor->getLayout(), scale);
        EXPECT_EQ (with.changedPixels (without, {}, 1), 0) << "barely visible";
    }
    shared->noiseTexture = noise;
}

// A favourite set from the star's row is there after two restarts, with the editor open from the start
// (built before the stored slots arrive) or opened once they have; closing never empties the stored slot.
TEST (AP_Layout, FavouritesSurviveRestartsWithTheEditorOpenAtStartOrLater)
{
    const juce::String name = "Favourites Test";
    const auto settingsFile = UserSettingsFolder().getChildFile (name + ".settings");
    const auto storedFavourite = [&settingsFile]
    {
        juce::FileInputStream in (settingsFile);
        return in.openedOk() ? juce::ValueTree::readFromStream (in)["favorite0"].toString() : juce::String();
    };

    for (const bool editorAtStart : { true, false })
    {
        SCOPED_TRACE (editorAtStart ? "editor open at start" : "editor opened later");
        settingsFile.deleteFile();

        // Run 0 sets slot 0 by its "+"; runs 1 and 2 are restarts.
        for (int run = 0; run < 3; ++run)
        {
            SCOPED_TRACE ("run " + juce::String (run));
            // Nothing keeps the shared data: the new processor reads the file as a new process does.
            ASSERT_EQ (MySharedData::getInstanceIfExists(), nullptr);
            auto p = std::make_unique<ShellProcessor> (name);
            p->getMeta().setProperty ("name", "Warm Drive", nullptr);
            p->setAsMasterProcessor (true);

            const auto settingsApplied = [&p] { return p->getSettingsTree().hasProperty ("pluginName"); };

            std::unique_ptr<AP_Editor> editor;
            if (editorAtStart)
            {
                editor = openEditor (*p);
                ASSERT_FALSE (settingsApplied()) << "the settings came before the editor";
            }
            ASSERT_TRUE (pumpMessageLoopUntil (settingsApplied, 30000));
            ASSERT_TRUE (p->settle());
            if (! editorAtStart)
                editor = openEditor (*p);

            {
                TestWindow window (*editor, editor->getWidth(), editor->getHeight());
                auto& layout = editor->getLayout();
                const auto centreOf = [&editor] (juce::Component& c)
                { return editor->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat(); };
                window.click (centreOf (layout.favouritesButton));
                ASSERT_NE (layout.quickLaunch, nullptr);
                ASSERT_TRUE (pumpMessageLoopUntil ([&] { return layout.quickLaunch->isShowing(); }, 30000));
                auto& slot = layout.quickLaunch->getSlot (0);

                if (run == 0)
                {
                    EXPECT_TRUE (slot.presetName.isEmpty());
                    window.click (centreOf (slot));
                }
                EXPECT_TRUE (pumpMessageLoopUntil ([&slot] { return slot.presetName == "Warm Drive"; }, 30000))
                    << "slot 0 shows \"" << slot.presetName << "\"";
                EXPECT_TRUE (layout.quickLaunch->getSlot (1).presetName.isEmpty());
            }
            editor.reset();
            p.reset();
            EXPECT_EQ (storedFavourite(), "Warm Drive");
        }
    }
    settingsFile.deleteFile();
}
