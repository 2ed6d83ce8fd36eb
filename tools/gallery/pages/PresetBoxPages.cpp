// Gallery pages of the preset box over preset files named with an emoji: the box showing the current
// preset, and its menu open with the pack's sub-menu. The presets are written for the product "Test Synth"
// in the user presets folder and deleted with the page: run the gallery through tests/run_isolated.sh to
// keep them out of your own folders.

#include "GalleryPage.h"

#include "core/PresetTestHelpers.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"
#include "ui/PresetsComboBox.h"
#include "ui/StyleSheet.h"

namespace
{
using namespace presettest;

const juce::String fireName (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));
const juce::String dropName (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x92\xa7 Drive"));

/** The preset box of a processor whose current preset is "Fire 🔥 Drive", beside "Fire 💧 Drive" and "Alpha"
    in the "User" pack. */
struct EmojiBoxPage : juce::Component
{
    EmojiBoxPage()
    {
        for (const auto& name : { fireName, dropName, juce::String ("Alpha") })
            writePreset (userProductFolder().getChildFile ("User/" + name + ".fx"), makePresetTree (name, name));

        processor.getMeta().setProperty ("name", fireName, nullptr);
        addAndMakeVisible (box);
        box.setBounds (10, 10, 200, 24);
    }

    ~EmojiBoxPage() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessageLoop (50);
        userProductFolder().deleteRecursively();
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColourId)); }

    PresetProcessor processor;
    PresetsComboBox box { &processor };
};

const GalleryPageRegistration emojiBox ({ "preset-box-emoji", "The preset box showing a preset named with an emoji",
                                          220, 44, 1.0f, [] { return std::make_unique<EmojiBoxPage>(); },
                                          [] (TestWindow&, juce::Component& c)
                                          { static_cast<EmojiBoxPage&> (c).box.refresh(); } });

/** The box with its pack's sub-menu drawn beside it row by row through the look, as the menu window draws
    it (the framework's menu window does not open inside an off-screen page): the box's own menu items, the
    current preset ticked, "Alpha" under the mouse. */
struct EmojiMenuPage : EmojiBoxPage
{
    void paint (juce::Graphics& g) override
    {
        EmojiBoxPage::paint (g);
        juce::PopupMenu::MenuItemIterator top (box.getMenu());

        if (! top.next() || top.getItem().subMenu == nullptr)
            return;

        auto& look = getLookAndFeel();
        const int rowHeight = box.getPopupOptions().getStandardItemHeight();
        std::vector<juce::PopupMenu::Item> items;

        for (juce::PopupMenu::MenuItemIterator sub (*top.getItem().subMenu); sub.next();)
            items.push_back (sub.getItem());

        const juce::Rectangle<int> area (10, 40, 200, (int) items.size() * rowHeight + 8);
        g.saveState();
        g.setOrigin (area.getPosition());
        look.drawPopupMenuBackground (g, area.getWidth(), area.getHeight());
        g.restoreState();

        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto& item = items[i];
            const auto colour = item.colour;
            look.drawPopupMenuItem (g,
                                    { area.getX(), area.getY() + 4 + (int) i * rowHeight, area.getWidth(), rowHeight },
                                    false, true, item.text == "Alpha", item.isTicked, false, item.text, {}, nullptr,
                                    colour.isTransparent() ? nullptr : &colour);
        }
    }
};

const GalleryPageRegistration emojiMenu ({ "preset-menu-emoji",
                                           "The preset box's pack sub-menu: rows named with an emoji, the current "
                                           "one ticked, \"Alpha\" under the mouse",
                                           220, 130, 1.0f, [] { return std::make_unique<EmojiMenuPage>(); },
                                           [] (TestWindow&, juce::Component& c)
                                           {
                                               static_cast<EmojiMenuPage&> (c).box.refresh();
                                               c.repaint();
                                           } });
} // namespace

namespace
{
/** The same box and rows once the loaded "Fire 🔥 Drive" has been changed (its Mix set as a host sets it): the
    name between asterisks in the turned hue, no row ticked. */
struct ChangedPresetPage : EmojiMenuPage
{
    ChangedPresetPage()
    {
        processor.loadPreset (fireName, true);
        if (! processor.settle())
            return;
        for (auto* p : processor.getParameters())
            if (p->getName (20) == "Mix")
                p->setValueNotifyingHost (0.4f);
    }
};

const GalleryPageRegistration changedPreset ({ "preset-box-changed",
                                               "The preset box and its pack's rows once the loaded preset was changed: "
                                               "its name between asterisks, no row ticked",
                                               220, 130, 1.0f, [] { return std::make_unique<ChangedPresetPage>(); },
                                               [] (TestWindow&, juce::Component& c)
                                               {
                                                   auto& page = static_cast<ChangedPresetPage&> (c);
                                                   pumpMessageLoopUntil (
                                                       [&page]
                                                       {
                                                           page.box.refresh();
                                                           return page.box.getText().startsWith ("*");
                                                       });
                                                   c.repaint();
                                               } });
} // namespace
