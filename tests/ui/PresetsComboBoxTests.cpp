#include <gtest/gtest.h>

#include <thread>

#include "core/shared/MySharedData.h"
#include "core/PresetTestHelpers.h"
#include "support/GuiFixture.h"
#include "support/StubProcessor.h"
#include "ui/PresetsComboBox.h"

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
    s.processor.getMeta().setProperty ("name", "Deep", nullptr);
    s.processor.getMeta().setProperty ("product_version", "5.0.1", nullptr);

    struct Case
    {
        const char* name;
        bool modified;
        bool debug;
        juce::String text;
        bool ticked;
    };
    const Case cases[] = {
        { "loaded as is", false, false, "Deep", true },
        { "modified", true, false, "*Deep*", false },
        { "debug mode", false, true, "Deep - 5.0.1", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = s.processor.getStateTree();
        if (c.modified)
            state.setProperty ("changed", 1, nullptr);
        else
            state.removeProperty ("changed", nullptr);
        MySharedData::getInstance()->debugMode = c.debug;

        s.box.refresh();
        EXPECT_EQ (s.box.getText(), c.text);
        const auto entries = entriesOf (s.box);
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].ticked, c.ticked);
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
