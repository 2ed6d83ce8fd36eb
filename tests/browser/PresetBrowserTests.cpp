#include <gtest/gtest.h>

#include "browser/PresetBrowserLayout.h"
#include "browser/PresetSavePanel.h"
#include "core/shared/MySharedData.h"
#include "core/ServiceTestHelpers.h"
#include "library/LibraryManager.h"
#include "support/BrowserSteps.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/TestSupport.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/SettingsWindow.h"

using namespace servicetest;

namespace
{
/** The test product's processor; records what the clip hand-over receives. */
struct ClipProcessor : public PresetProcessor
{
    void onPresetNameChanged (juce::String path) override { handedOver.add (path); }
    juce::StringArray handedOver;
};

juce::ValueTree makeTree (const char* type, const juce::NamedValueSet& properties)
{
    juce::ValueTree tree (type);

    for (const auto& p : properties)
        tree.setProperty (p.name, p.value, nullptr);

    return tree;
}

/** A browser over a test processor against the stand-in. */
class PresetBrowserTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        processor = std::make_unique<ClipProcessor>();
        browser = std::make_unique<PresetBrowserLayout> (processor.get());
        sharedClient = &browser->searchPanel.getClient();
    }

    void TearDown() override
    {
        browser.reset();
        waitForClient();
        client().clearAll();
        processor.reset();
    }

    API_Adaptor& client() { return *sharedClient; }

    void waitForClient()
    {
        EXPECT_TRUE (pumpMessageLoopUntil (
            [this] { return ! client().isThreadRunning() && client().getNumQueuedRequests() == 0; }));
    }

    std::unique_ptr<ClipProcessor> processor;
    std::unique_ptr<PresetBrowserLayout> browser;
    API_Adaptor* sharedClient = nullptr;
};

/** The component of type T at any depth below root (root included), or null. */
template <typename T>
T* findBelow (juce::Component& root)
{
    if (auto* found = dynamic_cast<T*> (&root))
        return found;

    for (auto* child : root.getChildren())
        if (auto* found = findBelow<T> (*child))
            return found;

    return nullptr;
}

/** The preset browser shown on the desktop (in its backdrop or floating), or null. */
PresetBrowserLayout* findOpenBrowser()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = findBelow<PresetBrowserLayout> (*desktop.getComponent (i)))
            return found;

    return nullptr;
}
} // namespace

//==============================================================================
// The strip's line: title, then the pack (own, else the parent's name), then the author; "Load" only for
// items with a preset name or title, or of the preset type.
TEST (PropertiesBox, TheLineNamesTitlePackAndAuthorAndLoadShowsForPresets)
{
    juce::ValueTree namedParent ("pack");
    namedParent.setProperty ("name", "Parent Pack", nullptr);
    juce::ValueTree namelessParent ("presets");

    struct Case
    {
        const char* what;
        juce::ValueTree item;
        juce::ValueTree parent;
        const char* text;
        bool load;
    };
    const Case cases[] = {
        { "all three",
          makeTree ("object", { { "preset_name", "Warm" }, { "pack", "Keys" }, { "producer", "Ann" } }),
          {},
          "Warm     Pack: Keys     By: Ann",
          true },
        { "title alone", makeTree ("object", { { "presetName", "Glow" } }), namelessParent, "Glow", true },
        { "parent names the pack", makeTree ("Preset", { { "name", "Lead" } }), namedParent,
          "Lead     Pack: Parent Pack", true },
        { "own pack before the parent's", makeTree ("preset", { { "name", "Lead" }, { "pack", "Own" } }), namedParent,
          "Lead     Pack: Own", true },
        { "clip by its artist",
          makeTree ("object", { { "title", "Kick" }, { "artist", "Bob" }, { "user", "u" } }),
          {},
          "Kick     By: Bob",
          true },
        { "preset name before the others",
          makeTree ("object", { { "name", "n" }, { "title", "t" }, { "presetName", "p" }, { "preset_name", "pn" } }),
          {},
          "pn",
          true },
        { "producer before artist and user",
          makeTree ("object", { { "name", "n" }, { "user", "u" }, { "artist", "a" }, { "producer", "pr" } }),
          {},
          "n     By: pr",
          false },
        { "a pack card",
          makeTree ("pack", { { "pack_name", "Keys Pack" }, { "user", "Cy" } }),
          {},
          "Keys Pack     By: Cy",
          false },
        { "nameless preset", makeTree ("preset", { { "id", 5 } }), {}, "", true },
        { "nameless object", makeTree ("object", { { "id", 5 } }), {}, "", false },
        { "empty pack text", makeTree ("object", { { "name", "x" }, { "pack", "" } }), namedParent, "x", false },
    };

    PropertiesBox strip (nullptr);
    strip.setSize (500, 40);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto item = c.item;
        auto parent = c.parent.createCopy();

        if (parent.isValid())
            parent.appendChild (item, nullptr);

        EXPECT_EQ (PropertiesBox::describe (item), juce::String (c.text));
        strip.setItem (item);
        EXPECT_EQ (strip.loadButton.isVisible(), c.load);
        EXPECT_EQ (strip.loadButton.getBounds(), juce::Rectangle<int> (390, 5, 100, 30));
    }

    strip.setItem ({});
    EXPECT_FALSE (strip.loadButton.isVisible());
}

//==============================================================================
// The browser: with no focus the search panel takes the whole height less 20; a focused result shows
// the strip along the bottom; a clearing refresh hides it again. The search row stays centred, and a
// narrow panel still gives the box 140 pixels.
TEST_F (PresetBrowserTest, TheStripComesWithAFocusAndGoesWithAClearingRefresh)
{
    EXPECT_EQ (browser->getWidth(), 550);
    EXPECT_EQ (browser->getHeight(), 600);

    struct Size
    {
        int w, h;
    };
    for (const auto size : { Size { 550, 600 }, Size { 800, 420 } })
    {
        SCOPED_TRACE (juce::String (size.w) + " x " + juce::String (size.h));
        const int w = size.w, h = size.h;
        browser->setSize (w, h);
        browser->setFocusedItem ({});
        EXPECT_FALSE (browser->details.isVisible());
        EXPECT_EQ (browser->searchPanel.getBounds(), juce::Rectangle<int> (10, 10, w - 20, h - 20));
        EXPECT_EQ (browser->details.getBounds(), juce::Rectangle<int> (10, h, w - 20, 0));

        browser->setFocusedItem (makeTree ("preset", { { "name", "Warm" } }));
        EXPECT_TRUE (browser->details.isVisible());
        EXPECT_TRUE (browser->details.loadButton.isVisible());
        EXPECT_EQ (browser->searchPanel.getBounds(), juce::Rectangle<int> (10, 10, w - 20, h - 60));
        EXPECT_EQ (browser->details.getBounds(), juce::Rectangle<int> (10, h - 50, w - 20, 40));
        EXPECT_EQ (browser->details.loadButton.getBounds(), juce::Rectangle<int> (w - 20 - 110, 5, 100, 30));

        // The search row: two 25-pixel toggles and the box, centred as one row of width b + 58.
        auto& panel = browser->searchPanel;
        const int pw = w - 20;
        const int b = juce::jmax (140, (int) ((float) (pw / 3) * 1.15f));
        const int x = pw / 2 - (b + 58) / 2;
        EXPECT_EQ (panel.localButton.getBounds(), juce::Rectangle<int> (x, 5, 25, 20));
        EXPECT_EQ (panel.onlineButton.getBounds(), juce::Rectangle<int> (x + 29, 5, 25, 20));
        EXPECT_EQ (panel.searchBox.getBounds(), juce::Rectangle<int> (x + 58, 0, b, 30));
        EXPECT_EQ (panel.columns.getBounds(), juce::Rectangle<int> (0, 38, pw, panel.getHeight() - 38));

        browser->searchPanel.refreshSearch (true);
        EXPECT_FALSE (browser->details.isVisible());
        EXPECT_EQ (browser->searchPanel.getBounds(), juce::Rectangle<int> (10, 10, w - 20, h - 20));
    }

    struct Row
    {
        int width;
        bool local, online;
        juce::Rectangle<int> box;
    };
    const Row rows[] = {
        { 300, true, true, { 51 + 58, 0, 140, 30 } },  // 100 * 1.15 < 140
        { 300, false, true, { 51 + 29, 0, 140, 30 } }, // a hidden toggle leaves its place out
        { 300, false, false, { 51, 0, 140, 30 } },
        { 530, true, true, { 135 + 58, 0, 202, 30 } }, // 176 * 1.15 = 202.4
    };
    for (const auto& r : rows)
    {
        const auto layout = SearchLayout::computeLayout (r.width, 500, r.local, r.online);
        EXPECT_EQ (layout.box, r.box) << r.width << " " << r.local << r.online;
        EXPECT_EQ (layout.local.isEmpty(), ! r.local);
        EXPECT_EQ (layout.online.isEmpty(), ! r.online);
    }
}

//==============================================================================
// The "Local" and "Online" toggles tell on from off by the icon itself (its ink, not only what lies behind
// it): on is bright, off is dim.
TEST_F (PresetBrowserTest, TheTogglesIconsTellOnFromOffAtAGlance)
{
    auto& panel = browser->searchPanel;

    for (auto* button : { &panel.localButton, &panel.onlineButton })
    {
        SCOPED_TRACE (button->getTooltip().toStdString());
        const auto inkOf = [&, button] (bool on)
        {
            button->setToggleState (on, juce::dontSendNotification);
            const auto shot = Snapshot::of (*browser, 2.0f);
            const auto area = (browser->getLocalArea (button, button->getLocalBounds()) * 2).reduced (2);
            shot.savePng (
                snapshotFolder().getChildFile ("browser/toggle_" + button->getName() + (on ? "_on.png" : "_off.png")));
            const auto ground = shot.image.getPixelAt (area.getX(), area.getY());
            float sum = 0.0f;
            int n = 0;

            // The icon's own pixels: those that stand out from the ground it is drawn on.
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (const auto c = shot.image.getPixelAt (x, y);
                        std::abs (c.getPerceivedBrightness() - ground.getPerceivedBrightness()) > 0.15f)
                    {
                        sum += c.getPerceivedBrightness();
                        ++n;
                    }

            EXPECT_GT (n, 20) << "the icon is drawn";
            return n > 0 ? sum / (float) n : 0.0f;
        };

        EXPECT_GT (inkOf (true) - inkOf (false), 0.3f);
    }
}

//==============================================================================
// A new panel resets the shared query for its product (clips for the audio-pack product, presets for any
// other) with both toggles on; the toggles then steer what a refresh searches, independently.
TEST_F (PresetBrowserTest, ThePanelsProductSetsTheKindAndTheTogglesSteerTheSearch)
{
    struct Case
    {
        const char* product;
        int kind;
        const char* endpoint;
    };
    for (const auto& c :
         { Case { product, 2, "presets/get_presets/" }, Case { "Tindralo", 0, "audioclip/search_audio/" } })
    {
        SCOPED_TRACE (c.product);
        TestProcessor other (c.product);
        waitForClient();
        server.clearRequests();
        SearchLayout panel (&other);
        auto& query = panel.getClient().query;
        EXPECT_EQ (&panel.getClient(), &client()) << "one client for every browser";
        EXPECT_EQ (query.productName, juce::String (c.product));
        EXPECT_EQ (static_cast<int> (query.kind), c.kind);
        EXPECT_TRUE (query.searchLocal && query.searchOnline);
        EXPECT_TRUE (panel.localButton.getToggleState() && panel.onlineButton.getToggleState());
        EXPECT_EQ (panel.localButton.getTooltip(), "Search local");
        EXPECT_EQ (panel.onlineButton.getTooltip(), "Search online");
        waitForClient();
        EXPECT_EQ (requestsTo (c.endpoint), 1) << "opening searches at once";

        struct Toggle
        {
            bool local, online;
        };
        for (const auto t : { Toggle { true, false }, Toggle { false, true }, Toggle { false, false } })
        {
            SCOPED_TRACE (juce::String (t.local ? "local" : "-") + (t.online ? " online" : " -"));
            server.clearRequests();
            const auto searchesBefore = panel.getModel().getNumLocalSearches();
            panel.localButton.setToggleState (t.local, juce::dontSendNotification);
            panel.onlineButton.setToggleState (t.online, juce::dontSendNotification);
            panel.buttonClicked (&panel.onlineButton);
            EXPECT_EQ (query.searchLocal, t.local);
            EXPECT_EQ (query.searchOnline, t.online);
            waitForClient();
            if (t.local)
            {
                EXPECT_TRUE (
                    pumpMessageLoopUntil ([&] { return panel.getModel().getNumLocalSearches() > searchesBefore; }));
            }
            pumpMessageLoop (50);
            EXPECT_EQ (requestsTo (c.endpoint), t.online ? 1 : 0);
        }
    }
}

//==============================================================================
// "Load": a preset loads by its name and hides the browser; a clip hands its cached file (the download
// link when owned, else the preview link) to the processor without downloading, or is downloaded while
// the browser stays; items without what they need do nothing.
TEST_F (PresetBrowserTest, LoadTakesPresetsByNameAndClipsFromTheCacheOrTheService)
{
    const auto base = server.getBaseAddress();
    const auto cached = [] (const juce::String& link)
    {
        const auto file = resolveDownloadCachePath (juce::URL (link));
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("RIFF"));
        return file;
    };
    const auto ownedLink = base + "media/clips/owned_kick.wav", previewLink = base + "media/clips/kick_p.mp3",
               missingLink = base + "media/clips/snare.wav";
    const auto ownedFile = cached (ownedLink), previewFile = cached (previewLink);
    server.addFile ("media/clips/snare.wav", juce::MemoryBlock ("RIFFsnare", 9));
    writePreset (userProductFolder().getChildFile ("Lead.fx"), makePresetTree ("Lead", "lead marker"));
    writePreset (userProductFolder().getChildFile ("Bass.fx"), makePresetTree ("Bass", "bass marker"));

    struct Case
    {
        const char* what;
        int kind;
        juce::ValueTree item;
        const char* loadedPreset; // "": none (then the marker is unchanged)
        const char* marker;
        juce::File handedOver;  // none: nothing handed over
        const char* downloaded; // path on the stand-in, or nullptr
        bool hidden;
    };
    const Case cases[] = {
        { "preset by preset_name",
          2,
          makeTree ("object", { { "preset_name", "Lead" }, { "name", "other" } }),
          "Lead",
          "lead marker",
          {},
          nullptr,
          true },
        { "preset by name", 2, makeTree ("Preset", { { "name", "Bass" } }), "Bass", "bass marker", {}, nullptr, true },
        { "preset without a name",
          2,
          makeTree ("preset", { { "name", "" }, { "id", 3 } }),
          "",
          "bass marker",
          {},
          nullptr,
          false },
        { "owned clip in the cache", 0,
          makeTree ("object", { { "title", "Kick" },
                                { "owned", true },
                                { "download_link", ownedLink },
                                { "preview_link", missingLink } }),
          "", "bass marker", ownedFile, nullptr, true },
        { "unowned clip: its preview", 0,
          makeTree ("object", { { "title", "Kick" },
                                { "owned", "false" },
                                { "download_link", ownedLink + "x" },
                                { "preview_link", previewLink } }),
          "", "bass marker", previewFile, nullptr, true },
        { "clip not cached",
          0,
          makeTree ("object", { { "title", "Snare" }, { "owned", 1 }, { "download_link", missingLink } }),
          "",
          "bass marker",
          {},
          "media/clips/snare.wav",
          false },
        { "owned clip without a download link",
          0,
          makeTree ("object", { { "title", "Snare" }, { "owned", true }, { "preview_link", previewLink } }),
          "",
          "bass marker",
          {},
          nullptr,
          false },
        { "another kind",
          1,
          makeTree ("object", { { "title", "Kick" }, { "preview_link", previewLink } }),
          "",
          "bass marker",
          {},
          nullptr,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        browser->setVisible (true);
        processor->handedOver.clear();
        processor->requestedPresetName = {};
        waitForClient();
        server.clearRequests();
        client().query.kind = static_cast<API_Adaptor::QueryKind> (c.kind);

        browser->setFocusedItem (c.item);
        browser->details.buttonClicked (&browser->details.loadButton);

        EXPECT_EQ (processor->requestedPresetName, juce::String (c.loadedPreset));
        EXPECT_EQ (loadedMarker (*processor), juce::String (c.marker));
        EXPECT_EQ (processor->handedOver, c.handedOver == juce::File()
                                              ? juce::StringArray()
                                              : juce::StringArray (c.handedOver.getFullPathName()));
        EXPECT_EQ (browser->isVisible(), ! c.hidden);

        if (c.downloaded != nullptr)
        {
            const auto target = resolveDownloadCachePath (juce::URL (missingLink));
            EXPECT_TRUE (pumpMessageLoopUntil ([&] { return target.existsAsFile(); }));
            EXPECT_EQ (requestsTo (c.downloaded), 1);
            target.deleteFile();
        }
        else
        {
            // The cached files came without a download.
            EXPECT_FALSE (processor->api.isDownloading (ownedFile));
            EXPECT_FALSE (processor->api.isDownloading (previewFile));
        }
    }

    EXPECT_EQ (requestsTo ("media/clips/owned_kick.wav") + requestsTo ("media/clips/kick_p.mp3"), 0);
}

//==============================================================================
// The search box: a click on the hint opens it for typing; the clear mark at its right end empties the
// text, which puts the hint back and clears the query's text.
TEST_F (PresetBrowserTest, TheClearMarkPutsTheHintBackAndClearsTheQuery)
{
    TestWindow window (*browser, browser->getWidth(), browser->getHeight());
    auto& box = browser->searchPanel.searchBox;
    EXPECT_EQ (box.getText(), "search");
    EXPECT_EQ (box.getName(), "search");
    EXPECT_EQ (browser->searchPanel.getName(), "search layout");

    box.setText ("bass", juce::sendNotification);
    EXPECT_EQ (client().query.search, "bass");
    EXPECT_FALSE (box.getText().isEmpty());

    const auto inBox = [&] (float x) { return browser->getLocalPoint (&box, juce::Point<float> (x, 15.0f)); };
    window.click (inBox ((float) box.getWidth() - 8.0f));
    EXPECT_EQ (box.getText(), "search");
    EXPECT_TRUE (client().query.search.isEmpty());

    // The click also opened the editor; closed, the box shows the hint again and a click on it opens an
    // empty editor.
    box.hideEditor (true);
    EXPECT_EQ (box.getText(), "search");
    window.click (inBox (30.0f));
    EXPECT_TRUE (box.isBeingEdited());
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (box.getCurrentTextEditor()->getText().isEmpty()); // typing starts without the blank
    box.hideEditor (true);
}

//==============================================================================
// While the service client's worker waits for a reply, a spinner turns 20 pixels right of the box; once
// the work is done the place is as it was.
TEST_F (PresetBrowserTest, TheSpinnerShowsBesideTheBoxWhileTheServiceWorks)
{
    TestWindow window (*browser, browser->getWidth(), browser->getHeight());
    auto& box = browser->searchPanel.searchBox;
    const auto boxArea = browser->getLocalArea (&box, box.getLocalBounds());
    const auto spinnerArea = juce::Rectangle<int> (boxArea.getRight() + 12, boxArea.getCentreY() - 8, 17, 17);
    waitForClient();
    pumpMessageLoop (100);
    const auto idle = window.snapshot();

    server.clearRequests();
    server.hold();
    box.setText ("warm", juce::sendNotification);
    ASSERT_TRUE (server.waitForRequests (1));
    ASSERT_TRUE (client().isThreadRunning());
    const auto working = window.snapshot();
    working.savePng (snapshotFolder().getChildFile ("browser/search_spinner.png"));
    EXPECT_GT (working.changedPixels (idle, spinnerArea), 10);
    EXPECT_EQ (working.changedPixels (idle, spinnerArea.translated (30, 0)), 0);

    server.release();
    waitForClient();
    pumpMessageLoop (100);
    EXPECT_EQ (window.snapshot().changedPixels (idle, spinnerArea), 0);
}

//==============================================================================
// In the editor against the stand-in: the browse icon opens "<name> Presets" with the service's pack
// card and rows and the local presets; a click selects the local preset, "Load" loads it (the knob
// moves) and the window closes, taking its panels with it.
using PresetBrowserWindowTest = ServiceTest;

TEST_F (PresetBrowserWindowTest, TheBrowseIconOpensTheBrowserAndLoadLoadsAPreset)
{
    ASSERT_TRUE (AP_Layout::hooks().createPresetBrowser);

    TestProcessor::Setup setup;
    setup.name = product;
    setup.knobs = 1;
    setup.panel = []
    {
        auto* panel = new juce::Component();
        panel->setSize (500, 300);
        return panel;
    };

    // A local preset with the knob at 0.8, saved by another instance.
    {
        TestProcessor source (setup);
        source.drive.setNormalisedValue (0.8f, false);
        source.getMeta().setProperty ("name", "Bright Drive", nullptr);
        ASSERT_TRUE (source.savePresetFile());
    }
    const auto saved = userProductFolder().getChildFile ("User/Bright Drive.fx");
    ASSERT_TRUE (saved.existsAsFile());

    // Indexed as the master's folder scan indexes files.
    auto processor = std::make_unique<TestProcessor> (setup);
    processor->drive.setNormalisedValue (0.1f, false);
    processor->addPresetFile (saved);
    ASSERT_TRUE (processor->presetsTree.getChildWithProperty ("name", "Bright Drive").isValid());

    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<TestWindow> (*editor, editor->getWidth(), editor->getHeight());
    auto& browse = editor->getLayout().browseButton;
    const auto browsePosition = editor->getLocalPoint (&browse, browse.getLocalBounds().getCentre()).toFloat();
    window->click (browsePosition);

    juce::Component::SafePointer<PresetBrowserLayout> browser (findOpenBrowser());
    ASSERT_NE (browser, nullptr);
    juce::Component::SafePointer<SettingsWindow> frame (browser->findParentComponentOfClass<SettingsWindow>());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getContent(), browser.getComponent());
    EXPECT_EQ (frame->getScale(), 1.25f);
    EXPECT_EQ (browser->getProcessor(), processor.get());
    juce::Component::SafePointer<SearchLayout> panel (&browser->searchPanel);

    // The service's "Keys" card with its rows, and the local presets' card.
    auto& cols = browser->searchPanel.columns;
    const auto cardNamed = [&] (const juce::String& name) -> SearchCols::PackColumn::PackItem*
    {
        for (auto* card : cols.packColumn.cards)
        {
            const juce::ScopedLock sl (SearchModel::getBrowserLock());
            if (card->pack["name"].toString() == name)
                return card;
        }
        return nullptr;
    };
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return cardNamed ("Keys") != nullptr && cardNamed ("User") != nullptr; }));
    auto* top = frame->getTopLevelComponent();
    DesktopPointer pointer (*top);
    const auto centreOf = [&] (juce::Component& c)
    { return top->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()); };

    pointer.click (centreOf (*cardNamed ("Keys")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return cols.presetColumn.rows.size() == 2; }));
    pumpMessageLoopUntil ([&] { return ! cols.packColumn.isTimerRunning(); });
    frame->repaint();
    const auto shot = Snapshot::of (*frame);
    EXPECT_TRUE (shot.savePng (snapshotFolder().getChildFile ("browser/preset_browser_window.png")));
    EXPECT_EQ (shot.getWidth(), (int) (550 * frame->getScale()) + 8);

    pointer.click (centreOf (*cardNamed ("User")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! cols.presetColumn.rows.isEmpty(); }));
    SearchCols::PresetColumn::PresetItem* row = nullptr;
    for (auto* r : cols.presetColumn.rows)
        if (r->item["name"].toString() == "Bright Drive")
            row = r;
    ASSERT_NE (row, nullptr);
    pointer.click (centreOf (*row));
    ASSERT_TRUE (browser->details.isVisible());
    EXPECT_TRUE (PropertiesBox::describe (browser->details.getItem()).startsWith ("Bright Drive"));
    ASSERT_TRUE (browser->details.loadButton.isVisible());

    EXPECT_NEAR (processor->drive.getValue(), 0.1f, 1.0e-3f);
    pointer.click (centreOf (browser->details.loadButton));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return std::abs (processor->drive.getValue() - 0.8f) < 1.0e-3f; }));

    // Hiding the browser closed its window; the window's panels went with it, once.
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return browser == nullptr && panel == nullptr; }));
    EXPECT_EQ (findOpenBrowser(), nullptr);
    ASSERT_TRUE (processor->settle());
    auto& client = MySharedData::getInstance()->getLibraryManager()->getServiceClient();
    const auto clientIdle = [&]
    { return pumpMessageLoopUntil ([&] { return ! client.isThreadRunning() && client.getNumQueuedRequests() == 0; }); };
    EXPECT_TRUE (clientIdle());

    // Reopened and floated onto the desktop, the window still holds the only reference to its panel: the
    // processor going deletes the window, and the panel with it, once.
    window->click (browsePosition);
    browser = findOpenBrowser();
    ASSERT_NE (browser, nullptr);
    frame = browser->findParentComponentOfClass<SettingsWindow>();
    ASSERT_NE (frame, nullptr);
    frame->getDesktopButton().triggerClick();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return frame != nullptr && frame->isOnDesktop(); }));
    EXPECT_TRUE (clientIdle());
    window.reset();
    editor.reset();
    processor.reset();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return frame == nullptr && browser == nullptr; }));
    EXPECT_EQ (findOpenBrowser(), nullptr);
}

//==============================================================================
namespace
{
/** What the browser lists once its searches rest: each pack of the results with its items, and the cards.
    Sorted: local and online items may arrive in either order. */
juce::String describeLists (SearchLayout& panel)
{
    const juce::ScopedLock sl (SearchModel::getBrowserLock());
    juce::StringArray lines;

    for (const auto& pack : panel.getModel().results.getChildWithName ("packs"))
    {
        juce::StringArray names;

        for (const auto& item : pack.getChildWithName ("presets"))
            names.add (item["name"].toString());

        names.sort (true);
        lines.add (pack["name"].toString() + ": " + names.joinIntoString (" | "));
    }

    lines.sort (true);
    juce::StringArray cards;

    for (auto* card : panel.columns.packColumn.cards)
        cards.add (card->pack["name"].toString());

    cards.sort (true);
    lines.add ("cards: " + cards.joinIntoString (" | "));
    return lines.joinIntoString ("\n");
}

/** A browser in a window against the stand-in with presets on disk (some matching "warm"), and an online
    catalogue of two pages. */
/** A browser in a window over the test product's processor, opened and closed by the test. */
template <typename Base>
class BrowserOnScreenTest : public Base
{
protected:
    void TearDown() override
    {
        close();
        processor.reset();
    }

    void open (int height = 700)
    {
        close();
        browser = std::make_unique<PresetBrowserLayout> (processor.get());
        browser->setSize (600, height);
        window = std::make_unique<TestWindow> (*browser, 600, height);
        settle();
    }

    void close()
    {
        window.reset();

        if (browser != nullptr)
        {
            auto& client = browser->searchPanel.getClient();
            browser.reset();
            pumpMessageLoopUntil ([&] { return ! client.isThreadRunning() && client.getNumQueuedRequests() == 0; });
            client.clearAll();
        }
    }

    SearchLayout& panel() { return browser->searchPanel; }

    /** Waits until nothing is searched, sent, parsed or posted for a while. */
    void settle()
    {
        auto& client = panel().getClient();
        int quiet = 0;

        for (int i = 0; i < 1200 && quiet < 4; ++i)
        {
            pumpMessageLoop (25);
            const bool idle = ! panel().getModel().isWorking() && ! panel().getModel().isParsing()
                              && client.getNumQueuedRequests() == 0;
            quiet = idle ? quiet + 1 : 0;
        }

        EXPECT_EQ (quiet, 4) << "the browser never came to rest";
    }

    juce::Point<float> centreOf (juce::Component& c)
    {
        return browser->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    SearchCols::PackColumn::PackItem* cardNamed (const juce::String& name) { return findPackCard (panel(), name); }

    void clickCard (const juce::String& name)
    {
        ASSERT_TRUE (performStep (*window, *browser, panel(), { Step::card, name.toRawUTF8() })) << name;
    }

    void run (const Step& step)
    {
        ASSERT_TRUE (performStep (*window, *browser, panel(), step)) << step.text;
        settle();
    }

    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<PresetBrowserLayout> browser;
    std::unique_ptr<TestWindow> window;
};

class BrowserSequenceTest : public BrowserOnScreenTest<ServiceTest>
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        auto& catalogue = server.getCatalogue();
        catalogue.addPack ({ 32, "Grit", product, "Quillmere", 0.0, false });
        catalogue.addPreset ({ 321, "Crunch Bus", product, "Grit", "bus", 0.0, {} });
        catalogue.addPreset ({ 322, "Warm Grit", product, "Grit", "warm", 0.0, {} });

        for (int i = 0; i < 10; ++i)
            catalogue.addPreset ({ 330 + i, "Pad " + juce::String (i), product, "Keys", "pad", 0.0, {} });

        processor = std::make_unique<ClipProcessor>();

        for (const auto* name : { "Bass Grit", "Fuzz Box", "Warm Lead" })
            processor->addPresetFile (
                writePreset (userProductFolder().getChildFile ("User").getChildFile (juce::String (name) + ".fx"),
                             makePresetTree (name, juce::String (name).toLowerCase())));
    }
};
} // namespace

namespace
{
/** A sequence of steps a musician may take before the lists are compared. */
struct SequenceCase
{
    const char* what;
    std::vector<Step> steps;
    const char* text; // what the fresh browser searched for
};

const SequenceCase sequenceCases[] = {
    { "nothing", {}, "" },
    { "search, clear", { { Step::search, "warm" }, { Step::clear } }, "" },
    { "search, clear, All", { { Step::search, "warm" }, { Step::clear }, { Step::card, "All" } }, "" },
    { "search, open a pack, clear", { { Step::search, "warm" }, { Step::card, "Grit" }, { Step::clear } }, "" },
    { "open a pack, back to All", { { Step::card, "Keys" }, { Step::card, "All" } }, "" },
    { "open a pack, toggle online", { { Step::card, "Keys" }, { Step::online }, { Step::online } }, "" },
    { "toggle local", { { Step::local }, { Step::local } }, "" },
    { "search, toggle online, clear",
      { { Step::search, "warm" }, { Step::online }, { Step::online }, { Step::clear } },
      "" },
    { "search, clear, search again", { { Step::search, "warm" }, { Step::clear }, { Step::search, "grit" } }, "grit" },
    { "open a pack, search", { { Step::card, "Grit" }, { Step::search, "warm" } }, "warm" },
};

/** One sequence per test: each opens two browsers and loads a preset, which a loaded machine makes slow. */
class BrowserSequenceCases : public BrowserSequenceTest, public ::testing::WithParamInterface<SequenceCase>
{
};

/** The case as test listings print it. */
void PrintTo (const SequenceCase& c, std::ostream* out)
{
    *out << c.what;
}

std::string sequenceCaseName (const ::testing::TestParamInfo<SequenceCase>& info)
{
    return juce::String (info.param.what).replace (", ", "_").replaceCharacter (' ', '_').toStdString();
}
} // namespace

// Whatever the musician did before, the browser then lists what a freshly opened one lists for the same
// text (local and online), and a double click on a row loads the preset under the pointer.
TEST_P (BrowserSequenceCases, AfterTheSequenceTheListsAreAFreshBrowsersAndADoubleClickLoadsTheRow)
{
    const auto& c = GetParam();
    open();

    if (juce::String (c.text).isNotEmpty())
        run ({ Step::search, c.text });

    const auto fresh = describeLists (panel());
    if (juce::String (c.text).isEmpty())
    {
        EXPECT_TRUE (fresh.contains ("Pad 9")) << "the second page is listed";
    }

    open();

    for (const auto& step : c.steps)
        run (step);

    EXPECT_EQ (describeLists (panel()), fresh);
    const auto shotName = "browser/sequence_" + juce::String (c.what).replace (", ", "_");
    window->snapshot().savePng (snapshotFolder().getChildFile (shotName + ".png"));
    Snapshot::of (*browser, 2.0f).savePng (snapshotFolder().getChildFile (shotName + "_x2.png"));

    // A double click on a local row loads that preset, whatever came before.
    processor->loadPreset ("Fuzz Box", true);
    ASSERT_EQ (loadedMarker (*processor), "fuzz box");
    const auto target = juce::String (c.text) == "warm" ? juce::String ("Warm Lead") : juce::String ("Bass Grit");
    clickCard ("All");
    settle();
    SearchCols::PresetColumn::PresetItem* row = nullptr;

    for (auto* r : panel().columns.presetColumn.rows)
        if (r->item["name"].toString() == target)
            row = r;

    ASSERT_NE (row, nullptr) << target;
    panel().columns.presetViewport.setViewPosition (0, row->getY());
    window->doubleClick (centreOf (*row));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (*processor) == target.toLowerCase(); }, 30000))
        << loadedMarker (*processor);
    EXPECT_EQ (processor->requestedPresetName, target);
    EXPECT_FALSE (browser->isVisible());
}

INSTANTIATE_TEST_SUITE_P (EverySequence, BrowserSequenceCases, ::testing::ValuesIn (sequenceCases), sequenceCaseName);

// A preset on disk and on the service (the copy its download left in its pack's folder) is listed once,
// under its own name with every character as typed (an emoji included), in the lists and the rows, when
// searched too; a preset whose file went is listed no more.
TEST_F (BrowserSequenceTest, EachPresetIsListedOnceUnderItsOwnNameWhileItsFileExists)
{
    const auto fire = juce::String (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));
    ASSERT_EQ (fire.length(), 12); // one character for the emoji
    server.getCatalogue().addPreset ({ 340, fire, product, "Keys", "hot", 0.0, {} });
    processor->addPresetFile (writePreset (userProductFolder().getChildFile ("Keys/" + fire + ".fx"),
                                           makePresetTree (fire, "fire", { { "pack", "Keys" }, { "id", 340 } })));
    const auto gone = writePreset (userProductFolder().getChildFile ("User/Gone Lead.fx"),
                                   makePresetTree ("Gone Lead", "gone"));
    processor->addPresetFile (gone);
    ASSERT_TRUE (gone.deleteFile());

    /** Every name listed under All and shown in its rows that has "Fire" or "Gone" in it. */
    const auto listed = [this]
    {
        juce::StringArray names;
        const juce::ScopedLock sl (SearchModel::getBrowserLock());
        const auto all = panel().getModel().results.getChildWithName ("packs").getChildWithProperty ("name", "All");

        for (const auto& item : all.getChildWithName ("presets"))
            if (item["name"].toString().containsIgnoreCase ("fire") || item["name"].toString().contains ("Gone"))
                names.add ("list " + item["name"].toString());

        for (auto* row : panel().columns.presetColumn.rows)
            if (row->item["name"].toString().containsIgnoreCase ("fire")
                || row->item["name"].toString().contains ("Gone"))
                names.add ("row " + row->item["name"].toString());

        return names;
    };

    for (const auto* text : { "", "fire", "gone" })
    {
        SCOPED_TRACE (text);
        open();

        if (juce::String (text).isNotEmpty())
            run ({ Step::search, text });

        if (cardNamed ("All") != nullptr) // nothing found: no card at all
            clickCard ("All");

        settle();
        const auto names = listed();
        juce::StringArray expected;

        if (juce::String (text) != "gone")
            expected.addArray (juce::StringArray { juce::String ("list ") + fire, juce::String ("row ") + fire });

        EXPECT_EQ (names, expected) << names.joinIntoString (" / ");

        for (const auto& name : names)
            EXPECT_EQ (name.substring (name.indexOf (" ") + 1).length(), fire.length());

        // The index itself forgets the preset whose file went, and so does the preset box's list.
        EXPECT_TRUE (pumpMessageLoopUntil (
            [this] { return ! processor->presetsTree.getChildWithProperty ("name", "Gone Lead").isValid(); }));
        EXPECT_FALSE (processor->getPresetNames().contains ("Gone Lead"));
        EXPECT_TRUE (processor->presetsTree.getChildWithProperty ("name", fire).isValid());

        if (juce::String (text) == "fire")
        {
            window->snapshot().savePng (snapshotFolder().getChildFile ("browser/emoji_name.png"));
            Snapshot::of (*browser, 2.0f).savePng (snapshotFolder().getChildFile ("browser/emoji_name_x2.png"));
        }
    }
}

// Presets that came down into a pack folder, which the index does not know yet, are local presets: with the
// service down the local results list them under their pack, and a double click loads one.
TEST_F (BrowserSequenceTest, PresetsDownloadedIntoAPackFolderStayListedWithTheServiceDown)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");

    for (const auto* name : { "Warm Drive", "Soft Glow" })
        writePreset (userProductFolder().getChildFile ("Warm Keys").getChildFile (juce::String (name) + ".fx"),
                     makePresetTree (name, juce::String (name).toLowerCase(), { { "pack", "Warm Keys" } }));

    struct Case
    {
        const char* text;
        const char* pack; // the pack's line of the lists
        const char* all;  // the "All" line
    };
    const Case cases[] = {
        { "", "Warm Keys: Soft Glow | Warm Drive", "All: Bass Grit | Fuzz Box | Soft Glow | Warm Drive | Warm Lead" },
        { "glow", "Warm Keys: Soft Glow", "All: Soft Glow" },
        { "keys", "Warm Keys: Soft Glow | Warm Drive", "All: Soft Glow | Warm Drive" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        open();

        if (juce::String (c.text).isNotEmpty())
            run ({ Step::search, c.text });

        const auto lists = juce::StringArray::fromLines (describeLists (panel()));
        EXPECT_TRUE (lists.contains (c.pack)) << lists.joinIntoString (" / ");
        EXPECT_TRUE (lists.contains (c.all)) << lists.joinIntoString (" / ");
        EXPECT_TRUE (cardNamed ("Warm Keys") != nullptr);
    }

    clickCard ("Warm Keys");
    settle();
    SearchCols::PresetColumn::PresetItem* row = nullptr;

    for (auto* r : panel().columns.presetColumn.rows)
        if (r->item["name"].toString() == "Soft Glow")
            row = r;

    ASSERT_NE (row, nullptr);
    window->doubleClick (centreOf (*row));
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (*processor) == "soft glow"; }))
        << loadedMarker (*processor);
}

//==============================================================================
namespace
{
/** The lines of describeLists for the packs named, in that order ("cards" for the cards' line). */
juce::String linesFor (SearchLayout& panel, const juce::StringArray& packs)
{
    const auto all = juce::StringArray::fromLines (describeLists (panel));
    juce::StringArray picked;

    for (const auto& pack : packs)
    {
        juce::String line = pack + ": -";

        for (const auto& l : all)
            if (l.startsWith (pack + ":"))
                line = l;

        picked.add (line);
    }

    return picked.joinIntoString ("\n");
}

/** The rows the item column shows, sorted, as "rows: A | B" ("rows: -" for none). */
juce::String rowsShown (SearchLayout& panel)
{
    const juce::ScopedLock sl (SearchModel::getBrowserLock());
    juce::StringArray names;

    for (auto* row : panel.columns.presetColumn.rows)
        names.add (row->item["name"].toString());

    names.sort (true);
    return "rows: " + (names.isEmpty() ? juce::String ("-") : names.joinIntoString (" | "));
}

/** A list's line as rowsShown gives the rows that show it. */
juce::String asRows (const juce::String& line)
{
    return "rows:" + line.fromFirstOccurrenceOf (":", false, false);
}

/** A musician's browser against a service stand-in that can be restarted (it then forgets what it was
    sent and hands out ids again from the start), signed in, with the test product's catalogue: "Keys" (31)
    with "Warm Pad" (301) and "Soft Glow" (302), both free. */
class PresetIdentityTest : public BrowserOnScreenTest<PresetTest>
{
protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        shared = MySharedData::getInstance();
        startService (0);
        ServiceTest::signIn ("ann@example.com", 7);
        processor = makeProcessor();
    }

    /** The product's processor as a program makes it: the master, whose index job lists the files. */
    static std::unique_ptr<TestProcessor> makeProcessor()
    {
        TestProcessor::Setup setup;
        setup.name = product;
        setup.master = true;
        setup.knobs = 0;
        return std::make_unique<TestProcessor> (setup);
    }

    void TearDown() override
    {
        BrowserOnScreenTest::TearDown();
        service.reset();
    }

    void startService (int port)
    {
        service = std::make_unique<ServiceStandIn> (port);
        ASSERT_TRUE (service->getBaseAddress().isNotEmpty());
        ServiceTest::serveTheTestProduct (*service, 0.0);
    }

    /** The stand-in stops and starts again on its port, knowing only its seeded catalogue. */
    void restartService()
    {
        const auto port = service->getPort();
        service.reset();
        startService (port);
    }

    /** Saves the processor's state as name through the save panel, as "save" does, and waits until the
        service's id for it reached the index. */
    void saveThroughThePanel (const juce::String& name)
    {
        PresetSavePanel panel (*processor);
        panel.resized();
        panel.nameEditor.setText (name);
        panel.buttonClicked (&panel.saveButton);
        EXPECT_TRUE (pumpMessageLoopUntil (
            [&] { return processor->presetsTree.getChildWithProperty ("name", name).hasProperty ("id"); }))
            << name << " got no id";
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! panel.isSharing(); }));
    }

    /** A preset file of pack (folder and "pack") recording id, indexed as the folder scan indexes files. */
    void addFile (const juce::String& pack, const juce::String& name, int id)
    {
        juce::NamedValueSet extra { { "pack", pack } };

        if (id >= 0)
            extra.set ("id", id);

        processor->addPresetFile (writePreset (userProductFolder().getChildFile (pack).getChildFile (name + ".fx"),
                                               makePresetTree (name, name.toLowerCase(), extra)));
    }

    /** Another account, "bob", shares an "Alpha" of pack "User" under id whose state carries marker. */
    void shareBobsAlpha (int id, const juce::String& marker, const juce::String& tags)
    {
        StandInCatalogue::Account bob;
        bob.id = 8;
        bob.email = "bob@example.com";
        bob.userName = "bob";
        bob.name = "Bob";
        service->getCatalogue().addAccount (bob);
        shareAlpha (id, "bob", marker, tags);
    }

    /** The account author shares an "Alpha" of pack "User" under id whose state carries marker. */
    void shareAlpha (int id, const juce::String& author, const juce::String& marker, const juce::String& tags)
    {
        const auto xml = makePresetTree ("Alpha", marker, { { "pack", "User" }, { "id", id } }).toXmlString();
        service->getCatalogue().addPreset (
            { id, "Alpha", product, "User", tags, 0.0, { xml.toRawUTF8(), xml.getNumBytesAsUTF8() }, author });
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<ServiceStandIn> service;
};
} // namespace

// Service ids are no names of files: a restarted service hands the same ids out again, and a file may
// record an id the service now gives another preset. The browser lists each preset file once, under its
// own name, whatever ids the files and the service carry, with the Online toggle on and off; a file is
// one with the service's item only when that item is this preset (id, name and pack agree).
TEST_F (PresetIdentityTest, EachFileIsListedOnceWhateverIdsTheFilesAndTheServiceCarry)
{
    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* all;   // "All", "User" and "Keys" with both toggles on
        const char* local; // the same with "Online" off
    };
    const Case cases[] = {
        { "ids reused after a restart of the service",
          [this]
          {
              saveThroughThePanel ("Alpha");
              saveThroughThePanel ("Beta");
              restartService();
              saveThroughThePanel ("Gamma");
          },
          "All: Alpha | Beta | Gamma | Soft Glow | Warm Pad\nUser: Alpha | Beta | Gamma\nKeys: Soft Glow | Warm Pad",
          "All: Alpha | Beta | Gamma\nUser: Alpha | Beta | Gamma\nKeys: -" },
        { "two files with one id",
          [this]
          {
              addFile ("User", "Alpha", 1001);
              addFile ("User", "Gamma", 1001);
          },
          "All: Alpha | Gamma | Soft Glow | Warm Pad\nUser: Alpha | Gamma\nKeys: Soft Glow | Warm Pad",
          "All: Alpha | Gamma\nUser: Alpha | Gamma\nKeys: -" },
        { "a file and another online preset with one id",
          [this]
          {
              addFile ("User", "Alpha", 301);
              addFile ("Keys", "Night", 302);
          },
          "All: Alpha | Night | Soft Glow | Warm Pad\nUser: Alpha\nKeys: Night | Soft Glow | Warm Pad",
          "All: Alpha | Night\nUser: Alpha\nKeys: Night" },
        { "the service's own preset on disk",
          [this]
          {
              addFile ("Keys", "Soft Glow", 302);
              addFile ("User", "Warm Pad", -1);
          },
          "All: Soft Glow | Warm Pad | Warm Pad\nUser: Warm Pad\nKeys: Soft Glow | Warm Pad",
          "All: Soft Glow | Warm Pad\nUser: Warm Pad\nKeys: Soft Glow" },
        { "two files of one name in two packs",
          [this]
          {
              addFile ("Keys", "Warm Pad", 301);
              addFile ("User", "Warm Pad", 301);
          },
          "All: Soft Glow | Warm Pad | Warm Pad\nUser: Warm Pad\nKeys: Soft Glow | Warm Pad",
          "All: Warm Pad | Warm Pad\nUser: Warm Pad\nKeys: Warm Pad" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.make();
        open();
        EXPECT_EQ (linesFor (panel(), { "All", "User", "Keys" }), juce::String (c.all));
        EXPECT_EQ (rowsShown (panel()), asRows (linesFor (panel(), { "All" })));
        window->snapshot().savePng (snapshotFolder().getChildFile (
            "browser/identity_" + juce::String (c.what).replaceCharacter (' ', '_').removeCharacters ("'") + ".png"));

        run ({ Step::online });
        EXPECT_EQ (linesFor (panel(), { "All", "User", "Keys" }), juce::String (c.local));
        EXPECT_EQ (rowsShown (panel()), asRows (linesFor (panel(), { "All" })));

        // Every file is still there, and the preset box's list names each once.
        auto names = processor->getPresetNames();
        const auto listed = names.size();
        names.removeDuplicates (false);
        EXPECT_EQ (names.size(), listed) << names.joinIntoString (" | ");

        close();
        userProductFolder().deleteRecursively();
        processor = makeProcessor();
        restartService();
    }
}

// The lists follow the disk: a preset file deleted is listed only as the service's item (when shared), and
// the same file copied back from a backup is listed once again, with the Online toggle on and off, shared
// or kept on this computer only.
TEST_F (PresetIdentityTest, AFileDeletedAndCopiedBackIsListedOnceAgain)
{
    struct Case
    {
        const char* what;
        bool shared;
    };
    for (const auto& c : { Case { "shared", true }, Case { "kept here", false } })
    {
        SCOPED_TRACE (c.what);

        if (c.shared)
            saveThroughThePanel ("Alpha");
        else
            addFile ("User", "Alpha", -1);

        const auto file = userProductFolder().getChildFile ("User/Alpha.fx");
        ASSERT_TRUE (file.existsAsFile());
        juce::MemoryBlock backup;
        ASSERT_TRUE (file.loadFileAsData (backup));
        const juce::String listed = "All: Alpha | Soft Glow | Warm Pad";

        struct Stage
        {
            const char* what;
            std::function<void()> change;
            juce::String all, local;
        };
        const Stage stages[] = {
            { "saved", [] {}, listed, "All: Alpha" },
            { "deleted", [&] { ASSERT_TRUE (file.deleteFile()); },
              c.shared ? listed : juce::String ("All: Soft Glow | Warm Pad"), "All: -" },
            { "copied back", [&] { ASSERT_TRUE (file.replaceWithData (backup.getData(), backup.getSize())); }, listed,
              "All: Alpha" },
        };

        for (const auto& stage : stages)
        {
            SCOPED_TRACE (stage.what);
            stage.change();

            // Rescanned: the browser opened again, then searched again with the clear mark.
            for (const bool reopen : { true, false })
            {
                SCOPED_TRACE (reopen ? "reopened" : "cleared");

                if (reopen)
                    open();
                else
                    run ({ Step::clear });

                EXPECT_EQ (linesFor (panel(), { "All" }), stage.all);
                EXPECT_EQ (rowsShown (panel()), asRows (stage.all));

                // The index and the preset box's list follow the disk too.
                const bool onDisk = file.existsAsFile();
                EXPECT_EQ (
                    makeNativePath (processor->presetsTree.getChildWithProperty ("name", "Alpha")["path"].toString()),
                    onDisk ? file.getFullPathName() : juce::String());
                EXPECT_EQ (processor->getPresetNames().contains ("Alpha"), onDisk);
                run ({ Step::online });
                EXPECT_EQ (linesFor (panel(), { "All" }), stage.local);
                EXPECT_EQ (rowsShown (panel()), asRows (stage.local));
                run ({ Step::online });
            }
        }

        close();
        userProductFolder().deleteRecursively();
        processor = makeProcessor();
        restartService();
    }
}

// A pack archive from the service installs every preset whose name merely holds dots ("Wait... what",
// "A..B"), and the browser lists them under the pack; entries that would leave the folder stay out.
TEST_F (PresetIdentityTest, APackArchiveKeepsPresetsWithDotsInTheirNames)
{
    const juce::StringArray names { "Wait... what", "A..B", "..Intro", "Plain" };
    juce::ZipFile::Builder builder;
    const auto add = [&builder] (const juce::String& path, const juce::String& name)
    {
        const auto xml = makePresetTree (name, name, { { "pack", "Dots" } }).createXml()->toString();
        builder.addEntry (
            new juce::MemoryInputStream (juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()), true), 9, path,
            juce::Time (2024, 0, 1, 0, 0));
    };

    for (const auto& name : names)
        add ("Presets/" + juce::String (product) + "/Dots/" + name + ".fx", name);

    add ("Presets/" + juce::String (product) + "/Dots/../../Escaped.fx", "Escaped");
    add ("Presets/" + juce::String (product) + "/../Outside.fx", "Outside");
    juce::MemoryOutputStream zip;
    ASSERT_TRUE (builder.writeToStream (zip, nullptr));
    service->addFile ("content/dots.zip", zip.getMemoryBlock());

    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    ASSERT_TRUE (library->downloadUrl (juce::URL (service->getBaseAddress() + "content/dots.zip")));
    const auto folder = userProductFolder().getChildFile ("Dots");
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return folder.getChildFile ("Plain.fx").existsAsFile(); }));

    for (const auto& name : names)
        EXPECT_TRUE (folder.getChildFile (name + ".fx").existsAsFile()) << name;

    EXPECT_FALSE (UserPresetsFolder().getChildFile ("Escaped.fx").exists());
    EXPECT_FALSE (UserPresetsFolder().getChildFile ("Outside.fx").exists());

    open();
    // The name as saved or as displayed ("Wait... What"), whichever the list took it from.
    EXPECT_EQ (linesFor (panel(), { "Dots" }).toLowerCase(), "dots: ..intro | a..b | plain | wait... what");
    run ({ Step::search, "..." });
    EXPECT_EQ (linesFor (panel(), { "Dots" }).toLowerCase(), "dots: wait... what");
}

// The browser's first open after the program started shows every row's tag chips on the screen: rows
// listed before the index or the service had their tags take them as they come, and a row painted while
// the workers held the results is painted again.
TEST_F (PresetIdentityTest, TheFirstOpenAfterStartShowsEveryRowsTags)
{
    for (int i = 0; i < 6; ++i)
        service->getCatalogue().addPreset (
            { 360 + i, "Grit " + juce::String (i), product, "Keys", "grit, " + juce::String (i), 0.0, {} });

    // The musician's presets, and the index a previous run left in the library's file.
    auto library = PresetCatalogue::getLibraryPresetTree (*shared, product);

    for (int i = 0; i < 6; ++i)
    {
        const auto name = "Mine " + juce::String (i);
        const auto file = writePreset (userProductFolder().getChildFile ("User/" + name + ".fx"),
                                       makePresetTree (name, name, { { "tags", "mine, " + juce::String (i) } }));
        library.appendChild (juce::ValueTree ("Preset")
                                 .setProperty ("name", name, nullptr)
                                 .setProperty ("pack", "User", nullptr)
                                 .setProperty ("tags", "mine, " + juce::String (i), nullptr)
                                 .setProperty ("path", file.getFullPathName(), nullptr),
                             nullptr);
    }

    // Started: the processor is made and the browser opened at once.
    close();
    processor = makeProcessor();
    open();
    pumpMessageLoop (1000); // the index job's first run
    settle();

    auto& rows = panel().columns.presetColumn.rows;
    ASSERT_EQ (rows.size(), 14);
    int withoutChips = 0;

    for (auto* row : rows)
    {
        const auto screen = readScreenArea (row->getScreenBounds());
        ASSERT_TRUE (screen.isValid());
        const auto ground = screen.getPixelAt (screen.getWidth() - 2, screen.getHeight() / 2);
        int ink = 0;

        // The chips lie right of x = 120, the last one ending 4 pixels from the right.
        for (int y = 2; y < screen.getHeight() - 2; ++y)
            for (int x = 120; x < screen.getWidth() - 4; ++x)
                ink += std::abs (screen.getPixelAt (x, y).getPerceivedBrightness() - ground.getPerceivedBrightness())
                               > 0.1f
                           ? 1
                           : 0;

        if (ink < 20)
        {
            ++withoutChips;
            ADD_FAILURE() << row->item["name"].toString() << " shows no tag chips";
        }
    }

    EXPECT_EQ (withoutChips, 0);
    window->snapshot().savePng (snapshotFolder().getChildFile ("browser/first_open_tags.png"));
}

// A card the musician focuses in a browser just opened is scrolled fully into view, its buttons with it, also
// when the details strip that the focus brings takes room from the columns.
TEST_F (BrowserSequenceTest, AFocusedCardIsScrolledFullyIntoView)
{
    for (const auto* name : { "Tape Warmth", "Glass Hiss" })
        writePreset (userProductFolder().getChildFile ("Warm Keys").getChildFile (juce::String (name) + ".fx"),
                     makePresetTree (name, juce::String (name).toLowerCase(), { { "pack", "Warm Keys" } }));

    // Each card in a browser of its own, as just opened; the first one opened counts the cards.
    int count = 0;

    for (int i = 1; i == 1 || i < count; ++i)
    {
        open (620);
        auto& cards = panel().columns.packColumn.cards;
        auto& viewport = panel().columns.packViewport;

        if (i == 1)
        {
            count = cards.size();
            ASSERT_GE (count, 4);
        }

        ASSERT_EQ (cards.size(), count);
        auto* card = cards[i];
        const auto name = card->pack["name"].toString();
        SCOPED_TRACE (name);

        // Clicked where the column shows it: scrolled just far enough first when it lies below, as a
        // musician scrolls until the card shows whole at the bottom.
        if (! viewport.getViewArea().contains (card->getBounds()))
            viewport.setViewPosition (0, card->getBottom() - viewport.getViewHeight());

        clickCard (name);
        settle();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! panel().columns.packColumn.isTimerRunning(); }));
        pumpMessageLoop (50);
        EXPECT_TRUE (browser->details.isVisible()) << "the strip takes its room";
        EXPECT_TRUE (viewport.getViewArea().contains (card->getBounds()))
            << card->getBounds().toString() << " outside " << viewport.getViewArea().toString();

        window->snapshot().savePng (
            snapshotFolder().getChildFile ("browser/focused_card_" + name.replaceCharacter (' ', '_') + ".png"));
    }
}

namespace
{
const char* const everyFile = "All: Bass Grit | Fuzz Box | Warm Lead\nUser: Bass Grit | Fuzz Box | Warm Lead";

/** What the musician clicks with "Online" off, and what the lists then show. */
struct OnlineOffCase
{
    const char* what;
    std::vector<Step> steps;
    bool settleBetween;
    const char* lists; // the results' lines, without the cards' line
};

using S = Step;
const OnlineOffCase onlineOffCases[] = {
    { "User, then All", { { S::card, "User" }, { S::card, "All" } }, true, everyFile },
    { "All, User, All", { { S::card, "All" }, { S::card, "User" }, { S::card, "All" } }, true, everyFile },
    { "search, All", { { S::search, "warm" }, { S::card, "All" } }, true, "All: Warm Lead\nUser: Warm Lead" },
    { "search, User, clear, All",
      { { S::search, "grit" }, { S::card, "User" }, { S::clear }, { S::card, "All" } },
      true,
      everyFile },
    { "search for the service's presets", { { S::search, "pad" } }, true, "" },
    { "local off and on, User, All",
      { { S::local }, { S::local }, { S::card, "User" }, { S::card, "All" } },
      true,
      everyFile },
    { "online on and off, User, All",
      { { S::online }, { S::online }, { S::card, "User" }, { S::card, "All" } },
      true,
      everyFile },
    { "online on and at once off", { { S::online }, { S::search, "pad" }, { S::online } }, false, "" },
};

/** One case per test: each opens a browser and settles it several times, which a loaded machine makes slow. */
class BrowserOnlineOffCases : public BrowserSequenceTest, public ::testing::WithParamInterface<OnlineOffCase>
{
};

void PrintTo (const OnlineOffCase& c, std::ostream* out)
{
    *out << c.what;
}

std::string onlineOffCaseName (const ::testing::TestParamInfo<OnlineOffCase>& info)
{
    return juce::String (info.param.what)
        .replace (", ", "_")
        .replaceCharacter (' ', '_')
        .retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")
        .toStdString();
}
} // namespace

// With "Online" off every view lists only the presets on this computer, whatever the musician clicks before:
// pack cards, "All", searches and the toggles (also when the service's pages are still coming as it goes off).
TEST_P (BrowserOnlineOffCases, WithOnlineOffEveryViewListsOnlyThePresetFilesHere)
{
    const auto& c = GetParam();
    const juce::String lists (c.lists);
    open();
    run ({ S::online });
    ASSERT_FALSE (panel().onlineButton.getToggleState());

    for (const auto& step : c.steps)
    {
        ASSERT_TRUE (performStep (*window, *browser, panel(), step)) << step.text;

        if (c.settleBetween)
            settle();
    }

    settle();
    EXPECT_FALSE (panel().onlineButton.getToggleState());
    const auto lines = juce::StringArray::fromLines (describeLists (panel()));
    EXPECT_EQ (lines.joinIntoString ("\n").upToLastOccurrenceOf ("\ncards:", false, false),
               lists.isEmpty() ? juce::String ("cards: ") : lists)
        << describeLists (panel());

    // The rows under "All" are the files, and nothing the service has shows up later.
    if (cardNamed ("All") != nullptr)
    {
        clickCard ("All");
        settle();
        EXPECT_EQ (rowsShown (panel()), asRows (lists.upToFirstOccurrenceOf ("\n", false, false)));
    }

    for (const auto* serviceOnly : { "Warm Pad", "Soft Glow", "Crunch Bus", "Warm Grit", "Pad 0" })
        EXPECT_FALSE (describeLists (panel()).contains (serviceOnly)) << serviceOnly;

    window->snapshot().savePng (snapshotFolder().getChildFile (
        "browser/online_off_" + juce::String (c.what).replace (", ", "_").replaceCharacter (' ', '_') + ".png"));
}

INSTANTIATE_TEST_SUITE_P (OnlineOff, BrowserOnlineOffCases, ::testing::ValuesIn (onlineOffCases), onlineOffCaseName);

// With "Online" off nothing in the browser asks the service, whatever the musician clicks: pack cards, the
// magnifier ("Explore") of a pack from the service that is on this computer, searches and "Local"; every view
// lists only the presets here.
TEST_F (BrowserSequenceTest, WithOnlineOffNothingInTheBrowserAsksTheService)
{
    using S = Step;
    // "Keys" came from the service: one of its presets is here, and the library knows the pack by its id.
    processor->addPresetFile (
        writePreset (userProductFolder().getChildFile ("Keys/Soft Glow.fx"),
                     makePresetTree ("Soft Glow", "soft glow", { { "pack", "Keys" }, { "id", 302 } })));
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    {
        const juce::ScopedLock sl (library->libraryLock);
        library->getPack (product, "Keys").setProperty ("id", 31, nullptr);
    }

    const juce::String everyFile = "All: Bass Grit | Fuzz Box | Soft Glow | Warm Lead\nKeys: Soft Glow\n"
                                   "User: Bass Grit | Fuzz Box | Warm Lead";
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        juce::String lists; // the results' lines, without the cards' line
        juce::String rows;  // what the item column shows at the end
    };
    const Case cases[] = {
        { "Keys, Explore", { { S::card, "Keys" }, { S::explore, "Keys" } }, everyFile, "rows: Soft Glow" },
        { "Keys, Explore twice, All",
          { { S::card, "Keys" }, { S::explore, "Keys" }, { S::explore, "Keys" }, { S::card, "All" } },
          everyFile,
          "rows: Bass Grit | Fuzz Box | Soft Glow | Warm Lead" },
        { "search, Keys, Explore, clear",
          { { S::search, "glow" }, { S::card, "Keys" }, { S::explore, "Keys" }, { S::clear } },
          everyFile,
          "rows: Bass Grit | Fuzz Box | Soft Glow | Warm Lead" },
        { "search, Keys, Explore",
          { { S::search, "soft" }, { S::card, "Keys" }, { S::explore, "Keys" } },
          "All: Soft Glow\nKeys: Soft Glow",
          "rows: Soft Glow" },
        { "local off and on, Keys, Explore, User",
          { { S::local }, { S::local }, { S::card, "Keys" }, { S::explore, "Keys" }, { S::card, "User" } },
          everyFile,
          "rows: Bass Grit | Fuzz Box | Warm Lead" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        open();
        run ({ S::online });
        ASSERT_FALSE (panel().onlineButton.getToggleState());
        server.clearRequests();

        for (const auto& step : c.steps)
        {
            ASSERT_TRUE (performStep (*window, *browser, panel(), step)) << step.text;
            settle();
        }

        juce::StringArray asked;
        for (const auto& request : server.getRequests())
        {
            juce::StringArray fields;
            for (int i = 0; i < request.fieldNames.size(); ++i)
                fields.add (request.fieldNames[i] + "=" + request.fieldValues[i]);
            asked.add (request.method + " " + request.endpoint() + " " + fields.joinIntoString ("&"));
        }
        EXPECT_TRUE (asked.isEmpty()) << asked.joinIntoString ("\n");

        EXPECT_EQ (describeLists (panel()).upToLastOccurrenceOf ("\ncards:", false, false), c.lists)
            << describeLists (panel());
        EXPECT_EQ (rowsShown (panel()), c.rows);
    }

    window->snapshot().savePng (snapshotFolder().getChildFile ("browser/online_off_explore.png"));
}

// Another account shares a preset of the musician's own preset's name in the same pack: the browser lists
// both, the details strip tells them apart by the author the service gives, and a double click on each row
// loads that row's preset: the other account's is downloaded (once), and the musician's file stays as it was.
TEST_F (PresetIdentityTest, EachRowOfOneNameLoadsItsOwnPresetAndLeavesTheFileAlone)
{
    // The musician's "Alpha", saved and shared from a state of their own.
    addFile ("User", "Seed", -1);
    processor->loadPreset ("Seed", true);
    ASSERT_TRUE (pumpMessageLoopUntil (
        [this] { return loadedMarker (*processor) == "seed" && ! processor->isLoading(); }, 30000));
    saveThroughThePanel ("Alpha");
    const auto mine = userProductFolder().getChildFile ("User/Alpha.fx");
    ASSERT_TRUE (mine.existsAsFile());
    juce::MemoryBlock saved;
    ASSERT_TRUE (mine.loadFileAsData (saved));
    const auto savedTime = mine.getLastModificationTime();
    const auto untouched = [&]
    {
        juce::MemoryBlock now;
        return mine.loadFileAsData (now) && now == saved && mine.getLastModificationTime() == savedTime;
    };

    shareBobsAlpha (2001, "bob's alpha", "other,user");

    /** The two "Alpha" rows under "All": the musician's file, then the other account's. */
    const auto alphaRows = [this]
    {
        clickCard ("All");
        settle();
        std::pair<SearchCols::PresetColumn::PresetItem*, SearchCols::PresetColumn::PresetItem*> rows;
        int count = 0;
        const juce::ScopedLock sl (SearchModel::getBrowserLock());

        for (auto* row : panel().columns.presetColumn.rows)
        {
            if (row->item["name"].toString() != "Alpha")
                continue;

            ++count;
            (row->item.hasProperty ("path") ? rows.first : rows.second) = row;
        }

        EXPECT_EQ (count, 2);
        return rows;
    };

    open();
    auto rows = alphaRows();
    ASSERT_NE (rows.first, nullptr);
    ASSERT_NE (rows.second, nullptr);

    // Selected, each row names its own author in the strip.
    juce::StringArray strips;

    for (auto* row : { rows.first, rows.second })
    {
        panel().columns.presetViewport.setViewPosition (0, row->getY());
        window->click (centreOf (*row));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return browser->details.isVisible(); }, 30000));
        strips.add (PropertiesBox::describe (browser->details.getItem()));
    }

    EXPECT_EQ (strips[0], "Alpha     Pack: User     By: ann");
    EXPECT_EQ (strips[1], "Alpha     Pack: User     By: bob");
    window->snapshot().savePng (snapshotFolder().getChildFile ("browser/two_authors_one_name.png"));

    // The other account's row: its preset, downloaded; the musician's file is not opened for it.
    panel().columns.presetViewport.setViewPosition (0, rows.second->getY());
    window->doubleClick (centreOf (*rows.second));
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return loadedMarker (*processor) == "bob's alpha"; }, 30000))
        << loadedMarker (*processor);
    const auto downloads = service->getRequests ("presets/download_preset/");
    ASSERT_FALSE (downloads.isEmpty());
    EXPECT_EQ (downloads.getLast().field ("preset_id"), "2001");
    EXPECT_TRUE (untouched());

    // Once more, from the copy already here: nothing is downloaded again.
    open();
    rows = alphaRows();
    ASSERT_NE (rows.second, nullptr);
    processor->loadPreset ("Seed", true);
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return loadedMarker (*processor) == "seed"; }, 30000));
    panel().columns.presetViewport.setViewPosition (0, rows.second->getY());
    window->doubleClick (centreOf (*rows.second));
    EXPECT_TRUE (pumpMessageLoopUntil ([this] { return loadedMarker (*processor) == "bob's alpha"; }, 30000))
        << loadedMarker (*processor);
    EXPECT_EQ (service->getRequests ("presets/download_preset/").size(), downloads.size());
    EXPECT_TRUE (untouched());

    // Then the musician's own row: the other account's namesake (its copy here known to the library) is no
    // newer copy of their file, so it loads the file as it is, asks the service for nothing and has nothing
    // of the service's written over it.
    open();
    rows = alphaRows();
    ASSERT_NE (rows.first, nullptr);
    const auto downloadsBefore = service->getRequests ("presets/download_preset/").size();
    // The file's own state as the save panel wrote it: the processor's values (the seed's marker is none of them).
    const auto fileState = processor->readPresetFile (mine).getChildWithName (processor->getStateIdentifier());
    ASSERT_TRUE (fileState.isValid());
    ASSERT_FALSE (processor->getStateTree().isEquivalentTo (fileState));
    panel().columns.presetViewport.setViewPosition (0, rows.first->getY());
    window->doubleClick (centreOf (*rows.first));
    EXPECT_TRUE (pumpMessageLoopUntil (
        [&] { return processor->getStateTree().isEquivalentTo (fileState) && ! processor->isLoading(); }, 30000))
        << processor->getStateTree().toXmlString() << "\nthe file's:\n"
        << fileState.toXmlString();
    EXPECT_EQ (processor->getPresetName(), "Alpha");
    pumpMessageLoop (2000); // (a download on its way would be asked for and written by now)
    const auto downloadsAfter = service->getRequests ("presets/download_preset/");
    EXPECT_EQ (downloadsAfter.size(), downloadsBefore)
        << downloadsAfter.getLast().field ("preset_name") << " " << downloadsAfter.getLast().field ("preset_id");
    EXPECT_TRUE (untouched());

    EXPECT_EQ (linesFor (panel(), { "User" }), "User: Alpha | Alpha | Seed");
}

// Three accounts share an "Alpha" in pack "User", and the musician, signed out, keeps a file "Alpha" there
// that was never shared (it records no id): "All", the pack and a search each list the four as four rows, a
// double click on each loads that row's own preset, and the musician's file stays as it was.
TEST_F (PresetIdentityTest, NamesakesOfThreeAccountsAndAFileAreFourRowsEachLoadingItsOwn)
{
    shared->clearUserData();
    shareAlpha (1001, "ann", "ann's alpha", "shared");
    shareBobsAlpha (1003, "bob's alpha", "shared");
    shareAlpha (1005, "quillmere-dev", "quillmere-dev's alpha", "shared");

    // The musician's file as the program saves it (with the program's version, so a load asks the service
    // for no newer copy), never shared.
    addFile ("User", "Seed", -1);
    const auto mine = writePreset (
        userProductFolder().getChildFile ("User/Alpha.fx"),
        makePresetTree ("Alpha", "alpha",
                        { { "pack", "User" }, { "product_version", InternalPlugin::descriptionVersion } }));
    processor->addPresetFile (mine);
    juce::MemoryBlock saved;
    ASSERT_TRUE (mine.loadFileAsData (saved));
    const auto savedTime = mine.getLastModificationTime();

    /** What a row loads: the musician's file ("alpha") or the account's preset of its id. */
    const auto markerOf = [] (const juce::ValueTree& item)
    {
        if (item.hasProperty ("path"))
            return juce::String ("alpha");

        switch ((int) item["id"])
        {
            case 1001: return juce::String ("ann's alpha");
            case 1003: return juce::String ("bob's alpha");
            case 1005: return juce::String ("quillmere-dev's alpha");
            default: return "id " + item["id"].toString();
        }
    };

    struct View
    {
        const char* card;
        const char* search;
        const char* list;
        std::vector<const char*> loads; // the rows double-clicked in this view, by what they load
    };
    const View views[] = {
        { "All", "", "All: Alpha | Alpha | Alpha | Alpha | Seed | Soft Glow | Warm Pad", { "alpha", "ann's alpha" } },
        { "User", "", "User: Alpha | Alpha | Alpha | Alpha | Seed", { "bob's alpha" } },
        { "All", "alpha", "All: Alpha | Alpha | Alpha | Alpha", { "quillmere-dev's alpha" } },
    };

    for (const auto& view : views)
    {
        SCOPED_TRACE (juce::String (view.card) + " " + view.search);

        for (const auto* load : view.loads)
        {
            SCOPED_TRACE (load);
            open();

            if (juce::String (view.search).isNotEmpty())
                run ({ Step::search, view.search });

            clickCard (view.card);
            settle();

            // Four rows, each loading another preset; the list behind them holds the same four.
            SearchCols::PresetColumn::PresetItem* row = nullptr;
            juce::StringArray shown;
            {
                const juce::ScopedLock sl (SearchModel::getBrowserLock());

                for (auto* r : panel().columns.presetColumn.rows)
                {
                    if (r->item["name"].toString() != "Alpha")
                        continue;

                    shown.add (markerOf (r->item));

                    if (markerOf (r->item) == load)
                        row = r;
                }
            }

            shown.sort (true);
            EXPECT_EQ (shown.joinIntoString (" | "),
                       juce::String ("alpha | ann's alpha | bob's alpha | quillmere-dev's alpha"));
            EXPECT_EQ (linesFor (panel(), { view.card }), juce::String (view.list)) << describeLists (panel());

            if (row == nullptr)
            {
                ADD_FAILURE() << "no row loads " << load;
                continue;
            }

            processor->loadPreset ("Seed", true);
            ASSERT_TRUE (pumpMessageLoopUntil (
                [this] { return loadedMarker (*processor) == "seed" && ! processor->isLoading(); }, 30000));
            panel().columns.presetViewport.setViewPosition (0, row->getY());
            window->doubleClick (centreOf (*row));
            EXPECT_TRUE (pumpMessageLoopUntil (
                [&] { return loadedMarker (*processor) == load && ! processor->isLoading(); }, 30000))
                << loadedMarker (*processor);

            juce::MemoryBlock now;
            EXPECT_TRUE (mine.loadFileAsData (now) && now == saved && mine.getLastModificationTime() == savedTime);
        }
    }
}
