#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "core/presets/FactoryPresets.h"
#include "core/shared/MySharedData.h"
#include "core/PresetTestHelpers.h"
#include "editors/FervaneUI.h"
#include "editors/ModLinkViewer.h"
#include "processors/FervaneProcessor.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "ui/AP_Editor.h"
#include "ui/PresetsComboBox.h"
#include "ui/QM_Slider.h"
#include "ui/StyleSheet.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace presettest;

namespace
{
struct MenuEntry
{
    juce::String pack;
    juce::String text;
    int id;
    bool ticked;
};

/** Every item of the box's menu with the label of its sub-menu ("" at the top level). */
std::vector<MenuEntry> entriesOf (const PresetsComboBox& box, juce::StringArray* packLabels = nullptr)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator top (box.getMenu()); top.next();)
    {
        auto& item = top.getItem();
        if (item.subMenu == nullptr)
        {
            entries.push_back ({ {}, item.text, item.itemID, item.isTicked });
            continue;
        }
        if (packLabels != nullptr)
            packLabels->add (item.text);
        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
            entries.push_back ({ item.text, sub.getItem().text, sub.getItem().itemID, sub.getItem().isTicked });
    }
    return entries;
}

void writeFx (const juce::File& folder, const juce::String& name)
{
    writePreset (folder.getChildFile (name + ".fx"), makePresetTree (name, name));
}

/** A processor and its box on screen, drawn at scale. */
struct BoxOnScreen
{
    explicit BoxOnScreen (float scale = 1.0f) : box (&processor)
    {
        panel.addAndMakeVisible (box);
        box.setBounds (10, 10, 200, 24);
        window = std::make_unique<TestWindow> (panel, 220, 50, scale);
    }

    PresetProcessor processor;
    juce::Component panel;
    PresetsComboBox box;
    std::unique_ptr<TestWindow> window;
};

class PresetsComboBoxTest : public PresetTest
{
};

/** Pixels of the image within tolerance of colour in every channel. */
int pixelsNear (const juce::Image& image, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

/** The newest menu window on the desktop other than those in before, or null. */
juce::Component* newestMenuWindow (const juce::Array<juce::Component*>& before = {})
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i);
            c != nullptr && c->getName() == "menu" && c->isVisible() && ! before.contains (c))
            return c;
    return nullptr;
}
} // namespace

TEST_F (PresetsComboBoxTest, WithoutPackFoldersTheMenuIsEmpty)
{
    writeFx (userProductFolder(), "Loose");
    BoxOnScreen s;
    s.box.refresh();
    EXPECT_TRUE (entriesOf (s.box).empty());
}

TEST_F (PresetsComboBoxTest, MenuHasOneSubMenuPerPackWithPresetsAndNoPackLast)
{
    writeFx (userProductFolder().getChildFile ("Bass"), "Deep");
    writeFx (userProductFolder().getChildFile ("Bass"), "Abc");
    writeFx (userProductFolder().getChildFile ("Bass"), "ABC");
    writeFx (machineProductFolder().getChildFile ("Leads"), "Bright");
    userProductFolder().getChildFile ("Empty").createDirectory();
    writeFx (userProductFolder(), "Loose");

    BoxOnScreen s;
    s.processor.getMeta().setProperty ("name", "Deep", nullptr);
    s.box.refresh();

    juce::StringArray packs;
    const auto entries = entriesOf (s.box, &packs);
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_FALSE (packs.contains ("Empty"));
    EXPECT_TRUE (packs.contains ("Bass"));
    EXPECT_TRUE (packs.contains ("Leads"));
    EXPECT_EQ (packs[packs.size() - 1], "No Pack");
    EXPECT_EQ (s.box.getText(), "Deep");
    for (juce::PopupMenu::MenuItemIterator top (s.box.getMenu()); top.next();)
        EXPECT_NE (top.getItem().image, nullptr) << "pack entries show the copy icon: " << top.getItem().text;

    // Every id loads the preset of its text, also for names that differ only in letter case.
    const auto names = s.processor.getPresetNames();
    juce::Array<int> ids;
    for (const auto& e : entries)
    {
        SCOPED_TRACE (e.text.toStdString());
        EXPECT_EQ (names[e.id - 1], e.text);
        EXPECT_EQ (e.ticked, e.text == "Deep");
        EXPECT_FALSE (ids.contains (e.id));
        ids.add (e.id);
    }

    // Choosing an item loads the preset at that position of the list.
    const auto abc = std::find_if (entries.begin(), entries.end(), [] (const MenuEntry& e) { return e.text == "Abc"; });
    ASSERT_NE (abc, entries.end());
    s.box.handleMenuResult (abc->id);
    EXPECT_EQ (s.processor.presetIndex, abc->id - 1);
    s.box.handleMenuResult (0); // dismissed: nothing
    EXPECT_EQ (s.processor.presetIndex, abc->id - 1);
}

TEST_F (PresetsComboBoxTest, ModifiedStateDebugSuffixAndBusyLock)
{
    writeFx (userProductFolder().getChildFile ("Bass"), "Deep");
    BoxOnScreen s;
    s.processor.loadPreset ("Deep", true);
    ASSERT_TRUE (s.processor.settle());
    s.processor.getMeta().setProperty ("product_version", "5.0.1", nullptr);
    // Mix as the host holds it.
    juce::AudioProcessorParameter* hostedMix = nullptr;
    for (auto* p : s.processor.getParameters())
        if (p->getName (20) == "Mix")
            hostedMix = p;
    ASSERT_NE (hostedMix, nullptr);
    auto& mix = *hostedMix;
    const auto mixAsLoaded = mix.getValue();
    // A saturated text colour (with a seed of its own, so the box takes it), whose turned hue the picture tells
    // apart: the look's own is nearly grey, which a turn of hue hardly changes.
    s.panel.setColour (StyleSheet::textColourId, juce::Colour (0xffd04040));
    s.panel.setColour (StyleSheet::seedColourId, juce::Colour (0xff405060));

    struct Case
    {
        const char* name;
        float mix;
        bool debug;
        juce::String text;
        bool ticked;
    };
    // Mix set as the host sets it: moved from the preset's value, then back to it.
    const Case cases[] = {
        { "loaded as is", mixAsLoaded, false, "Deep", true },
        { "modified", mixAsLoaded * 0.5f, false, "*Deep*", false },
        { "turned back", mixAsLoaded, false, "Deep", true },
        { "debug mode", mixAsLoaded, true, "Deep - 5.0.1", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mix.setValueNotifyingHost (c.mix);
        MySharedData::getInstance()->debugMode = c.debug;

        EXPECT_TRUE (pumpMessageLoopUntil (
            [&]
            {
                s.box.refresh();
                return s.box.getText() == c.text;
            }))
            << s.box.getText();
        const auto entries = entriesOf (s.box);
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].ticked, c.ticked);

        const auto shot = s.window->snapshot().image.getClippedImage (s.box.getBounds());
        // The box's text colour is a shade of its parent's.
        const auto plain = s.box.findColour (StyleSheet::textColourId), turned = plain.withRotatedHue (0.1f);
        const bool marked = c.text.startsWith ("*");
        EXPECT_EQ (pixelsNear (shot, turned) > 5, marked) << "the name in the turned hue";
        EXPECT_EQ (pixelsNear (shot, plain) > 5, ! marked) << "the name in the text colour";
    }
    MySharedData::getInstance()->debugMode = false;

    // A running load or save holds the lock: the menu stays empty until the next refresh.
    std::atomic<bool> held { false }, release { false };
    std::thread saver (
        [&]
        {
            const juce::ScopedLock sl (s.processor.getLoadSaveLock());
            held = true;
            while (! release)
                juce::Thread::sleep (1);
        });
    while (! held)
        juce::Thread::sleep (1);
    s.box.refresh();
    EXPECT_TRUE (entriesOf (s.box).empty());
    release = true;
    saver.join();
    s.box.refresh();
    EXPECT_EQ (entriesOf (s.box).size(), 1u);
}

TEST (PresetsComboBox, ProgramsOfOtherProcessorsSizeAndPopupHeight)
{
    struct Programs : StubProcessor
    {
        int getNumPrograms() override { return 3; }
        int getCurrentProgram() override { return current; }
        void setCurrentProgram (int i) override { current = i; }
        const juce::String getProgramName (int i) override { return i == 1 ? "" : "P" + juce::String (i); }
        int current = 2;
    } programs;

    juce::Component panel;
    PresetsComboBox box (&programs);
    panel.addAndMakeVisible (box);
    box.setBounds (0, 0, 200, 150);
    EXPECT_EQ (box.getHeight(), 100);
    box.setBounds (0, 0, 200, 24);
    TestWindow window (panel, 200, 30);

    box.refresh();
    EXPECT_EQ (box.getText(), "P2");
    const auto entries = entriesOf (box);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].text, "program");
    EXPECT_TRUE (entries[2].ticked);
    box.handleMenuResult (1);
    EXPECT_EQ (programs.current, 0);

    for (auto [h, itemHeight] : { std::pair<int, int> { 10, 12 }, { 30, 24 } })
    {
        box.setSize (200, h);
        EXPECT_EQ (box.getPopupOptions().getStandardItemHeight(), itemHeight);
    }

    PresetsComboBox none (nullptr); // no processor: shows " presets ", no menu
    none.refresh();
    EXPECT_TRUE (entriesOf (none).empty());
}

// A preset named with an emoji ("Fire 🔥 Drive") is drawn with it, in the box and in the rows of its menu
// (opened by a click, its pack's sub-menu by the keys), at scale 1 and 1.37: never as the font's box,
// which would make two names that differ only there look the same. Neither emoji row is ticked or
// highlighted, so they differ only in their names.
TEST_F (PresetsComboBoxTest, AnEmojiInAPresetNameIsDrawnInTheBoxAndInItsMenu)
{
    const auto fire = juce::String (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));
    const auto drop = fire.replaceCharacter (0x1f525, 0x1f4a7);
    writeFx (userProductFolder().getChildFile ("User"), fire);
    writeFx (userProductFolder().getChildFile ("User"), drop);
    writeFx (userProductFolder().getChildFile ("User"), "Alpha");

    for (const auto scale : { 1.0f, 1.37f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        BoxOnScreen s (scale);
        const auto boxArea = (s.box.getBounds().toFloat() * scale).getSmallestIntegerContainer();
        const auto shotOf = [&] (const juce::String& name)
        {
            s.processor.getMeta().setProperty ("name", name, nullptr);
            s.box.refresh();
            EXPECT_EQ (s.box.getText(), name);
            return s.window->snapshot();
        };
        const auto fireShot = shotOf (fire);
        EXPECT_GT (fireShot.changedPixels (shotOf (drop), boxArea), 10) << "two names, two pictures in the box";
        fireShot.savePng (snapshotFolder().getChildFile ("ui/preset_box_emoji_x" + juce::String (scale) + ".png"));

        // The menu, as a click opens it: into an active window, as a real press makes it.
        shotOf ("Alpha");
        ASSERT_TRUE (s.window->activate());
        s.window->click (s.box.getBounds().getCentre().toFloat());
        ASSERT_TRUE (pumpMessageLoopUntil ([] { return newestMenuWindow() != nullptr; }));
        auto* menu = newestMenuWindow();
        ASSERT_EQ (menu->getNumChildComponents(), 1) << "one pack";
        // The pack's row chosen with the arrow keys, as a musician may.
        s.window->keyPress (juce::KeyPress (juce::KeyPress::downKey));
        s.window->keyPress (juce::KeyPress (juce::KeyPress::rightKey));
        ASSERT_TRUE (pumpMessageLoopUntil ([menu] { return newestMenuWindow ({ menu }) != nullptr; }));
        auto* sub = newestMenuWindow ({ menu });
        // "Alpha" (highlighted as the keys opened the sub-menu), "Fire 💧 Drive", "Fire 🔥 Drive".
        ASSERT_EQ (sub->getNumChildComponents(), 3);
        const auto rowOf = [&] (int i) { return Snapshot::of (*sub->getChildComponent (i), scale); };
        EXPECT_GT (rowOf (1).changedPixels (rowOf (2)), 10) << "two names, two pictures in the menu";
        Snapshot::of (*sub, scale)
            .savePng (snapshotFolder().getChildFile ("ui/preset_menu_emoji_x" + juce::String (scale) + ".png"));

        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (pumpMessageLoopUntil ([] { return newestMenuWindow() == nullptr; }));
    }
}

// The factory's processor in its own editor, on screen, with "Bass Grit" loaded. The box marks the preset as
// changed ("*Bass Grit*", no item ticked; its colour is the test above's) once the state differs from it, whatever real path
// changed it: a knob dragged, a value the host sets (from another thread or the message thread), a link made
// in a knob's link viewer, a link's depth changed or the link removed. A preset load or save takes the mark
// away, and so does a value turned back to the preset's; the host's save of its session does not (hosts ask
// for it often), nor does what the load itself sets.
TEST_F (PresetsComboBoxTest, AnEditedPresetIsMarkedUntilItIsLoadedOrSaved)
{
    using P = FervaneProcessor;
    FactoryPresets::installMissing();
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto& processor = dynamic_cast<FervaneProcessor&> (*owner);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    TestWindow window (*editor, editor->getWidth(), editor->getHeight());
    auto* box = findChild<PresetsComboBox> (*editor);
    auto* panel = findChild<FervaneUI> (*editor);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (panel, nullptr);
    auto& params = owner->getParameters();

    const auto settled = [&]
    { return processor.getSettingsTree().hasProperty ("pluginName") && ! processor.isLoading(); };
    const auto shows = [&] (const juce::String& text)
    {
        return pumpMessageLoopUntil (
            [&]
            {
                box->refresh();
                return settled() && box->getText() == text;
            });
    };
    const auto loadBassGrit = [&]
    {
        processor.loadPreset ("Bass Grit", true);
        return shows ("Bass Grit");
    };
    const auto expectMarked = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (shows ("*Bass Grit*")) << "the box shows " << box->getText();
        int items = 0;
        for (const auto& e : entriesOf (*box))
        {
            ++items;
            EXPECT_FALSE (e.ticked) << e.text;
        }
        EXPECT_GT (items, 1);
    };

    auto* fatten = panel->getSlider (P::fattenIndex);
    const auto fattenCentre = fatten->getBounds().getCentre().toFloat();

    // A modulator added in the rack changes the preset; saved, it is the preset's. The saved copy is the newer
    // one, which the loads below take.
    ASSERT_TRUE (loadBassGrit());
    processor.replaceMod (0, AutoMod::waveGenType);
    expectMarked ("modulator added");
    ASSERT_TRUE (processor.savePresetFile());
    ASSERT_TRUE (shows ("Bass Grit")) << "a save takes the mark away";
    const auto fattenAsLoaded = params[P::fattenIndex]->getValue();

    struct Case
    {
        const char* edit;
        std::function<void()> change;
    };
    const Case edits[] = {
        { "knob drag",
          [&] {
              window.drag (fattenCentre, fattenCentre.translated (0.0f, -60.0f),
                           juce::ModifierKeys::leftButtonModifier);
          } },
        { "host value, another thread", [&] { std::thread ([&] { params[P::driveIndex]->setValue (0.9f); }).join(); } },
        { "host value, message thread", [&] { params[P::ratioIndex]->setValueNotifyingHost (0.05f); } },
        { "link made in the link viewer",
          [&]
          {
              QM_Slider::handleMenuResult (QM_Slider::linksItemId, fatten);
              auto* viewer = findOnDesktop<ModLinkViewer>();
              ASSERT_NE (viewer, nullptr);
              ASSERT_TRUE (pumpMessageLoopUntil ([viewer] { return viewer->isReadyToPaint(); }));
              viewer->buildAddModMenu();
              ASSERT_NE (viewer->getAddMenuModulator (1), nullptr);
              viewer->linkChosenMod (1);
              delete viewer;
          } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.edit);
        ASSERT_TRUE (loadBassGrit());
        // What the load set reaches the listeners late: it is the preset's, no edit.
        pumpMessageLoop (300);
        box->refresh();
        EXPECT_EQ (box->getText(), "Bass Grit");
        e.change();
        expectMarked (e.edit);
    }

    // A link's depth and its removal, from a preset that holds the link.
    auto mod = processor.mods[0];
    ASSERT_NE (mod, nullptr);
    ASSERT_EQ (mod->getNumLinks(), 1);
    const auto depth = mod->getLinks()[0].depth;
    ASSERT_TRUE (processor.savePresetFile());
    ASSERT_TRUE (shows ("Bass Grit")) << "a save takes the mark away";
    mod->setLinkDepth (0, -0.25f);
    expectMarked ("link depth");
    mod->setLinkDepth (0, depth);
    ASSERT_TRUE (shows ("Bass Grit")) << "the depth turned back";
    mod->removeLink (0);
    expectMarked ("link removed");

    // The host saves its session, on its own thread and on the message thread: still marked.
    juce::MemoryBlock session;
    std::thread ([&] { owner->getStateInformation (session); }).join();
    owner->getStateInformation (session);
    pumpMessageLoop (300);
    expectMarked ("after the host's saves");

    // A value turned back to the preset's is no change.
    ASSERT_TRUE (loadBassGrit());
    params[P::fattenIndex]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, fattenAsLoaded + 0.3f));
    expectMarked ("fatten moved");
    params[P::fattenIndex]->setValueNotifyingHost (fattenAsLoaded);
    EXPECT_TRUE (shows ("Bass Grit")) << "fatten turned back";
}
