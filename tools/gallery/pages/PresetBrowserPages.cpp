// Gallery pages of the preset browser: the whole window's panel (search row with the hint, pack cards,
// item rows, and the details strip with "Load" for the selected preset; the same with two presets of one
// name, the details strip naming the selected one's author) and the search panel alone with
// typed text (its clear mark) over a plain background.

#include "GalleryPage.h"
#include "GalleryResults.h"

#include "browser/PresetBrowserLayout.h"
#include "online/API_Adaptor.h"
#include "support/GuiFixture.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

namespace
{
/** Fills the results the way the parser does: packs with their item lists, under the browser lock. */
void fillResults (SearchLayout& panel)
{
    const juce::ScopedLock sl (SearchModel::getBrowserLock());
    auto packs = panel.getModel().results.getOrCreateChildWithName ("packs", nullptr);
    auto keys = makeGalleryPack ("Analog Keys", 11, 5);
    auto list = keys.getOrCreateChildWithName ("presets", nullptr);
    const char* const names[] = { "Warm Pad", "Glass Bell", "Sub Drone", "Bright Lead", "Dust Keys" };
    const char* const tags[] = { "pad, warm", "bell, glass", "", "lead, bright, mono", "keys" };

    for (int i = 0; i < 5; ++i)
    {
        juce::ValueTree item ("object");
        item.setProperty ("name", names[i], nullptr)
            .setProperty ("tags", tags[i], nullptr)
            .setProperty ("pack", "Analog Keys", nullptr)
            .setProperty ("producer", "Quillmere", nullptr);
        list.appendChild (item, nullptr);
    }

    packs.appendChild (makeGalleryPack ("All", -1, 0), nullptr);
    packs.appendChild (keys, nullptr);
    packs.appendChild (makeGalleryPack ("Tape Drums", 12, 0), nullptr);
    packs.appendChild (makeGalleryPack ("Cloud Bass", 14, 8), nullptr);
}

/** The musician's "Alpha" and another account's "Alpha" of the same pack, as the lists show them: the
    file, and the service's description with its author and tags. */
void fillNamesakes (SearchLayout& panel)
{
    const juce::ScopedLock sl (SearchModel::getBrowserLock());
    auto packs = panel.getModel().results.getOrCreateChildWithName ("packs", nullptr);
    auto user = makeGalleryPack ("User", -1, 0);
    auto list = user.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (juce::ValueTree ("Preset")
                          .setProperty ("name", "Alpha", nullptr)
                          .setProperty ("pack", "User", nullptr)
                          .setProperty ("id", 1001, nullptr)
                          .setProperty ("user", "ann", nullptr)
                          .setProperty ("path", "/home/ann/Presets/Gallery Synth/User/Alpha.fx", nullptr),
                      nullptr);
    list.appendChild (juce::ValueTree ("object")
                          .setProperty ("name", "Alpha", nullptr)
                          .setProperty ("pack", "User", nullptr)
                          .setProperty ("id", 2001, nullptr)
                          .setProperty ("user", "bob", nullptr)
                          .setProperty ("tags", "other, user", nullptr),
                      nullptr);
    list.appendChild (juce::ValueTree ("Preset")
                          .setProperty ("name", "Seed", nullptr)
                          .setProperty ("pack", "User", nullptr)
                          .setProperty ("path", "/home/ann/Presets/Gallery Synth/User/Seed.fx", nullptr),
                      nullptr);
    packs.appendChild (makeGalleryPack ("All", -1, 0), nullptr);
    packs.appendChild (user, nullptr);
}

/** The browser over a processor of its own; the service address refuses, so only the filled results show. */
struct BrowserPage : juce::Component
{
    explicit BrowserPage (bool namesakesToShow = false, int selectedRow = 0)
        : namesakes (namesakesToShow), selected (selectedRow)
    {
        API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
        browser = std::make_unique<PresetBrowserLayout> (&processor);
        addAndMakeVisible (*browser);
    }

    ~BrowserPage() override
    {
        browser.reset();
        API_Adaptor::setBaseAddress ({});
    }

    void resized() override { browser->setBounds (getLocalBounds()); }

    /** Once the first search has settled: the results, the focused pack, a selected preset in the strip. */
    void prepare()
    {
        auto& panel = browser->searchPanel;
        pumpMessageLoop (400);

        if (namesakes)
            fillNamesakes (panel);
        else
            fillResults (panel);

        auto& cols = panel.columns;
        cols.rebuildColumns();
        const auto keys = panel.getModel().results.getChildWithName ("packs").getChild (1);
        cols.packColumn.setFocusedPack (keys);
        cols.presetColumn.setItems (keys.getChildWithName ("presets"));

        for (int tick = 0; tick < 100 && cols.packColumn.isTimerRunning(); ++tick)
            cols.packColumn.timerCallback();

        for (auto* card : cols.packColumn.cards)
            card->refreshNow();

        if (cols.presetColumn.rows.size() > selected)
        {
            cols.presetColumn.rows[selected]->selected = true;
            juce::ValueTree item (namesakes ? "object" : "preset");
            item.copyPropertiesFrom (cols.presetColumn.rows[selected]->item, nullptr);
            browser->setFocusedItem (item);
        }

        cols.resized();
        repaint();
    }

    TestProcessor processor { "Gallery Synth" };
    std::unique_ptr<PresetBrowserLayout> browser;
    const bool namesakes;
    const int selected;
};

/** The search panel alone, with text typed into its box. */
struct SearchPanelPage : juce::Component
{
    SearchPanelPage()
    {
        API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
        panel = std::make_unique<SearchLayout> (&processor);
        addAndMakeVisible (*panel);
    }

    ~SearchPanelPage() override
    {
        panel.reset();
        API_Adaptor::setBaseAddress ({});
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (10000)); }
    void resized() override { panel->setBounds (getLocalBounds().reduced (10)); }

    void prepare()
    {
        panel->searchBox.setText ("warm pad", juce::sendNotification);
        pumpMessageLoop (300);
        fillResults (*panel);
        panel->columns.rebuildColumns();
        panel->resized();
        repaint();
    }

    TestProcessor processor { "Gallery Synth" };
    std::unique_ptr<SearchLayout> panel;
};

const GalleryPageRegistration
    browserPage ({ "preset_browser", "Preset browser: search row, pack cards, item rows, details strip with Load", 550,
                   600, 1.0f, [] { return std::make_unique<BrowserPage>(); },
                   [] (TestWindow&, juce::Component& c) { static_cast<BrowserPage&> (c).prepare(); } });

const GalleryPageRegistration
    searchPanelPage ({ "search_panel", "Search panel: toggles and a box with typed text and its clear mark", 550, 320,
                       1.0f, [] { return std::make_unique<SearchPanelPage>(); },
                       [] (TestWindow&, juce::Component& c) { static_cast<SearchPanelPage&> (c).prepare(); } });

const GalleryPageRegistration namesakesPage (
    { "preset_browser_namesakes",
      "Preset browser: the musician's \"Alpha\" and another account's, the other's selected with its author", 550, 600,
      1.0f, [] { return std::make_unique<BrowserPage> (true, 1); },
      [] (TestWindow&, juce::Component& c) { static_cast<BrowserPage&> (c).prepare(); } });
} // namespace
