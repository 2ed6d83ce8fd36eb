#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "browser/PropertiesBox.h"
#include "browser/SearchCols.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MySharedData.h"
#include "core/ServiceTestHelpers.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "library/SearchModel.h"
#include "support/GuiFixture.h"
#include "support/ScreenCapture.h"
#include "support/TestSupport.h"
#include "ui/DisplayWindow.h"
#include "ui/GlyphFallback.h"
#include "ui/StyleSheet.h"

using namespace servicetest;

namespace
{
juce::MemoryBlock pngBytes (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::ValueTree makePack (const juce::String& name, int id = -1, int presetCount = 0)
{
    juce::ValueTree pack ("pack");
    pack.setProperty ("name", name, nullptr);

    if (id != -1)
        pack.setProperty ("id", id, nullptr);

    if (presetCount > 0)
        pack.setProperty ("preset_count", presetCount, nullptr);

    return pack;
}

juce::ValueTree makeItem (const juce::String& name, const juce::NamedValueSet& extra = {})
{
    juce::ValueTree item ("preset");
    item.setProperty ("name", name, nullptr);

    for (const auto& v : extra)
        item.setProperty (v.name, v.value, nullptr);

    return item;
}

/** A drop target that records what is dropped on it. */
struct DropRecorder : public juce::Component, public juce::DragAndDropTarget
{
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails& details) override { dropped.add (details.description.toString()); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    juce::StringArray dropped;
};

/** The columns in a window over a test processor, the shared library's client pointed at the stand-in. */
class SearchColsTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        processor = std::make_unique<PresetProcessor>();
        cols = std::make_unique<SearchCols> (processor.get());
        cols->setResults (results);
        results.addListener (cols.get());
        ASSERT_NE (cols->client, nullptr);
        client().clearAll();
        client().query = {};
        client().query.productName = product;
        client().query.kind = API_Adaptor::QueryKind::presetsAndPresetPacks;
    }

    void TearDown() override
    {
        auto* sharedClient = cols != nullptr ? cols->client : nullptr;
        window.reset();
        holder.reset();
        if (cols != nullptr)
            results.removeListener (cols.get());
        cols.reset();
        processor.reset();
        if (sharedClient != nullptr)
            sharedClient->clearAll();
    }

    API_Adaptor& client() { return *cols->client; }

    void show (int width = 600, int height = 400, juce::Component* content = nullptr)
    {
        window = std::make_unique<TestWindow> (content != nullptr ? *content : *cols, width, height);

        if (content == nullptr)
            cols->setBounds (0, 0, width, height);

        pumpMessageLoop (20);
    }

    /** Adds packs to the results ("results" > "packs"), then lets the posted steps run. */
    juce::ValueTree addPacks (std::initializer_list<juce::ValueTree> packs)
    {
        auto packsTree = results.getOrCreateChildWithName ("packs", nullptr);

        for (const auto& p : packs)
            packsTree.appendChild (p, nullptr);

        cols->rebuildColumns();
        pumpMessageLoop (30);
        settle();
        return packsTree;
    }

    /** The window position of the centre of a component inside the columns. */
    juce::Point<float> centreOf (juce::Component& c) const
    {
        return cols->getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    /** Lets the client send what the columns asked for by themselves, then forgets those requests. */
    void settle()
    {
        EXPECT_TRUE (pumpMessageLoopUntil (
            [this] { return ! client().isThreadRunning() && client().getNumQueuedRequests() == 0; }));
        server.clearRequests();
    }

    /** Waits until the client's worker has sent everything queued. */
    void waitForClient()
    {
        ASSERT_TRUE (pumpMessageLoopUntil (
            [this] { return ! client().isThreadRunning() && client().getNumQueuedRequests() == 0; }));
    }

    juce::ValueTree results { "results" };
    std::unique_ptr<PresetProcessor> processor;
    std::unique_ptr<SearchCols> cols;
    std::unique_ptr<TestWindow> window;
    /** Holds the columns beside other components when a test needs them side by side. */
    std::unique_ptr<juce::Component> holder;
};
} // namespace

//==============================================================================
TEST_F (SearchColsTest, ACardClickSearchesThatPackByIdOrByName)
{
    show();
    addPacks ({ makePack ("Bass", 12), makePack ("Keys"), makePack ("Pads", 7) });
    ASSERT_EQ (cols->packColumn.cards.size(), 3);

    struct Case
    {
        int card;
        int packId;
        const char* packName;
    };
    const Case table[] = { { 0, 12, "" }, { 1, -1, "Keys" }, { 2, 7, "" } };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.card);
        client().query.packName = "stale";
        client().query.page = 4;
        client().query.numPages = 9;
        auto* card = cols->packColumn.cards[c.card];
        window->click (centreOf (*card));

        EXPECT_EQ (cols->packColumn.focusedPack, card->pack);
        EXPECT_EQ (client().query.packId, c.packId);
        EXPECT_EQ (client().query.packName, juce::String (c.packName));
        EXPECT_EQ (client().query.page, 1);
        EXPECT_EQ (client().query.numPages, 1);
        waitForClient();
    }

    // Each click asked the service for that pack's presets.
    const auto searches = server.getRequests ("presets/get_presets/");
    ASSERT_EQ (searches.size(), 3);
    EXPECT_EQ (searches[0].field ("pack_id"), "12");
    EXPECT_EQ (searches[2].field ("pack_id"), "7");
}

TEST_F (SearchColsTest, ACardWithoutItemsEmptiesTheItemColumnAndForgetsTheSelection)
{
    show();
    auto bass = makePack ("Bass", 12);
    auto list = bass.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (makeItem ("Sub"), nullptr);
    list.appendChild (makeItem ("Growl"), nullptr);
    addPacks ({ bass, makePack ("Empty", 13) });
    ASSERT_EQ (cols->presetColumn.rows.size(), 2);

    window->click (centreOf (*cols->presetColumn.rows[1]));
    EXPECT_EQ (cols->presetColumn.selected, list.getChild (1));
    EXPECT_TRUE (cols->presetColumn.rows[1]->selected);
    EXPECT_FALSE (cols->presetColumn.rows[0]->selected);

    window->click (centreOf (*cols->packColumn.cards[1]));
    EXPECT_TRUE (cols->presetColumn.rows.isEmpty());
    EXPECT_FALSE (cols->presetColumn.selected.isValid());
    waitForClient();
}

TEST_F (SearchColsTest, ScrollingThePackColumnShowsMoreCardsThenAsksForTheNextPage)
{
    show (600, 300);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);

    for (int i = 0; i < 25; ++i)
        packs.appendChild (makePack ("Pack " + juce::String (i), 100 + i), nullptr);

    cols->rebuildColumns();
    pumpMessageLoop (30);
    settle();
    ASSERT_EQ (cols->packColumn.cards.size(), 10);

    auto& bar = cols->packViewport.getVerticalScrollBar();
    const auto scrollToEnd = [&]
    {
        cols->resized();
        pumpMessageLoop (20);
        bar.setCurrentRangeStart (bar.getMaximumRangeLimit(), juce::sendNotificationSync);
    };

    scrollToEnd();
    EXPECT_EQ (cols->packColumn.shownPackLimit, 20);
    EXPECT_EQ (cols->packColumn.cards.size(), 20);

    scrollToEnd();
    EXPECT_EQ (cols->packColumn.shownPackLimit, 30);
    EXPECT_EQ (cols->packColumn.cards.size(), 25);

    // All packs shown: the end of the column asks for the next page while one remains, and not again while
    // the client is still sending it.
    settle();
    client().query.page = 1;
    client().query.numPages = 3;
    server.hold();
    scrollToEnd();
    EXPECT_EQ (client().query.page, 2);
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return client().isThreadRunning(); }));
    bar.setCurrentRangeStart (0.0, juce::sendNotificationSync);
    bar.setCurrentRangeStart (bar.getMaximumRangeLimit(), juce::sendNotificationSync);
    EXPECT_EQ (client().query.page, 2);
    server.release();
    waitForClient();
    const auto pages = server.getRequests ("presets/get_presets/");
    ASSERT_EQ (pages.size(), 1);
    EXPECT_EQ (pages[0].field ("page"), "2");
}

TEST_F (SearchColsTest, AShortColumnNeverPages)
{
    show (600, 300);
    addPacks ({ makePack ("Bass", 12) });
    client().query.page = 1;
    client().query.numPages = 3;

    auto& bar = cols->presetViewport.getVerticalScrollBar();
    cols->scrollBarMoved (&bar, 0.0);
    cols->scrollBarMoved (&cols->packViewport.getVerticalScrollBar(), 0.0);
    EXPECT_EQ (client().query.page, 1);
}

TEST_F (SearchColsTest, TheRightEdgeOfARowBuysACachedItemAndDownloadsAMissingOne)
{
    signIn ("buyer@example.com", 77);
    server.addFile ("media/Pack_A/Kick_01.wav", juce::MemoryBlock ("RIFF0000", 8), "audio/wav");
    server.setReply ("presets/purchase/", R"({"success": true})");
    server.setReply ("clip/purchase/", R"({"success": true})");
    show();

    auto pack = makePack ("Pack A", 5);
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    const auto link = server.getBaseAddress() + "media/Pack_A/Kick_01.wav";
    list.appendChild (makeItem ("Kick", { { "id", 901 }, { "preview_link", link } }), nullptr);
    auto clip = makeItem ("Snare", { { "id", 902 }, { "title", "Snare" }, { "preview_link", link } });
    list.appendChild (clip, nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 2);

    const auto cache = resolveDownloadCachePath (juce::URL (link));
    ASSERT_TRUE (cache.isAChildOf (UserDownloadsFolder()));
    cache.deleteFile();

    auto& row = *cols->presetColumn.rows[0];
    const auto rightEdge = cols->getLocalPoint (&row, juce::Point<int> (row.getWidth() - 5, 10)).toFloat();
    const auto middle = cols->getLocalPoint (&row, juce::Point<int> (row.getWidth() - 40, 10)).toFloat();

    // Elsewhere on the row: only the selection.
    window->click (middle);
    waitForClient();
    EXPECT_TRUE (server.getRequests().isEmpty());

    // Right edge, no cache file: the file is downloaded.
    window->click (rightEdge);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return cache.existsAsFile() && ! client().isDownloading(); }));
    EXPECT_TRUE (server.getRequests ("presets/purchase/").isEmpty());

    // Right edge, cache file present: bought (a preset here, a clip on the row with a title).
    server.clearRequests();
    window->click (rightEdge);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! cols->isPurchasing(); })); // bought off the message thread
    EXPECT_EQ (server.getRequests ("presets/purchase/").size(), 1);

    auto& clipRow = *cols->presetColumn.rows[1];
    window->click (cols->getLocalPoint (&clipRow, juce::Point<int> (clipRow.getWidth() - 5, 10)).toFloat());
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! server.getRequests ("clip/purchase/").isEmpty(); }));
    EXPECT_EQ (server.getRequests ("clip/purchase/")[0].field ("clip_id"), "902");
}

// A purchase against a service that answers late: the click returns at once, a second click while the
// purchase runs buys nothing more, the reply's balance arrives afterwards; a pack's buy button likewise.
TEST_F (SearchColsTest, APurchaseNeverHoldsTheWindow)
{
    signIn ("buyer@example.com", 77);
    server.addFile ("media/Pack_A/Kick_01.wav", juce::MemoryBlock ("RIFF0000", 8), "audio/wav");
    server.setReply ("presets/purchase/", R"({"balance": 40})");
    server.setReply ("presets/purchase_pack/", R"({"balance": 30})");
    show();

    auto pack = makePack ("Pack A", 5);
    pack.setProperty ("id", 55, nullptr);
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    const auto link = server.getBaseAddress() + "media/Pack_A/Kick_01.wav";
    list.appendChild (makeItem ("Kick", { { "id", 901 }, { "preview_link", link } }), nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);
    const auto cache = resolveDownloadCachePath (juce::URL (link));
    ASSERT_TRUE (cache.getParentDirectory().createDirectory());
    ASSERT_TRUE (cache.replaceWithData ("RIFF0000", 8));
    auto& row = *cols->presetColumn.rows[0];
    const auto rightEdge = cols->getLocalPoint (&row, juce::Point<int> (row.getWidth() - 5, 10)).toFloat();

    MessageStallProbe probe;
    struct Row
    {
        const char* what;
        const char* endpoint;
        std::function<void()> buy;
    };
    const Row rows[] = {
        { "preset", "presets/purchase/", [&] { window->click (rightEdge); } },
        { "pack", "presets/purchase_pack/", [&] { cols->startPurchase (55, true); } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        server.clearRequests();
        server.hold();
        std::atomic<bool> pressedTwice { false }, released { false };
        // The service answers only once both presses are in, however slowly a loaded machine gets there.
        std::thread late (
            [this, &pressedTwice, &released]
            {
                for (int waited = 0; ! pressedTwice && waited < 60000; waited += 10)
                    juce::Thread::sleep (10);
                juce::Thread::sleep (500);
                server.release();
                released = true;
            });
        probe.reset();
        r.buy();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests (r.endpoint).size() == 1; }));
        EXPECT_TRUE (cols->isPurchasing());
        r.buy();
        pressedTwice = true;
        pumpMessageLoopUntil ([&] { return released.load(); }, 70000);
        late.join();
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! cols->isPurchasing(); }));
        EXPECT_LT (probe.longestStallMs(), 750.0) << "the window stood still while the service answered";
        const auto stall = probe.mostNetworkStall();
        EXPECT_LT (stall.networkMs, 50.0) << "the window waited for the service: " << stall.describe();
        EXPECT_EQ (server.getRequests (r.endpoint).size(), 1) << "a second click bought again";
    }
    cache.deleteFile();
}

// The browser closes, then the last holder of the shared data lets go (the last plug-in in a host), while a
// purchase still waits on a slow service: the purchase, let go with the browser, must not use the library's
// client that went with the shared data.
TEST_F (SearchColsTest, APurchaseOutlivingTheBrowserAndTheSharedDataUsesNothingFreed)
{
    // Toasts hold the shared data: none may outlast the browser here (earlier tests' ones are taken away).
    const auto previousSink = setDisplayMessageSink ([] (const juce::String&) {});
    pumpMessageLoop (200);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        delete dynamic_cast<DisplayWindow*> (desktop.getComponent (i));

    signIn ("buyer@example.com", 77);
    server.setReply ("presets/purchase_pack/", R"({"balance": 30})");
    show();
    server.hold();
    ASSERT_TRUE (cols->startPurchase (55, true));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("presets/purchase_pack/") == 1; }));

    window.reset();
    results.removeListener (cols.get());
    cols.reset();
    processor.reset();
    shared.reset();
    EXPECT_EQ (MySharedData::getInstanceIfExists(), nullptr) << "something still holds the shared data";

    // The service answers; the cancelled purchase ends on its own meanwhile.
    server.release();
    pumpMessageLoop (2500);
    EXPECT_EQ (requestsTo ("presets/purchase_pack/"), 1);
    setDisplayMessageSink (previousSink);
}

// Every store action of the browser, first against a service that fails, then against one that answers
// late: while it runs, its row or card says so (the buy button dimmed) and a second press sends nothing;
// afterwards the row or card shows the outcome, and the status line under the columns keeps a failure's
// reason in view. The window never stands still meanwhile.
TEST_F (SearchColsTest, EveryStoreActionSaysItRunsAndHowItEnded)
{
    signIn ("buyer@example.com", 77);
    const auto base = server.getBaseAddress();
    server.addFile ("media/Keys/Warm_Pad.wav", juce::MemoryBlock ("RIFF0000", 8), "audio/wav");
    server.addFile ("media/Keys/Soft_Glow.wav", juce::MemoryBlock ("RIFF0000", 8), "audio/wav");
    userProductFolder().getChildFile ("Keys").deleteRecursively();
    show (600, 400);

    auto pack = makePack ("Keys", 31, 2);
    pack.setProperty ("price", 4.0, nullptr);
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    const char* names[] = { "Warm Pad", "Soft Glow", "Lost Pad" };
    for (int i = 0; i < 3; ++i)
        list.appendChild (
            makeItem (names[i], { { "id", 301 + i },
                                  { "preview_link",
                                    base + "media/Keys/" + juce::String (names[i]).replace (" ", "_") + ".wav" } }),
            nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 3);
    ASSERT_EQ (cols->packColumn.cards.size(), 1);
    auto& card = *cols->packColumn.cards[0];

    // Warm Pad is on disk (its right edge buys it); the other two are not (their right edges download them).
    const auto cacheOf = [&] (int row) { return resolveDownloadCachePath (getItemDownloadUrl (list.getChild (row))); };
    ASSERT_TRUE (cacheOf (0).getParentDirectory().createDirectory());
    ASSERT_TRUE (cacheOf (0).replaceWithData ("RIFF0000", 8));
    cacheOf (1).deleteFile();
    cacheOf (2).deleteFile();
    const auto rightEdgeOf = [&] (int row)
    {
        auto& r = *cols->presetColumn.rows[row];
        return cols->getLocalPoint (&r, juce::Point<int> (r.getWidth() - 5, 10)).toFloat();
    };
    const auto rowMark = [&] (int row) { return cols->presetColumn.rows[row]->mark; };

    struct Action
    {
        const char* what;
        /** What the service is made to fail, and what fails it. */
        std::function<void()> failService, mendService;
        std::function<void()> pressToFail, press;
        const char* endpoint;
        const char* failure;
        std::function<bool()> running, done;
        bool secondPressSendsNothing;
    };
    const auto fail = [&] (std::initializer_list<const char*> endpoints)
    {
        return [&, endpoints = std::vector<const char*> (endpoints)]
        {
            for (const auto* e : endpoints)
                server.setReply (e, "", 500);
        };
    };
    const auto mend = [&] (std::initializer_list<const char*> endpoints, const char* reply)
    {
        return [&, endpoints = std::vector<const char*> (endpoints), reply]
        {
            for (const auto* e : endpoints)
                if (reply != nullptr)
                    server.setReply (e, reply);
                else
                    server.setHandler (e, {});
        };
    };
    const Action actions[] = {
        { "preset purchase", fail ({ "presets/purchase/" }), mend ({ "presets/purchase/" }, R"({"balance": 40})"),
          [&] { window->click (rightEdgeOf (0)); }, [&] { window->click (rightEdgeOf (0)); }, "presets/purchase/",
          "Could not buy Warm Pad: the service did not answer", [&] { return rowMark (0) == SearchCols::buyingText(); },
          [&] { return rowMark (0) == "Owned"; }, true },
        { "pack purchase", fail ({ "presets/purchase_pack/" }),
          mend ({ "presets/purchase_pack/" }, R"({"balance": 36})"), [&] { window->click (centreOf (card.buyButton)); },
          [&] { window->click (centreOf (card.buyButton)); }, "presets/purchase_pack/",
          "Could not buy Keys: the service did not answer",
          [&] { return card.getMark() == SearchCols::buyingText() && card.buyButton.getAlpha() < 1.0f; },
          [&] { return card.getMark() == "Owned" && ! card.buyButton.isVisible(); }, true },
        { "item download", [] {}, [] {}, [&] { window->click (rightEdgeOf (2)); },
          [&] { window->click (rightEdgeOf (1)); }, "media/Keys/Soft_Glow.wav",
          "Could not download Lost Pad: the service did not send it",
          [&] { return rowMark (1) == SearchCols::downloadingText(); },
          [&] { return rowMark (1) == "Downloaded" && cacheOf (1).existsAsFile(); }, true },
        // A second press of the pack's download button stops the download (it sends nothing either).
        { "pack download", fail ({ "presets/get_pack/", "presets/get_preset/" }),
          mend ({ "presets/get_pack/", "presets/get_preset/" }, nullptr),
          [&] { window->click (centreOf (card.downloadButton)); },
          [&] { window->click (centreOf (card.downloadButton)); }, "presets/get_pack/",
          "Could not download Keys: the service did not answer",
          [&] { return card.downloading && card.downloadButton.getToggleState(); },
          [&] { return ! card.downloading && card.getMark() == "Installed"; }, false },
    };

    MessageStallProbe probe;
    for (const auto& a : actions)
    {
        SCOPED_TRACE (a.what);

        // Failed: the status line says why, in the warning colour, and keeps saying it.
        a.failService();
        a.pressToFail();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return cols->isStatusError(); })) << cols->getStatusText();
        EXPECT_EQ (cols->getStatusText(), a.failure);
        pumpMessageLoop (1500);
        EXPECT_EQ (cols->getStatusText(), a.failure) << "the reason stays in view";
        EXPECT_FALSE (cols->getStatusBounds().isEmpty());
        EXPECT_TRUE (cols->getStatusBounds().getBottom() <= cols->getHeight());

        // Late: the row or card says it runs; a second press sends nothing; then the outcome shows.
        a.mendService();
        server.clearRequests();
        server.hold();
        probe.reset();
        a.press();
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! server.getRequests (a.endpoint).isEmpty(); }));
        EXPECT_TRUE (pumpMessageLoopUntil (a.running)) << "no running state";
        EXPECT_FALSE (cols->isStatusError());
        if (a.secondPressSendsNothing)
        {
            a.press();
            pumpMessageLoop (300);
            EXPECT_EQ (server.getRequests (a.endpoint).size(), 1) << "a second press sent again";
        }
        server.release();
        EXPECT_TRUE (pumpMessageLoopUntil (a.done)) << "no done state; status: " << cols->getStatusText();
        EXPECT_FALSE (cols->isStatusError()) << cols->getStatusText();
        EXPECT_LT (probe.longestStallMs(), 750.0) << "the window stood still while the service answered";
        const auto stall = probe.mostNetworkStall();
        EXPECT_LT (stall.networkMs, 50.0) << "the window waited for the service: " << stall.describe();
    }

    cacheOf (0).deleteFile();
    cacheOf (1).deleteFile();
}

TEST (SearchColsAnimation, CardsGrowToTheColumnWidthAtMost200AndOthersToHalf)
{
    struct Case
    {
        int width, expanded, collapsed;
    };
    const Case table[] = { { 300, 200, 150 }, { 150, 150, 75 }, { 500, 200, 200 }, { 40, 40, 20 } };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.width);
        SearchCols::PackColumn column;
        column.setSize (c.width, 100);
        auto packs = juce::ValueTree ("packs");
        packs.appendChild (makePack ("A", 1), nullptr);
        packs.appendChild (makePack ("B", 2), nullptr);
        packs.appendChild (makePack ("C", 3), nullptr);
        column.addPacks (packs);
        column.setFocusedPack (packs.getChild (1));

        for (int tick = 0; tick < 200 && column.isTimerRunning(); ++tick)
            column.timerCallback();

        EXPECT_FALSE (column.isTimerRunning());
        EXPECT_EQ (column.cards[0]->getHeight(), c.collapsed);
        EXPECT_EQ (column.cards[1]->getHeight(), c.expanded);
        EXPECT_EQ (column.cards[2]->getHeight(), c.collapsed);
        EXPECT_EQ (column.cards[2]->getY(), c.collapsed + 10 + c.expanded + 10);
        EXPECT_EQ (column.getHeight(), 2 * c.collapsed + c.expanded + 30 + 16);
    }
}

/** A column of width 200 with the named cards, their heights settled, the second one focused. */
struct CardColumn
{
    explicit CardColumn (int count)
    {
        column.setSize (200, 100);

        for (int i = 0; i < count; ++i)
            packs.appendChild (makePack ("Card " + juce::String (i), i + 1, 12), nullptr);

        column.shownPackLimit = count;
        column.addPacks (packs);
        column.setFocusedPack (packs.getChild (1));

        for (int tick = 0; tick < 200 && column.isTimerRunning(); ++tick)
            column.timerCallback();
    }

    SearchCols::PackColumn column;
    juce::ValueTree packs { "packs" };
};

TEST (SearchColsCards, ACardDrawsAgainWhatChangedAndAsBeforeOnceItChangesBack)
{
    CardColumn cards (3);
    auto& card = *cards.column.cards[1]; // focused: as high as wide, so its preset count shows
    juce::Image cover (juce::Image::ARGB, 240, 240, true);
    juce::Graphics (cover).fillAll (juce::Colours::orange);
    const auto before = Snapshot::of (card), beforeAt2 = Snapshot::of (card, 2.0f);
    const auto text = card.findColour (10006); // as the first paint shaded it

    struct Change
    {
        const char* what;
        std::function<void (bool)> apply; // true: change, false: change back
    };
    const Change changes[] = {
        { "picture", [&] (bool on) { card.image = on ? cover : juce::Image(); } },
        { "in the library", [&] (bool on) { card.inLibrary = on; } },
        { "name", [&] (bool on) { card.shownName = on ? "Renamed" : "Card 1"; } },
        { "preset count", [&] (bool on) { card.shownCount = on ? 345 : 12; } },
        { "focus", [&] (bool on) { card.expanded = ! on; } },
        { "text colour", [&] (bool on) { card.setColour (10006, on ? juce::Colours::red : text); } },
        { "height", [&] (bool on) { card.setSize (card.getWidth(), on ? 120 : 200); } },
    };

    ASSERT_EQ (before.getHeight(), 200);
    EXPECT_EQ (Snapshot::of (card).changedPixels (before, {}, 0), 0) << "a second paint from the layer is the same";

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        change.apply (true);
        EXPECT_GT (Snapshot::of (card).changedPixels (before), 50);
        change.apply (false);
        EXPECT_EQ (Snapshot::of (card).changedPixels (before, {}, 0), 0);
        EXPECT_EQ (Snapshot::of (card, 2.0f).changedPixels (beforeAt2, {}, 0), 0) << "drawn again at scale 2";
    }
}

// The focused card's preset count is drawn whole inside the card, also on a card wider than its 200 pixels
// of height (a wide browser), whose square picture reaches above the card.
TEST (SearchColsCards, TheFocusedCardsCountStaysInsideTheCard)
{
    for (const int width : { 200, 216, 300 })
    {
        SCOPED_TRACE (width);
        CardColumn cards (3);
        cards.column.setSize (width, cards.column.getHeight());
        auto& card = *cards.column.cards[1];
        card.setSize (width, 200);
        card.shownCount = 11;
        const auto eleven = Snapshot::of (card);
        card.shownCount = 88;
        const auto eightyEight = Snapshot::of (card);

        const auto countArea = juce::Rectangle<int> (0, 4, width / 2, 12);
        EXPECT_GT (eightyEight.changedPixels (eleven, countArea), 20) << "the count shows";
        EXPECT_EQ (eightyEight.changedPixels (eleven, { 0, 0, width, 4 }), 0) << "none of it cut at the top";
        EXPECT_EQ (eightyEight.changedPixels (eleven, { 0, 16, width, 184 }), 0);
    }
}

TEST (SearchColsCards, TheColumnKeepsTheLayersOfTheCardsDrawnLastOnly)
{
    const int count = SearchCols::PackColumn::keptBaseLayers + 6;
    CardColumn cards (count);
    auto& column = cards.column;
    const auto first = Snapshot::of (*column.cards[0]);

    for (auto* card : column.cards)
        Snapshot::of (*card);

    for (int i = 0; i < count; ++i)
        EXPECT_EQ (column.cards[i]->hasBaseLayer(), i >= 6) << i;

    EXPECT_EQ (Snapshot::of (*column.cards[0]).changedPixels (first, {}, 0), 0) << "a released layer is drawn again";
    EXPECT_TRUE (column.cards[0]->hasBaseLayer());
    EXPECT_FALSE (column.cards[6]->hasBaseLayer()) << "and the oldest kept one makes room";

    column.cards.removeLast (3); // layers of deleted cards are forgotten, not released twice
    for (int i = 0; i < 6; ++i)
        Snapshot::of (*column.cards[i]);

    int kept = 0;
    for (auto* card : column.cards)
        kept += card->hasBaseLayer() ? 1 : 0;

    EXPECT_EQ (kept, SearchCols::PackColumn::keptBaseLayers);
}

TEST_F (SearchColsTest, TheAddPassSkipsUnnamedAndDuplicatePacksAndCountsToTheLimit)
{
    SearchCols::PackColumn column;
    column.setSize (300, 100);
    juce::ValueTree packs ("packs");
    packs.appendChild (makePack ("Same", 1), nullptr);
    packs.appendChild (juce::ValueTree ("pack"), nullptr);
    packs.appendChild (makePack ("Same", 2), nullptr);

    for (int i = 0; i < 30; ++i)
        packs.appendChild (makePack ("P" + juce::String (i), 10 + i), nullptr);

    column.addPacks (packs);
    EXPECT_EQ (column.cards.size(), 9); // "Same" once, counted twice; the unnamed pack not counted
    EXPECT_EQ (column.focusedPack, packs.getChild (0));
    column.shownPackLimit = 20;
    column.addPacks (packs);
    EXPECT_EQ (column.cards.size(), 19);
}

//==============================================================================
TEST (SearchColsImages, CompleteImageTable)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("fervane-complete-images");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto png = pngBytes (8, 8);
    const unsigned char jpegHead[] = { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4 };
    const unsigned char jpegWhole[] = { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 0xFF, 0xD9 };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool complete;
    };
    const Case table[] = {
        { "whole.png", png, true },
        { "cut.png", juce::MemoryBlock (png.getData(), png.getSize() - 12), false },
        { "png-named.jpg", png, true },                            // the signature decides, not the name
        { "short.png", juce::MemoryBlock ("abcdefgh", 8), false }, // named PNG, under 12 bytes
        { "whole.jpeg", juce::MemoryBlock (jpegWhole, sizeof (jpegWhole)), true },
        { "cut.jpg", juce::MemoryBlock (jpegHead, sizeof (jpegHead)), false },
        { "tiny.png", juce::MemoryBlock ("abc", 3), false },
        { "empty.png", juce::MemoryBlock(), false },
        { "notes.txt", juce::MemoryBlock ("plain text", 10), true },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);

        if (c.bytes.getSize() > 0)
            writeBytes (file, c.bytes);
        else
            file.create();

        EXPECT_EQ (isCompleteImageFile (file), c.complete);
    }

    EXPECT_FALSE (isCompleteImageFile (folder.getChildFile ("missing.png")));
    folder.deleteRecursively();
}

TEST_F (SearchColsTest, ACardDeletesACutPictureInTheCacheButNothingOutsideIt)
{
    show();
    const auto cutLink = server.getBaseAddress() + "art/cut.png";
    const auto cutFile = resolveDownloadCachePath (juce::URL (cutLink));
    const auto whole = pngBytes (16, 16);
    writeBytes (cutFile, juce::MemoryBlock (whole.getData(), whole.getSize() - 12));

    // An address that maps into the user's presets: a file there that looks like a cut PNG is the
    // user's, and stays.
    const auto presetLink = server.getBaseAddress() + "presets/download_preset/?product_name=" + product
                            + "&preset_name=Mine";
    const auto presetFile = resolveDownloadCachePath (juce::URL (presetLink));
    ASSERT_TRUE (presetFile.isAChildOf (UserPresetsFolder()));
    writeBytes (presetFile, juce::MemoryBlock (whole.getData(), whole.getSize() - 12));

    server.setHandler ("art/cut.png",
                       [] (const ServiceStandIn::Request&) { return ServiceStandIn::Reply::json ("{}", 404); });

    auto cut = makePack ("Cut", 1);
    cut.setProperty ("image_link", cutLink, nullptr);
    auto mine = makePack ("Mine", 2);
    mine.setProperty ("image_link", presetLink, nullptr);
    addPacks ({ cut, mine });

    for (auto* card : cols->packColumn.cards)
        card->refreshNow();

    EXPECT_FALSE (cutFile.existsAsFile());
    EXPECT_FALSE (cols->packColumn.cards[0]->image.isValid());
    EXPECT_TRUE (presetFile.existsAsFile());
    waitForClient();
}

TEST_F (SearchColsTest, ACardLoadsItsPictureAndAsksOnceMoreWhenItsRequestWasDropped)
{
    show();
    const auto link = server.getBaseAddress() + "art/cover.png";
    server.addFile ("art/cover.png", pngBytes (40, 40), "image/png");
    const auto file = resolveDownloadCachePath (juce::URL (link));
    file.deleteFile();

    addPacks ({ makePack ("Cover", 3) });
    auto& card = *cols->packColumn.cards[0];

    // Hold the client busy with a request so the picture's download waits in the queue, then drop it.
    server.hold();
    client().getPresetsInPack (1);
    ASSERT_TRUE (server.waitForRequests (1));
    card.pack.setProperty ("image_link", link, nullptr);
    card.refreshNow();
    EXPECT_TRUE (card.imageRequested);
    client().clearAll(); // a card click empties the shared queue
    EXPECT_FALSE (client().isDownloading (file));

    card.refreshNow();
    EXPECT_TRUE (card.imageRequestedAgain);
    EXPECT_TRUE (client().isDownloading (file));
    server.release();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return card.image.isValid(); }));
    EXPECT_EQ (card.image.getWidth(), 40);
    EXPECT_EQ (server.getRequests ("art/cover.png").size(), 1);
}

// A card's refresh only starts the decode of its cached picture: the card shows its placeholder until the
// picture arrives from the decoder's thread, reduced to the card's width, and then shows it.
TEST_F (SearchColsTest, ACardsPictureIsDecodedOffTheMessageThreadAndShownWhenItArrives)
{
    show();
    const auto link = server.getBaseAddress() + "art/large.png";
    const auto file = writeBytes (resolveDownloadCachePath (juce::URL (link)), pngBytes (1200, 1200));
    auto pack = makePack ("Large", 4, 9);
    pack.setProperty ("image_link", link, nullptr);
    addPacks ({ pack });
    auto& card = *cols->packColumn.cards[0];
    card.pictureRequest.cancel();
    card.image = {};
    const auto placeholder = Snapshot::of (card);

    card.refreshNow();
    EXPECT_FALSE (card.image.isValid()) << "the refresh did not decode the picture itself";
    EXPECT_TRUE (card.pictureRequest.isPending());
    EXPECT_EQ (Snapshot::of (card).changedPixels (placeholder, {}, 0), 0);

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return card.image.isValid(); }));
    EXPECT_EQ (card.imageFile, file);
    EXPECT_EQ (card.image.getWidth(), card.getWidth());
    EXPECT_GT (Snapshot::of (card).changedPixels (placeholder), card.getWidth() * card.getHeight() / 2);
    waitForClient();
}

// Cards deleted while their pictures decode (one running, the others waiting) are never called back, and
// the next card still gets its picture.
TEST_F (SearchColsTest, DeletingCardsWhileTheirPicturesDecodeIsSafe)
{
    show();
    const auto link = server.getBaseAddress() + "art/huge.png";
    writeBytes (resolveDownloadCachePath (juce::URL (link)), pngBytes (1500, 1500));
    juce::ValueTree packs[4];

    for (int i = 0; i < 4; ++i)
    {
        packs[i] = makePack ("Huge " + juce::String (i), 10 + i, 3);
        packs[i].setProperty ("image_link", link, nullptr);
    }

    addPacks ({ packs[0], packs[1], packs[2], packs[3] });
    ASSERT_EQ (cols->packColumn.cards.size(), 4);

    for (auto* card : cols->packColumn.cards)
        card->refreshNow();

    cols->clearColumns();
    pumpMessageLoop (500);

    SearchCols::PackColumn::PackItem next (packs[0]);
    next.setSize (200, 200);
    next.refreshNow();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return next.image.isValid(); }));
    EXPECT_EQ (next.image.getWidth(), 200);
    waitForClient();
}

TEST_F (SearchColsTest, PaintingACardNeverWaitsForTheLibraryLock)
{
    show();
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    addPacks ({ makePack ("Somewhere", 3) });
    auto& card = *cols->packColumn.cards[0];
    card.refreshNow();

    std::atomic<bool> holding { false }, released { false };
    juce::WaitableEvent done;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (library->libraryLock);
            holding = true;
            done.wait (30000);
            released = true;
        });

    while (! holding)
        juce::Thread::yield();

    const auto snap = Snapshot::of (card);
    const bool paintedWhileHeld = ! released.load();
    done.signal();
    holder.join();
    EXPECT_TRUE (paintedWhileHeld);
    EXPECT_GT (snap.getWidth(), 0);
}

//==============================================================================
TEST (SearchColsRows, RowsFollowTheBoundListAndTheColumnHeightFollowsTheRows)
{
    SearchCols::PresetColumn column;
    column.setSize (300, 10);
    juce::ValueTree five ("presets");
    five.appendChild (makeItem ("A"), nullptr);
    five.appendChild (juce::ValueTree ("preset"), nullptr);
    five.appendChild (makeItem ("B"), nullptr);
    five.appendChild (juce::ValueTree ("preset").setProperty ("tags", "x", nullptr), nullptr);
    five.appendChild (juce::ValueTree ("clip").setProperty ("title", "C", nullptr), nullptr);
    column.setItems (five);
    ASSERT_EQ (column.rows.size(), 3);
    EXPECT_EQ (column.rows[2]->item, five.getChild (4));
    EXPECT_EQ (column.getHeight(), 80);
    EXPECT_EQ (column.rows[1]->getBounds(), juce::Rectangle<int> (0, 20, 300, 20));

    auto* first = column.rows[0];
    juce::ValueTree two ("presets");
    two.appendChild (makeItem ("X"), nullptr);
    two.appendChild (makeItem ("Y"), nullptr);
    column.setItems (two);
    ASSERT_EQ (column.rows.size(), 2);
    EXPECT_EQ (column.rows[0], first); // reused, rebound in order
    EXPECT_EQ (column.rows[0]->item, two.getChild (0));
    EXPECT_EQ (column.rows[1]->item, two.getChild (1));

    // A duplicate title adds nothing; a new item at index 0 is inserted first.
    auto fresh = makeItem ("New");
    two.addChild (fresh, 0, nullptr);
    column.addItem (two.getChild (1)); // "X" again
    EXPECT_EQ (column.rows.size(), 2);
    column.addItem (fresh);
    ASSERT_EQ (column.rows.size(), 3);
    EXPECT_EQ (column.rows[0]->item, fresh);

    for (int i = 0; i < 4; ++i)
    {
        two.appendChild (makeItem ("More " + juce::String (i)), nullptr);
        column.addItem (two.getChild (two.getNumChildren() - 1));
    }

    EXPECT_EQ (column.rows.size(), 7);
    EXPECT_EQ (column.getHeight(), 160);

    column.setItems (juce::ValueTree ("presets"));
    EXPECT_TRUE (column.rows.isEmpty());
    EXPECT_EQ (column.getHeight(), 20);
}

// A character the embedded font lacks (an emoji) is drawn in an installed font that has it, else shown as its
// code; never as the font's empty box, which makes two names that differ only there look the same. The row
// and the details strip show it so.
TEST (SearchColsRows, ACharacterTheFontLacksIsDrawnInAnInstalledFontOrShownAsItsCode)
{
    const auto fire = juce::String (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));
    const auto other = fire.replaceCharacter ((juce::juce_wchar) 0x1f525,
                                              (juce::juce_wchar) 0x10fffd); // no font has it
    const auto font = makeFont (12.0f);
    const bool installed = GlyphFallback::findInstalledFamily (0x1f525).isNotEmpty();

    EXPECT_FALSE (GlyphFallback::hasGlyph (font, 0x1f525)) << "the embedded font has no emoji";
    EXPECT_TRUE (GlyphFallback::hasGlyph (font, 'F'));
    EXPECT_EQ (GlyphFallback::shownText (other, font), "Fire U+10FFFD Drive");
    EXPECT_EQ (GlyphFallback::shownText (fire, font), installed ? fire : juce::String ("Fire U+1F525 Drive"));
    EXPECT_EQ (
        GlyphFallback::shownText (juce::String (juce::CharPointer_UTF8 ("Heart \xe2\x9d\xa4\xef\xb8\x8f")), font),
        installed ? juce::String (juce::CharPointer_UTF8 ("Heart \xe2\x9d\xa4")) : juce::String ("Heart U+2764"))
        << "the variation selector draws nothing";

    const auto rowOf = [] (const juce::String& name)
    {
        SearchCols::PresetColumn::PresetItem row (makeItem (name));
        row.setSize (400, 20);
        return Snapshot::of (row);
    };
    EXPECT_GT (rowOf (fire).changedPixels (rowOf (other)), 10) << "two names, two pictures";
    EXPECT_EQ (rowOf (fire).changedPixels (rowOf (fire), {}, 0), 0);

    PropertiesBox strip (nullptr);
    strip.setSize (500, 40);
    const auto stripOf = [&strip] (const juce::String& name)
    {
        strip.setItem (makeItem (name));
        return Snapshot::of (strip);
    };
    EXPECT_GT (stripOf (fire).changedPixels (stripOf (other)), 10);
}

namespace
{
const auto fireName = juce::String (juce::CharPointer_UTF8 ("Fire \xf0\x9f\x94\xa5 Drive"));

/** The font's family as the framework's own list names it, when that list has it. */
bool isListed (const juce::String& family)
{
    return juce::Font::findAllTypefaceNames().contains (family);
}

/** text drawn on white in black by draw into a 160 x 40 image. */
juce::Image drawn (const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::RGB, 160, 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    draw (g);
    return image;
}

Snapshot snapshotOf (const juce::Image& image)
{
    return { image };
}

/** A character the embedded font lacks, drawn with the typeface an installed family gives it directly. */
Snapshot drawnIn (const juce::String& family, juce::juce_wchar c, float height)
{
    auto face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, height, juce::Font::plain));
    return snapshotOf (drawn (
        [&] (juce::Graphics& g)
        {
            g.setFont (juce::Font (face).withHeight (height));
            g.drawText (juce::String::charToString (c), 0, 0, 160, 40, juce::Justification::centred, false);
        }));
}

/** A text editor of the given font showing text, as the save panel's name box shows it. */
Snapshot editorShowing (const juce::String& text, const juce::Font& font)
{
    juce::TextEditor editor;
    editor.setSize (220, 24);
    editor.setFont (font);
    editor.setText (text, false);
    return Snapshot::of (editor);
}
} // namespace

// The look of the product answers every font with the embedded typeface, so a family looked up by name
// through a font is the embedded one again: the installed family that has the glyph must be asked for
// through the system's own list. Where Symbola is installed (the Debian set-up installs it), the emoji
// is drawn from it, not as the embedded font's box and not as its code.
TEST (GlyphFallback, ACharacterTheEmbeddedFontLacksIsDrawnFromAnInstalledFontThatHasIt)
{
    auto shared = MySharedData::getInstance(); // installs the look
    ASSERT_NE (StyleSheet::getInstalled(), nullptr);
    const auto font = makeFont (24.0f);
    ASSERT_FALSE (GlyphFallback::hasGlyph (font, 0x1f525)) << "the embedded font has no emoji";

    if (! isListed ("Symbola"))
        GTEST_SKIP() << "Symbola is not installed here (scripts/install-deps.sh installs fonts-symbola)";

    EXPECT_TRUE (GlyphFallback::findInstalledFamily (0x1f525).isNotEmpty());
    EXPECT_EQ (GlyphFallback::shownText (fireName, font), fireName);

    const auto line = snapshotOf (drawn (
        [&] (juce::Graphics& g)
        {
            g.setFont (font);
            GlyphFallback::drawFittedLine (g, juce::String::charToString (0x1f525), { 0, 0, 160, 40 },
                                           juce::Justification::centred);
        }));
    const auto box = snapshotOf (drawn (
        [&] (juce::Graphics& g)
        {
            g.setFont (font);
            g.drawText (juce::String::charToString (0x1f525), 0, 0, 160, 40, juce::Justification::centred, false);
        }));
    const auto code = snapshotOf (drawn (
        [&] (juce::Graphics& g)
        {
            g.setFont (font);
            g.drawText ("U+1F525", 0, 0, 160, 40, juce::Justification::centred, false);
        }));
    const auto family = GlyphFallback::findInstalledFamily (0x1f525);
    const auto glyph = drawnIn (family, 0x1f525, 24.0f);

    EXPECT_GT (line.changedPixels (box), 20) << "not the embedded font's box";
    EXPECT_GT (line.changedPixels (code), 20) << "not the code";
    EXPECT_LT (line.changedPixels (glyph), 5) << "the glyph of " << family;
    EXPECT_GT (glyph.changedPixels (snapshotOf (drawn ([] (juce::Graphics&) {}))), 20) << "it has ink";
}

// A text editor given the font with fallbacks keeps its text as typed and draws a character its font
// lacks as the lines do (the installed font's glyph, else the code): two names that differ only there
// look different, and the text the font has looks as it did.
TEST (GlyphFallback, AnEditorsFontWithFallbacksDrawsWhatTheEmbeddedFontLacks)
{
    auto shared = MySharedData::getInstance();
    const auto font = makeFont (14.0f);
    const auto withFallbacks = GlyphFallback::withFallbacks (font);
    const auto drop = fireName.replaceCharacter (0x1f525, 0x1f4a7);

    EXPECT_EQ (editorShowing ("Night Drive", withFallbacks).changedPixels (editorShowing ("Night Drive", font)), 0)
        << "text the font has draws as before";
    EXPECT_NEAR (withFallbacks.getStringWidthFloat ("Night Drive"), font.getStringWidthFloat ("Night Drive"), 0.01f);
    EXPECT_GT (editorShowing (fireName, withFallbacks).changedPixels (editorShowing (drop, withFallbacks)), 10)
        << "two emoji, two pictures";
    EXPECT_GT (editorShowing (fireName, withFallbacks).changedPixels (editorShowing (fireName, font)), 10)
        << "not the box";

    // One glyph per character, the invisible ones too, so the caret and selections keep their places.
    const auto heart = juce::String (juce::CharPointer_UTF8 ("A\xe2\x9d\xa4\xef\xb8\x8f\xf4\x8f\xbf\xbd"));
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    withFallbacks.getTypefacePtr()->getGlyphPositions (heart, glyphs, offsets); // at height 1, no extra kerning
    ASSERT_EQ (glyphs.size(), heart.length());
    ASSERT_EQ (offsets.size(), heart.length() + 1);
    EXPECT_FLOAT_EQ (offsets[3], offsets[2]) << "the variation selector takes no room";
    EXPECT_GT (offsets[4] - offsets[3], font.getTypefacePtr()->getStringWidth ("U+10"))
        << "a character no font has: its code";
}

TEST (SearchColsRows, TagChipsLineUpFromTheRightAndStopAt120)
{
    using Item = SearchCols::PresetColumn::PresetItem;

    const auto chips = Item::layoutTags ("warm, \"pad, soft\", dark", 600, 20);
    ASSERT_EQ (chips.size(), 3);
    EXPECT_EQ (chips[1].first, "pad, soft"); // the quoted phrase keeps its comma: one chip
    EXPECT_EQ (chips[2].first, "dark");
    EXPECT_EQ (chips[2].second.getRight(), 596);
    EXPECT_EQ (chips[1].second.getRight(), chips[2].second.getX() - 4);
    EXPECT_EQ (chips[0].second.getRight(), chips[1].second.getX() - 4);
    EXPECT_EQ (chips[2].second.getY(), 2);
    EXPECT_EQ (chips[2].second.getHeight(), 16);

    const auto narrow = Item::layoutTags ("alpha, beta, gamma, delta, epsilon", 200, 20);
    ASSERT_FALSE (narrow.isEmpty());
    EXPECT_LT (narrow.size(), 5);
    EXPECT_EQ (narrow.getLast().first, "epsilon");

    for (const auto& chip : narrow)
        EXPECT_GE (chip.second.getX(), 120);

    // The tags that do not fit are counted, never dropped silently.
    EXPECT_EQ (narrow.getFirst().first, "+" + juce::String (5 - (narrow.size() - 1)));
    EXPECT_EQ (narrow.getFirst().second.getRight() + 4, narrow[1].second.getX());

    EXPECT_TRUE (Item::layoutTags (" , ,", 600, 20).isEmpty());
}

TEST (SearchColsRows, DownloadAddressesAndTheirCacheFiles)
{
    juce::ValueTree item ("clip");
    auto asset = item.getOrCreateChildWithName ("asset", nullptr);
    EXPECT_TRUE (getItemDownloadUrl (item).isEmpty());
    asset.setProperty ("preview_link", "https://svc.example/p.mp3", nullptr);
    EXPECT_EQ (getItemDownloadUrl (item).toString (true), "https://svc.example/p.mp3");
    asset.setProperty ("download_link", "https://svc.example/d.wav", nullptr);
    EXPECT_EQ (getItemDownloadUrl (item).toString (true), "https://svc.example/d.wav");
    item.setProperty ("preview_link", "https://svc.example/own.mp3", nullptr);
    EXPECT_EQ (getItemDownloadUrl (item).toString (true), "https://svc.example/own.mp3");

    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");
    const std::pair<const char*, juce::File> table[] = {
        { "http://127.0.0.1:9/API/Media/My_Pack/Kick_01.wav",
          UserDownloadsFolder().getChildFile ("API/Media/My Pack/Kick 01.wav") },
        { "http://127.0.0.1:9/API/Media/My%5FPack/Kick.wav",
          UserDownloadsFolder().getChildFile ("API/Media/My Pack/Kick.wav") },
        { "http://127.0.0.1:9/presets/download_preset/?x=1&product_name=Synth&preset_name=Warm",
          UserPresetsFolder().getChildFile ("Synth/Warm.fx") },
    };

    for (const auto& [address, expected] : table)
    {
        SCOPED_TRACE (address);
        EXPECT_EQ (resolveDownloadCachePath (juce::URL (address)), expected);
    }

    EXPECT_EQ (resolveDownloadCachePath (juce::URL()), juce::File());
}

TEST_F (SearchColsTest, DraggingARowHandsItsFileToAnotherWindow)
{
    const auto sample = UserDownloadsFolder().getChildFile ("drag/Loop.wav");
    writeBytes (sample, juce::MemoryBlock ("RIFF", 4));

    holder = std::make_unique<juce::Component>();
    auto* target = new DropRecorder();
    holder->addAndMakeVisible (*cols);
    holder->addAndMakeVisible (target);
    holder->setSize (600, 400);
    cols->setBounds (0, 0, 600, 300);
    target->setBounds (0, 300, 600, 100);
    std::unique_ptr<DropRecorder> ownedTarget (target);
    show (600, 400, holder.get());

    auto pack = makePack ("Loops", 4);
    auto list = pack.getOrCreateChildWithName ("clips", nullptr);
    list.appendChild (juce::ValueTree ("clip")
                          .setProperty ("title", "Loop", nullptr)
                          .setProperty ("path", sample.getFullPathName(), nullptr),
                      nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);

    auto& row = *cols->presetColumn.rows[0];
    EXPECT_EQ (row.getDragDescription(), sample.getFullPathName());

    // A short move is a click, not a drag.
    const auto start = holder->getLocalPoint (&row, juce::Point<int> (30, 10)).toFloat();
    window->drag (start, start + juce::Point<float> (5.0f, 0.0f));
    EXPECT_TRUE (target->dropped.isEmpty());

    window->drag (start, { 300.0f, 350.0f }, juce::ModifierKeys::leftButtonModifier, 12);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! target->dropped.isEmpty(); }));
    EXPECT_EQ (target->dropped[0], sample.getFullPathName());

    // Leaving the program's windows, the row offers the file itself.
    juce::StringArray files;
    bool canMove = true;
    juce::DragAndDropTarget::SourceDetails details (sample.getFullPathName(), &row, {});
    struct Probe : SearchCols::PresetColumn::PresetItem
    {
        using PresetItem::PresetItem;
        using PresetItem::shouldDropFilesWhenDraggedExternally;
    } probe (row.item);
    EXPECT_TRUE (probe.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (files, juce::StringArray (sample.getFullPathName()));
    EXPECT_FALSE (canMove);
    juce::DragAndDropTarget::SourceDetails link ("https://svc.example/x.wav", &row, {});
    files.clear();
    EXPECT_FALSE (probe.shouldDropFilesWhenDraggedExternally (link, files, canMove));
}

TEST_F (SearchColsTest, DoubleClickLoadsANamedPresetAndIgnoresAnUnnamedOne)
{
    show();
    bool hidden = false;
    cols->onHideBrowser = [&] { hidden = true; };
    auto pack = makePack ("Keys", 31);
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);
    list.appendChild (makeItem ("Warm Pad"), nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);

    window->doubleClick (centreOf (*cols->presetColumn.rows[0]));
    EXPECT_TRUE (hidden);
    EXPECT_EQ (processor->requestedPresetName, "Warm Pad");

    // An item that lost its name neither loads nor hides.
    hidden = false;
    processor->requestedPresetName = {};
    list.getChild (0).removeProperty ("name", nullptr);
    list.getChild (0).setProperty ("title", "No Name", nullptr);
    window->doubleClick (centreOf (*cols->presetColumn.rows[0]));
    EXPECT_FALSE (hidden);
    EXPECT_TRUE (processor->requestedPresetName.isEmpty());
    waitForClient();
}

TEST_F (SearchColsTest, TheFocusedCardIsLitAndTheOthersVeiled)
{
    show (500, 600);
    addPacks ({ makePack ("Lit", 1, 12), makePack ("Veiled", 2, 3) });
    window->click (centreOf (*cols->packColumn.cards[0]));
    pumpMessageLoopUntil ([this] { return ! cols->packColumn.isTimerRunning(); });

    auto snap = window->snapshot (100);
    snap.savePng (snapshotFolder().getChildFile ("browser/search_columns.png"));
    auto& lit = *cols->packColumn.cards[0];
    auto& veiled = *cols->packColumn.cards[1];
    ASSERT_TRUE (lit.expanded);
    EXPECT_EQ (lit.getHeight(), SearchCols::PackColumn::getTargetHeight (lit.getWidth(), true));
    EXPECT_EQ (veiled.getHeight(), SearchCols::PackColumn::getTargetHeight (veiled.getWidth(), false));
    EXPECT_TRUE (lit.downloadButton.isVisible());
    EXPECT_FALSE (veiled.downloadButton.isVisible());

    const auto litArea = cols->getLocalArea (&lit, lit.getLocalBounds().withHeight (20));
    const auto veiledArea = cols->getLocalArea (&veiled, veiled.getLocalBounds().withHeight (20));
    EXPECT_GT (snap.meanColour (litArea).getBrightness(), snap.meanColour (veiledArea).getBrightness());
    waitForClient();
}

// A focused card offers only what applies to its pack: a pack on this machine has nothing to download, and
// the magnifier ("Explore": the pack's contents from the service) shows only for a pack the service knows,
// where a click asks for that pack's presets.
TEST_F (SearchColsTest, AFocusedCardOffersTheDownloadAndTheMagnifierOnlyWhereTheyApply)
{
    const struct
    {
        const char* name;
        int id; // -1: the local search's "no id"; 0: no "id" at all
        bool installed;
        bool download, magnifier;
    } cases[] = {
        { "Keys", 31, false, true, true },      { "Grit Local", -1, true, false, false },
        { "Warm Keys", 33, true, false, true }, { "Unfiled", 0, true, false, false },
        { "Stray", -1, false, false, false },   { "All", -1, false, false, false },
    };

    show (500, 600);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.installed)
            userProductFolder().getChildFile (c.name).createDirectory();

        juce::ValueTree pack ("pack");
        pack.setProperty ("name", c.name, nullptr);
        if (c.id != 0)
            pack.setProperty ("id", c.id, nullptr);

        cols->clearColumns();
        results.removeAllChildren (nullptr);
        addPacks ({ pack });
        ASSERT_EQ (cols->packColumn.cards.size(), 1);
        auto& card = *cols->packColumn.cards[0];
        window->click (centreOf (card));
        pumpMessageLoopUntil ([this] { return ! cols->packColumn.isTimerRunning(); });
        pumpMessageLoop (30);
        waitForClient();
        server.clearRequests();

        ASSERT_TRUE (card.expanded);
        EXPECT_EQ (card.downloadButton.isVisible(), c.download);
        EXPECT_EQ (card.viewButton.isVisible(), c.magnifier);

        if (c.magnifier)
        {
            window->click (centreOf (card.viewButton));
            waitForClient();
            bool askedForThePack = false;

            for (const auto& request : server.getRequests ("presets/get_presets/"))
                askedForThePack = askedForThePack || request.field ("pack_id") == juce::String (c.id);

            EXPECT_TRUE (askedForThePack);
            server.clearRequests();
        }

        if (juce::String (c.name) == "Warm Keys")
            window->snapshot().savePng (snapshotFolder().getChildFile ("browser/installed_pack_card.png"));
    }
}

TEST_F (SearchColsTest, ItemsArrivingFromAnotherThreadGetRowsOnlyInTheFocusedPack)
{
    show();
    auto focused = makePack ("Keys", 31);
    auto focusedList = focused.getOrCreateChildWithName ("presets", nullptr);
    focusedList.appendChild (makeItem ("B"), nullptr);
    auto other = makePack ("Bass", 32);
    auto otherList = other.getOrCreateChildWithName ("presets", nullptr);
    addPacks ({ focused, other });
    ASSERT_EQ (cols->packColumn.focusedPack, focused);
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);

    // The parser files under the browser lock on its own thread; the columns only see posted steps.
    std::thread parser (
        [&]
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            focusedList.addChild (makeItem ("A"), 0, nullptr);
            otherList.appendChild (makeItem ("Elsewhere"), nullptr);
        });
    parser.join();
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return cols->presetColumn.rows.size() == 2; }));
    pumpMessageLoop (30);

    EXPECT_EQ (cols->presetColumn.rows.size(), 2);
    EXPECT_EQ (cols->presetColumn.rows[0]->item["name"].toString(), "A");
    EXPECT_EQ (cols->presetColumn.rows[1]->item["name"].toString(), "B");
    waitForClient();
}

TEST_F (SearchColsTest, AFocusedPackWithMoreItemsThanShownAsksForThemOnlyWhileTheColumnFits)
{
    show (600, 300);
    auto pack = makePack ("Keys", 31, 40);
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);

    for (int i = 0; i < 20; ++i)
        list.appendChild (makeItem ("Preset " + juce::String (i)), nullptr);

    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 20);
    cols->resized();
    pumpMessageLoop (20);
    ASSERT_TRUE (cols->presetViewport.getVerticalScrollBar().isVisible()); // 20 rows overflow 300 px

    cols->loadMorePresets();
    waitForClient();
    EXPECT_TRUE (server.getRequests().isEmpty());

    // In a taller window the rows fit: the pack's items are asked for again.
    window.reset();
    show (600, 900);
    cols->resized();
    pumpMessageLoop (20);
    ASSERT_FALSE (cols->presetViewport.getVerticalScrollBar().isVisible());
    cols->loadMorePresets();
    waitForClient();
    const auto asked = server.getRequests ("presets/get_presets/");
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0].field ("pack_id"), "31");
}

// What a row shows on the screen follows its item: tags the item takes later (filed again by a worker
// under the browser lock) reach the screen, and so does a change whose paint found the workers holding
// the results (the row painted what it had, and paints again once they let go).
TEST_F (SearchColsTest, ARowShowsItsItemsNewTagsEvenWhenItsPaintFoundTheResultsBusy)
{
    show();
    auto pack = makePack ("Keys", 31);
    auto item = makeItem ("Warm", { { "tags", "warm" } });
    pack.getOrCreateChildWithName ("presets", nullptr).appendChild (item, nullptr);
    addPacks ({ pack });
    ASSERT_EQ (cols->presetColumn.rows.size(), 1);
    auto& row = *cols->presetColumn.rows[0];
    const auto onScreen = [&row] { return Snapshot { readScreenArea (row.getScreenBounds()) }; };
    pumpMessageLoop (100);
    const auto first = onScreen();
    ASSERT_TRUE (first.image.isValid());
    const auto changedFrom = [&] (const Snapshot& before)
    { return pumpMessageLoopUntil ([&] { return onScreen().changedPixels (before) > 20; }); };

    std::thread worker (
        [&item]
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            item.setProperty ("tags", "warm, soft, dark", nullptr);
        });
    worker.join();
    EXPECT_TRUE (changedFrom (first)) << "the new tags reach the screen";
    pumpMessageLoop (100);
    const auto second = onScreen();

    // The change's paint runs while a worker holds the results (it lets go by itself: the message thread may
    // wait for the lock meanwhile).
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return ! cols->packColumn.isTimerRunning(); }));
    std::atomic<bool> holding { false };
    std::thread holder (
        [&holding]
        {
            const juce::ScopedLock browser (SearchModel::getBrowserLock());
            holding = true;
            juce::Thread::sleep (600);
        });
    while (! holding)
        juce::Thread::sleep (1);
    item.setProperty ("tags", "bus", nullptr);
    pumpMessageLoop (300);
    EXPECT_EQ (onScreen().changedPixels (second), 0) << "painted what it had";
    holder.join();
    EXPECT_TRUE (changedFrom (second)) << "painted again once the results were free";
}
