// Gallery pages of the preset browser after what a musician does in it (searches, the clear mark, the
// Local/Online toggles, pack cards, back to "All"), against the service stand-in, with user presets on disk
// (one named with an emoji) and an installed pack folder; and the save panel with an emoji in the name.
// The presets are written for the product "Test Synth" in the user presets folder and deleted with the
// page: run the gallery through tests/run_isolated.sh to keep them out of your own folders.

#include "GalleryPage.h"

#include "ServiceStandIn.h"
#include "StandInCatalogue.h"
#include "browser/PresetBrowserLayout.h"
#include "browser/PresetSavePanel.h"
#include "core/PresetTestHelpers.h"
#include "core/shared/MySharedData.h"
#include "library/SearchModel.h"
#include "online/API_Adaptor.h"
#include "support/BrowserSteps.h"
#include "support/GuiFixture.h"
#include "support/TestSupport.h"

namespace
{
using namespace presettest;

// The name is passed as UTF-8 explicitly because a plain char string would be taken as ASCII. The
// space after the last escape also ends it: a D directly behind it would be read as another hex
// digit.
const juce::String fireName (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));

/** The browser over a preset processor against the stand-in, after the page's steps. */
struct SequencePage : juce::Component
{
    explicit SequencePage (std::vector<Step> stepsToRun) : steps (std::move (stepsToRun))
    {
        auto& catalogue = server.getCatalogue();
        catalogue.setBaseAddress (server.getBaseAddress());
        // Presets name their pack by its title, so "Keys" and "Grit" must match the fourth field
        // of the presets below.
        catalogue.addPack ({ 31, "Keys", product, "Quillmere", 0.0, false });
        catalogue.addPack ({ 32, "Grit", product, "Quillmere", 0.0, false });
        // The word "warm" occurs in one preset of each service pack (301 and 322) and in the local
        // "Warm Lead", which gives the search steps something to find on both sides.
        catalogue.addPreset ({ 301, "Warm Pad", product, "Keys", "warm, pad", 2.0, {} });
        catalogue.addPreset ({ 302, "Soft Glow", product, "Keys", "soft", 0.0, {} });
        catalogue.addPreset ({ 321, "Crunch Bus", product, "Grit", "bus, crunch, loud, wide", 0.0, {} });
        catalogue.addPreset ({ 322, "Warm Grit", product, "Grit", "warm", 0.0, {} });
        catalogue.addPreset ({ 340, fireName, product, "Keys", "hot", 0.0, {} });
        API_Adaptor::setBaseAddress (server.getBaseAddress());

        // These files go into the "User" folder and are also handed to the processor. The emoji
        // name exists here and in the catalogue, so it is tried as a file name and as service
        // data.
        for (const auto& name :
             { juce::String ("Bass Grit"), juce::String ("Fuzz Box"), juce::String ("Warm Lead"), fireName })
            processor.addPresetFile (writePreset (userProductFolder().getChildFile ("User/" + name + ".fx"),
                                                  makePresetTree (name, name.toLowerCase())));

        // An installed pack: its card offers no download.
        for (const auto* name : { "Tape Warmth", "Glass Hiss" })
            writePreset (userProductFolder().getChildFile ("Warm Keys").getChildFile (juce::String (name) + ".fx"),
                         makePresetTree (name, juce::String (name).toLowerCase(), { { "pack", "Warm Keys" } }));

        // Built last, with the address of the processor member, which therefore has to outlive it.
        browser = std::make_unique<PresetBrowserLayout> (&processor);
        addAndMakeVisible (*browser);
    }

    ~SequencePage() override
    {
        // Fetched before the browser goes, because the panel that gives access to the client is
        // destroyed with it. The client itself is used further down and has to live longer than
        // the browser.
        auto& client = browser->searchPanel.getClient();
        browser.reset();
        // Keeps messages flowing while waiting, so that work which needs the message thread can
        // complete. Both conditions count: a stopped thread may leave requests queued, and an
        // empty queue may still have one in progress.
        pumpMessageLoopUntil ([&] { return ! client.isThreadRunning() && client.getNumQueuedRequests() == 0; });
        client.clearAll();
        API_Adaptor::setBaseAddress ({});
        // Removes the whole product folder, the "Warm Keys" pack included, so the next page starts
        // without these presets.
        userProductFolder().deleteRecursively();
    }

    void resized() override { browser->setBounds (getLocalBounds()); }

    SearchLayout& panel() { return browser->searchPanel; }

    /** Waits until nothing is searched, sent, parsed or posted for a while. */
    void settle()
    {
        auto& client = panel().getClient();

        // Four idle checks in a row, 25 ms apart, count as settled, about 100 ms of quiet. After
        // 1200 rounds, roughly 30 seconds, the loop gives up and returns without reporting it.
        for (int i = 0, quiet = 0; i < 1200 && quiet < 4; ++i)
        {
            pumpMessageLoop (25);
            const bool idle = ! panel().getModel().isWorking() && ! panel().getModel().isParsing()
                              && client.getNumQueuedRequests() == 0;
            // One busy check sets the count back to zero: idle, idle, busy, idle gives 1, not 3.
            // This bridges the short gaps between a reply arriving and its parsing starting.
            quiet = idle ? quiet + 1 : 0;
        }
    }

    // Settling after each step means the next one acts on finished results, as a search followed
    // at once by the clear mark would otherwise overlap.
    void run (TestWindow& window, const Step& step)
    {
        performStep (window, *this, panel(), step);
        settle();
    }

    // Runs once the page is in its window. The first settle lets the opening load finish before
    // any step, then the steps run in list order and the two columns are scrolled for the picture.
    void prepare (TestWindow& window)
    {
        settle();

        for (const auto& step : steps)
            run (window, step);

        // The cards' animation over, the focused card in sight, the rows from the top.
        auto& cols = panel().columns;
        // Card positions change while the timer runs, so reading getY() earlier would give a place
        // in mid-animation.
        pumpMessageLoopUntil ([&] { return ! cols.packColumn.isTimerRunning(); });
        int focusedY = 0;

        // With no expanded card focusedY stays 0, and the viewport limits the resulting -10 to its
        // top. A card at y = 120 is shown from 110, with a little space above it.
        for (auto* card : cols.packColumn.cards)
            if (card->expanded)
                focusedY = card->getY();

        cols.packViewport.setViewPosition (0, focusedY - 10);
        cols.presetViewport.setViewPosition (0, 0);
        pumpMessageLoop (200);
    }

    // Declaration order matters: members are destroyed in reverse, so the processor outlives the
    // browser that points to it, and the server goes last.
    ServiceStandIn server;
    PresetProcessor processor;
    std::unique_ptr<PresetBrowserLayout> browser;
    std::vector<Step> steps;
};

// Builds the gallery entry for one step list. The factory lambda keeps its own copy of the steps,
// so the page can be made more than once, and the cast in the preparation is valid because this
// same entry made the page.
GalleryPage sequencePage (const char* name, const char* description, std::vector<Step> steps)
{
    return { name,
             description,
             600,
             700,
             1.0f,
             [steps] { return std::make_unique<SequencePage> (steps); },
             [] (TestWindow& window, juce::Component& c) { static_cast<SequencePage&> (c).prepare (window); },
             2 };
}

using S = Step;
// Each entry constructs its own SequencePage with fresh presets and catalogue, so no sequence
// builds on another. An empty step list shows the browser as it settles after opening.
const GalleryPageRegistration pages[] = {
    GalleryPageRegistration (sequencePage ("browser_fresh", "Browser as opened: local and online packs, All", {})),
    GalleryPageRegistration (sequencePage ("browser_search_clear",
                                           "Browser after searching \"warm\" and the clear mark",
                                           { { S::search, "warm" }, { S::clear } })),
    GalleryPageRegistration (sequencePage ("browser_search_clear_all",
                                           "Browser after a search, the clear mark and the \"All\" card",
                                           { { S::search, "warm" }, { S::clear }, { S::card, "All" } })),
    GalleryPageRegistration (
        sequencePage ("browser_toggle_online", "Browser with the Online toggle off", { { S::online } })),
    GalleryPageRegistration (
        sequencePage ("browser_toggle_local", "Browser with the Local toggle off", { { S::local } })),
    GalleryPageRegistration (
        sequencePage ("browser_open_pack", "Browser with the service pack \"Grit\" opened", { { S::card, "Grit" } })),
    GalleryPageRegistration (sequencePage ("browser_installed_pack",
                                           "Browser with the installed pack \"Warm Keys\" opened: no download",
                                           { { S::card, "Warm Keys" } })),
    GalleryPageRegistration (sequencePage ("browser_pack_back_to_all", "Browser after a pack card and back to \"All\"",
                                           { { S::card, "Keys" }, { S::card, "All" } })),
    GalleryPageRegistration (sequencePage ("browser_search_again",
                                           "Browser after a search, the clear mark and a search for \"grit\"",
                                           { { S::search, "warm" }, { S::clear }, { S::search, "grit" } })),
    GalleryPageRegistration (sequencePage (
        "browser_emoji_name", "Browser searching \"fire\": a preset named with an emoji", { { S::search, "fire" } })),
};

/** The save panel, signed in, for a preset named with an emoji. */
struct EmojiSavePage : juce::Component
{
    // Puts a signed-in user into the shared data and the name and tags into the processor before
    // the panel exists, so the panel is built from the finished state.
    EmojiSavePage()
    {
        // A loopback address keeps requests from this page on the local machine.
        API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
        auto data = MySharedData::getInstance();
        // Clears first, because merging would keep properties left by an earlier user.
        data->clearUserData();
        juce::ValueTree reply ("response");
        reply.setProperty ("id", 7, nullptr);
        reply.setProperty ("email", "ann@example.com", nullptr);
        reply.setProperty ("name", "Ann Example", nullptr);
        data->mergeUserData (reply);
        processor.getMeta().setProperty ("name", fireName, nullptr);
        processor.getMeta().setProperty ("tags", "hot, bus", nullptr);
        panel = std::make_unique<PresetSavePanel> (processor);
        addAndMakeVisible (*panel);
    }

    // The panel goes first, then the shared user data, which would otherwise carry the sign-in
    // over to later pages.
    ~EmojiSavePage() override
    {
        panel.reset();
        MySharedData::getInstance()->clearUserData();
        API_Adaptor::setBaseAddress ({});
    }

    void resized() override { panel->setBounds (getLocalBounds()); }

    // Declared before the panel, which is constructed with a reference to it.
    PresetProcessor processor;
    std::unique_ptr<PresetSavePanel> panel;
};

const GalleryPageRegistration emojiSave ({ "preset-save-emoji", "Preset save panel with an emoji in the name", 300, 420,
                                           1.0f, [] { return std::make_unique<EmojiSavePage>(); },
                                           [] (TestWindow&, juce::Component&) { pumpMessageLoop (200); } });
} // namespace
