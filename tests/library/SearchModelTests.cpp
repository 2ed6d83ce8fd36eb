/*
 * Checks how SearchModel turns service replies and the processor's local index into one results
 * tree of packs with their items, where a pack named "All" gathers the items of the others.
 * Replies come in through the client's cache and routeReplies, or straight through
 * parseResponseBackground, which returns how many entries it added or updated. Local searches run
 * on a thread that needs the browser lock, so those tests pump the message loop until the model is
 * idle before they read the results. The last test takes the whole online path against a server,
 * paging included.
 */
#include "core/ServiceTestHelpers.h"
#include "library/SearchModel.h"
#include "core/shared/MySharedData.h"
#include <atomic>
#include <thread>

using namespace servicetest;

namespace juce
{
/** Names in failure messages. */
inline void PrintTo (const StringArray& names, std::ostream* os)
{
    *os << "[" << names.joinIntoString ("|") << "]";
}
} // namespace juce

namespace
{
/** Names of the items of a pack's list in the results, in order. */
juce::StringArray itemNames (const juce::ValueTree& results, const juce::String& pack)
{
    // The workers may be filing replies into the tree while a test polls it.
    const juce::ScopedLock lock (SearchModel::getBrowserLock());
    juce::StringArray names;
    // A look-up that finds nothing gives an invalid tree, which has no children, so a pack that is
    // absent and a pack without items both come back as an empty array.
    const auto list =
        results.getChildWithName ("packs").getChildWithProperty ("name", pack).getChildWithName ("presets");

    // The title goes before the name, as clips carry only a title and a local preset may have
    // both.
    for (const auto& item : list)
        names.add (item.hasProperty ("title") ? item["title"].toString() : item["name"].toString());

    return names;
}

juce::StringArray packNames (const juce::ValueTree& results)
{
    // Taken here for the same reason as in itemNames; the lock is re-entrant, so a caller may hold
    // it already.
    const juce::ScopedLock lock (SearchModel::getBrowserLock());
    juce::StringArray names;

    for (const auto& pack : results.getChildWithName ("packs"))
        names.add (pack["name"].toString());

    return names;
}

/** A reply of the service as the client makes it (JSON read into a tree), without caching it anywhere a
    model listens to. */
API_Adaptor::Response makeReply (const juce::URL& url, const juce::String& json)
{
    API_Adaptor converter;
    return converter.storeResponse (url, json);
}

// The fields become URL parameters. Tests pass product_name this way because the model tells from
// the reply's address which product it belongs to.
juce::URL endpointUrl (const juce::String& endpoint,
                       std::initializer_list<std::pair<const char*, juce::String>> fields = {})
{
    auto url = API_Adaptor::makeAddress (endpoint);

    for (const auto& [key, value] : fields)
        url = url.withParameter (key, value);

    return url;
}

juce::ValueTree indexEntry (const juce::String& name, const juce::NamedValueSet& extra = {})
{
    // Without a "pack" in extra the entry has no pack at all, and a search files it under "User".
    // The extras are set after the name, so a "name" among them would win.
    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", name, nullptr);

    for (const auto& v : extra)
        entry.setProperty (v.name, v.value, nullptr);

    return entry;
}

/** A model over a test processor named presettest::product, with its own client and the shared library. */
class SearchModelTest : public PresetTest
{
protected:
    // The model is built last because it works on the processor, the client and the shared
    // library.
    void SetUp() override
    {
        PresetTest::SetUp();
        shared = MySharedData::getInstance();
        processor = std::make_unique<PresetProcessor>();
        client = std::make_unique<API_Adaptor>();
        model = std::make_unique<SearchModel> (*processor, *client, shared->getLibraryManager());
    }

    void TearDown() override
    {
        // The model goes first: its threads may still be using the client and the processor, and
        // its destructor waits for them.
        model.reset();
        client.reset();
        processor.reset();
    }

    /** Runs a local search for text (online off) and waits for it. */
    void searchLocally (const juce::String& text)
    {
        // The toggles are set at each call because clearResults leaves both of them off. Online
        // stays off, so the rows can come from the processor's index only.
        auto& query = model->getQuery();
        query.searchOnline = false;
        query.searchLocal = true;
        query.search = text;
        model->searchLocal();
        // A time-out ends this helper but not the test that called it, which then goes on and
        // reports its own failures too.
        ASSERT_TRUE (pumpMessageLoopUntil ([this] { return ! model->isWorking(); }));
    }

    /** A clearing refresh that searches nothing. */
    void clearResults()
    {
        // With both toggles off the refresh has nothing to start, so only its clearing is left.
        // They stay off afterwards: a test that wants to search has to switch one on again.
        model->getQuery().searchLocal = false;
        model->getQuery().searchOnline = false;
        model->refreshSearch (true);
    }

    void waitForParser()
    {
        // The end of parsing is not the end of the work, since the parser posts messages that run
        // on this thread. Pumping for a little longer lets them run before the test looks at the
        // outcome.
        ASSERT_TRUE (pumpMessageLoopUntil ([this] { return ! model->isParsing(); }));
        pumpMessageLoop (20); // the posted paging steps
    }

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<PresetProcessor> processor;
    std::unique_ptr<API_Adaptor> client;
    std::unique_ptr<SearchModel> model;
};
} // namespace

//==============================================================================
TEST (SearchModelRoutes, EachServiceAddressHasItsRoute)
{
    // routeFor only compares texts, so nothing needs to listen at this address.
    const juce::String base = "http://127.0.0.1:9/";
    using R = SearchModel::Route;
    // The endpoint has to match as a whole: "presets/get_presets/" is parsed while
    // "presets/get_presets/extra" is skipped, and "presets/get_preset/" is not taken for its
    // longer neighbour.
    const std::pair<const char*, R> table[] = {
        { "audioclip/search_audio/", R::parse }, { "clip/search_packs/", R::parse },
        { "presets/get_presets/", R::parse },    { "presets/search_packs/", R::parse },
        { "presets/get_pack/", R::parse },       { "clip/get_pack_info/", R::parse },
        { "clip/purchase/", R::markClip },       { "presets/purchase/", R::markPreset },
        { "customer/get_purchases/", R::skip },  { "presets/get_preset/", R::skip },
        { "presets/upload_preset/", R::skip },   { "presets/get_presets/extra", R::skip },
    };

    for (const auto& [endpoint, route] : table)
        EXPECT_EQ (SearchModel::routeFor (base + endpoint, base), route) << endpoint;

    // A file address is recognised without the base. For the other addresses the base decides: a
    // known endpoint on another host is skipped, and so is every service address while the base is
    // empty.
    EXPECT_EQ (SearchModel::routeFor ("file:///home/u/Downloads/a.wav", base), R::file);
    EXPECT_EQ (SearchModel::routeFor ("http://elsewhere.test/presets/get_presets/", base), R::skip);
    EXPECT_EQ (SearchModel::routeFor (base + "presets/get_presets/", {}), R::skip);
}

TEST_F (SearchModelTest, RepliesOfAnotherProductStayCachedForItsPanel)
{
    // The same kind of reply would be filed if it were this product's, so only the product_name in
    // its address keeps "Warm Pad" out of the results.
    const auto items = R"({"presets":[{"id":1,"name":"Warm Pad","pack":"Keys"}],"pagination":{"page":1,"pages":1}})";
    const auto other = endpointUrl ("presets/get_presets/", { { "product_name", "Other Synth" }, { "page", "1" } });
    const auto mine = endpointUrl ("presets/search_packs/", { { "product_name", product }, { "search", "" } });
    // No product_name at all: such a reply is nobody else's, so this model takes it.
    const auto noProduct = endpointUrl ("audioclip/search_audio/", { { "search", "" } });
    client->storeResponse (other, items);
    client->storeResponse (mine, R"({"packs":[{"id":31,"name":"Keys","producer":"Quillmere"}]})");
    client->storeResponse (noProduct, R"({"clips":[{"id":5,"title":"Kick","pack":"Drums"}]})");
    client->storeResponse (endpointUrl ("customer/get_purchases/"), R"({"presets":[]})");

    model->routeReplies();
    waitForParser();

    // Another product's reply and the purchases list are left in the shared cache.
    juce::StringArray left;
    // Leaving out the parameters and cutting off the base turns the base followed by
    // "presets/get_presets/?product_name=..." into "presets/get_presets/", which can be compared
    // whatever the port.
    for (const auto& r : client->getResponses())
        left.add (r.url.toString (false).substring (API_Adaptor::getBaseAddress().length()));
    left.sort (false);
    EXPECT_EQ (left.joinIntoString (","), "customer/get_purchases/,presets/get_presets/");

    // Its items were not filed; this product's pack and the product-less clip reply were.
    EXPECT_FALSE (itemNames (model->results, "All").contains ("Warm Pad"));
    // The pack reply alone brings "Keys" in, as the only item that names this pack belongs to the
    // other product's reply.
    EXPECT_TRUE (packNames (model->results).contains ("Keys"));
    EXPECT_EQ (itemNames (model->results, "Drums"), juce::StringArray ({ "Kick" }));
}

TEST_F (SearchModelTest, PurchasesMarkEveryCopyOfTheItemOwnedAndLeaveTheCache)
{
    const auto reply = makeReply (endpointUrl ("presets/get_presets/", { { "product_name", product } }),
                                  R"({"presets":[{"id":301,"name":"Warm Pad","pack":"Keys","owned":false},
                                                 {"id":302,"name":"Soft Glow","pack":"Keys","owned":false}]})");
    // Called directly, so the items are filed when it returns and no parser has to be waited for.
    model->parseResponseBackground (reply);

    struct Case
    {
        const char* json;
        int expectOwned; // id expected owned afterwards, or 0
    };
    // The case that marks the item comes last because the mark stays in the tree for the cases
    // after it. An id of 0 counts as no id.
    const Case cases[] = { { R"({"balance":3,"preset_id":0})", 0 },
                           { R"({"balance":3})", 0 },
                           { R"({"balance":3,"preset_id":302})", 302 } };

    for (const auto& c : cases)
    {
        // The address names 302 in every case, so the first two cases also show that the id has to
        // be in the reply: what was asked for is no proof of a purchase.
        client->storeResponse (endpointUrl ("presets/purchase/", { { "preset_id", "302" } }), c.json);
        model->routeReplies();
        // The reply leaves the cache even when it marks nothing, or it would be routed again with
        // the next replies.
        EXPECT_EQ (client->getNumResponses(), 0) << c.json;

        // The item has a node of its own in each list, so marking just one would leave the other
        // showing it as not owned.
        for (const auto* pack : { "All", "Keys" })
        {
            const auto list = model->results.getChildWithName ("packs")
                                  .getChildWithProperty ("name", pack)
                                  .getChildWithName ("presets");
            EXPECT_EQ ((bool) list.getChildWithProperty ("id", 302)["owned"], c.expectOwned == 302)
                << c.json << " " << pack;
            EXPECT_FALSE ((bool) list.getChildWithProperty ("id", 301)["owned"]) << c.json << " " << pack;
        }
    }

    // The purchase is the processor's to apply: the account's balance is not touched here.
    EXPECT_NE ((int) shared->getUserData()["balance"], 3);
}

TEST_F (SearchModelTest, ABalanceOnTheFocusedResultMarksItsItemOwnedAndAClearingRefreshDropsTheFocus)
{
    // This tree stands outside the results, so the mark can only come from the model following its
    // focused node.
    juce::ValueTree pack ("pack");
    pack.appendChild (indexEntry ("Warm Pad", { { "id", 301 } }), nullptr);
    model->setFocused (pack);

    // ValueTree handles share their node, so a balance set through model->focused is a change of
    // pack itself, and the mark can be read from pack's child.
    model->focused.setProperty ("balance", 12, nullptr);
    EXPECT_EQ ((int) pack.getChild (0)["owned"], 1);

    // Once the focus is dropped, the old node's changes are no longer followed.
    clearResults();
    EXPECT_EQ (model->focused.getNumChildren(), 0);
    // Set back to 0 first, so that a model still listening would show itself by turning it into 1
    // when the balance changes.
    pack.getChild (0).setProperty ("owned", 0, nullptr);
    pack.setProperty ("balance", 3, nullptr);
    EXPECT_EQ ((int) pack.getChild (0)["owned"], 0);
}

//==============================================================================
TEST_F (SearchModelTest, TheHintTextInAnyCaseClearsTheQueryInsteadOfSearchingForIt)
{
    // With both toggles off a change of text starts no search, so whatever happens to the results
    // below is the clearing alone.
    model->setToggles (false, false);
    auto& query = model->getQuery();

    for (const auto* hint : { "search", "SEARCH", "Search" })
    {
        model->textChanged ("drums");
        EXPECT_EQ (query.search, "drums");
        // An empty child is enough to tell a clearing: it is gone if the results were cleared and
        // still there if not.
        model->results.appendChild (juce::ValueTree ("packs"), nullptr);

        model->textChanged (hint);
        EXPECT_EQ (query.search, "") << hint;
        EXPECT_EQ (model->results.getNumChildren(), 0) << hint;

        // Already empty: nothing happens, not even a clearing.
        model->results.appendChild (juce::ValueTree ("packs"), nullptr);
        model->textChanged (hint);
        EXPECT_EQ (model->results.getNumChildren(), 1) << hint;
        // Removed by hand because the second hint left it in place, and the next round has to
        // begin with empty results.
        model->results.removeAllChildren (nullptr);
    }

    // Values left from browsing a pack. A new text has to drop them, or page 4 of pack 31 would be
    // asked for with it. The text begins with the hint word but is not equal to it, so it is
    // searched for as it stands.
    query.page = 4;
    query.packId = 31;
    query.packName = "Keys";
    model->textChanged ("searching pads");
    EXPECT_EQ (query.search, "searching pads");
    EXPECT_EQ (query.page, 1);
    EXPECT_EQ (query.packId, -1);
    EXPECT_EQ (query.packName, "");
}

//==============================================================================
TEST_F (SearchModelTest, LocalSearchMatchesNamePackTitleTagsAndProducerIgnoringCase)
{
    // Each searched word occurs in one field of one entry, so a field that is not looked at fails
    // its own case. The mixed capitals here and in the cases test both sides of the comparison.
    auto& index = processor->presetsTree;
    index.appendChild (indexEntry ("Glass Bells", { { "pack", "Chimes" } }), nullptr);
    index.appendChild (indexEntry ("Tape Hiss", { { "pack", "Lofi" }, { "title", "Dusty CASSETTE" } }), nullptr);
    index.appendChild (indexEntry ("Crunch", { { "pack", "Drive" }, { "tags", "warm,Saturated,bus" } }), nullptr);
    index.appendChild (indexEntry ("Wide", { { "pack", "Space" }, { "producer", "Orla Venn" } }), nullptr);
    index.appendChild (indexEntry ("Soft Keys", { { "pack", "KEYBOARDS" } }), nullptr);
    index.appendChild (indexEntry ("Plain", {}), nullptr);

    // No item names this pack, so it can get into the results only by a match on the pack itself.
    auto producerPack = juce::ValueTree ("pack")
                            .setProperty ("name", "Night Drives", nullptr)
                            .setProperty ("producer", "Orla Venn", nullptr);
    processor->packsTree.appendChild (producerPack, nullptr);
    processor->packsTree.appendChild (juce::ValueTree ("pack").setProperty ("name", "Other", nullptr), nullptr);

    // The packs here are those expected from packsTree. Packs that appear because a matching item
    // is filed in them, such as "Chimes" for "glass", are not listed and not checked.
    struct Case
    {
        const char* text;
        juce::StringArray items, packs;
    };
    const Case cases[] = {
        { "glass", { "Glass Bells" }, {} },         // name
        { "keyboards", { "Soft Keys" }, {} },       // pack
        { "cassette", { "Dusty CASSETTE" }, {} },   // title (shown in place of the name)
        { "SATURATED", { "Crunch" }, {} },          // tags
        { "orla", { "Wide" }, { "Night Drives" } }, // producer, of an item and of a pack
        { "nothing like it", {}, {} },
    };

    for (const auto& c : cases)
    {
        // Rows of the case before must not count for this one.
        clearResults();
        searchLocally (c.text);
        EXPECT_EQ (itemNames (model->results, "All"), c.items) << c.text;

        for (const auto* pack : { "Night Drives", "Other" })
            EXPECT_EQ (packNames (model->results).contains (pack), c.packs.contains (pack)) << c.text << " " << pack;
    }

    // An empty text files every item (an item without a pack under "User") and every pack.
    clearResults();
    searchLocally ({});
    EXPECT_EQ (itemNames (model->results, "All").size(), 6);
    EXPECT_EQ (itemNames (model->results, "User"), juce::StringArray ({ "Plain" }));
    EXPECT_TRUE (packNames (model->results).contains ("Other"));
}

TEST_F (SearchModelTest, DownloadedMediaIsFiledUnderTheFolderItLiesIn)
{
    const auto media = UserDownloadsFolder().getChildFile ("API/Media");
    // The expected pack, "Breaks", is neither the top folder below API/Media nor the folder the
    // file lies in, so both shortcuts would fail here.
    const auto deep = media.getChildFile ("Vendor/Breaks/Loops/amen.wav");
    const auto other = UserDownloadsFolder().getChildFile ("Other/snare.wav");
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("outside.wav");

    // Only these two files are made. "gone.wav" has to be missing for its case, and "outside.wav"
    // is not made either.
    for (const auto& f : { deep, other })
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText ("x"));
    }

    struct Case
    {
        const char* name;
        juce::String path, pack, expectedPack; // expectedPack empty: not filed
    };
    // Inside the downloads folder the place of the file wins over the entry's own pack, and an
    // entry whose file is missing is dropped: "snare" goes from "Ignored" to "Other", "gone" is
    // not filed. A path elsewhere keeps its pack without the file having to exist, and a relative
    // path without a pack ends up under "User".
    const Case cases[] = {
        { "amen", deep.getFullPathName(), "Ignored", "Breaks" },
        { "snare", other.getFullPathName(), "Ignored", "Other" },
        { "gone", UserDownloadsFolder().getChildFile ("Other/gone.wav").getFullPathName(), "Other", "" },
        { "outside", outside.getFullPathName(), "Kept", "Kept" },
        { "relative", "Loops/x.wav", "", "User" },
    };

    for (const auto& c : cases)
        processor->presetsTree.appendChild (indexEntry (c.name, { { "path", c.path }, { "pack", c.pack } }), nullptr);

    searchLocally ({});

    for (const auto& c : cases)
    {
        const auto all = itemNames (model->results, "All");

        if (c.expectedPack.isEmpty())
            EXPECT_FALSE (all.contains (c.name)) << c.name;
        else
            EXPECT_TRUE (itemNames (model->results, c.expectedPack).contains (c.name))
                << c.name << " in " << packNames (model->results).joinIntoString (",");
    }
}

TEST_F (SearchModelTest, RequestsDuringARunningSearchEndInOneMoreSearchWithTheNewestText)
{
    for (const auto* name : { "alpha", "beta", "gamma", "delta" })
        processor->presetsTree.appendChild (indexEntry (name, { { "pack", "Greek" } }), nullptr);

    auto& query = model->getQuery();
    query.searchOnline = false;

    {
        // The first search starts and waits for the browser lock.
        const juce::ScopedLock hold (SearchModel::getBrowserLock());
        // The search counts itself as started before it asks for the lock. That is how this thread
        // can see it running while it is held up.
        query.search = "alpha";
        model->searchLocal();

        // Polls for up to 6000 x 5 ms = 30 s without pumping messages.
        for (int i = 0; i < 6000 && model->getNumLocalSearches() < 1; ++i)
            juce::Thread::sleep (5);
        ASSERT_EQ (model->getNumLocalSearches(), 1);

        // None of these may start a thread of its own; they only leave word that another search is
        // due, and the query's text at that time decides what it looks for.
        for (const auto* text : { "beta", "delta", "gamma" })
        {
            query.search = text;
            model->searchLocal();
        }
    }

    // Waited for outside the scope above: the search cannot finish while this thread holds the
    // lock.
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return ! model->isWorking(); }));
    // One search for "alpha" and one for the three later requests together. No row of "alpha" is
    // left, so the second search replaced what the first had found.
    EXPECT_EQ (model->getNumLocalSearches(), 2);
    EXPECT_EQ (itemNames (model->results, "All"), juce::StringArray ({ "gamma" }));
}

TEST_F (SearchModelTest, DestroyingTheModelWaitsForAThreadStillWaitingForTheBrowserLock)
{
    processor->presetsTree.appendChild (indexEntry ("alpha", { { "pack", "Greek" } }), nullptr);
    model->getQuery().searchOnline = false;
    model->getQuery().search = "alpha";

    // Another thread holds the browser lock for longer than the model's stop time-out.
    std::atomic<bool> holding { false };
    // The flag is raised only after the lock is taken. Starting the search before that could let
    // it win the lock and finish, and nothing would be tested.
    std::thread holder (
        [&holding]
        {
            const juce::ScopedLock hold (SearchModel::getBrowserLock());
            holding = true;
            juce::Thread::sleep (1500);
        });
    while (! holding)
        juce::Thread::sleep (1);

    model->searchLocal();
    // The model must not go before its thread has started, as there would be no waiting thread to
    // outlive it.
    for (int i = 0; i < 6000 && model->getNumLocalSearches() < 1; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (model->getNumLocalSearches(), 1);

    // A search thread killed by force while it waits for the lock would take it afterwards and search on
    // in a deleted model (the sanitizer reports the use of freed memory).
    model.reset();
    holder.join();
    // The lock is free once the holder has ended. The pause gives a thread that outlived the model
    // time to take it and touch the freed memory while the test is still running.
    juce::Thread::sleep (200);
}

TEST_F (SearchModelTest, LocalSearchDoesNothingWithTheLocalToggleOff)
{
    // An empty text would match this entry, so the toggle alone accounts for the empty results.
    processor->presetsTree.appendChild (indexEntry ("alpha"), nullptr);
    model->getQuery().searchLocal = false;
    model->getQuery().searchOnline = false;
    model->searchLocal();
    ASSERT_TRUE (pumpMessageLoopUntil ([this] { return ! model->isWorking(); }));
    EXPECT_EQ (model->results.getNumChildren(), 0);
}

//==============================================================================
TEST_F (SearchModelTest, OnlineRepliesAreFiledOnceUnderTheirPacksAndAll)
{
    // Every third item goes to "Beta", that is 3, 6 and 9, and the other seven to "Alpha".
    juce::String items;

    for (int i = 1; i <= 10; ++i)
        items << (i > 1 ? "," : "") << R"({"id":)" << i << R"(,"name":"Item )" << i << R"(","pack":")"
              << (i % 3 == 0 ? "Beta" : "Alpha") << R"(","owned":false})";

    const auto url = endpointUrl ("presets/get_presets/", { { "product_name", product } });
    const auto reply = makeReply (url, "{\"presets\":[" + items + "]}");

    EXPECT_EQ (model->parseResponseBackground (reply), 10);
    // "All" comes first, then the packs in the order in which their first items arrived.
    EXPECT_EQ (packNames (model->results), juce::StringArray ({ "All", "Alpha", "Beta" }));
    EXPECT_EQ ((int) model->results.getChildWithName ("packs").getChild (0)["id"], -1);
    EXPECT_EQ (itemNames (model->results, "All").size(), 10);
    EXPECT_EQ (itemNames (model->results, "Beta"), juce::StringArray ({ "Item 3", "Item 6", "Item 9" }));

    // Filed again: nothing added; a changed description replaces the item in both lists.
    EXPECT_EQ (model->parseResponseBackground (reply), 0);
    EXPECT_EQ (itemNames (model->results, "All").size(), 10);
    const auto changed = makeReply (url, R"({"presets":[{"id":3,"name":"Item 3","pack":"Beta","owned":true}]})");
    // The return value counts added items only, so a replacement gives 0 although the tree has
    // changed.
    EXPECT_EQ (model->parseResponseBackground (changed), 0);

    for (const auto* pack : { "All", "Beta" })
    {
        const auto list =
            model->results.getChildWithName ("packs").getChildWithProperty ("name", pack).getChildWithName ("presets");
        EXPECT_TRUE ((bool) list.getChildWithProperty ("id", 3)["owned"]) << pack;
        EXPECT_EQ (list.getNumChildren(), juce::String (pack) == "All" ? 10 : 3) << pack;
    }

    // A local entry without an id matching an online item's name in another case is not added, nor changed.
    EXPECT_FALSE (model->addResultItem ("Beta", indexEntry ("ITEM 6", { { "path", "/x" } }), false));
    // Child 1 is "Item 6", since the replaced "Item 3" kept its place ahead of it. The refused
    // entry must not leave its path on the online item.
    EXPECT_FALSE (model->results.getChildWithName ("packs")
                      .getChildWithProperty ("name", "Beta")
                      .getChildWithName ("presets")
                      .getChild (1)
                      .hasProperty ("path"));
    // No item of this name is there yet, so it is added even without an id: 3 + 1 = 4 in "Beta".
    EXPECT_TRUE (model->addResultItem ("Beta", indexEntry ("Item 11"), false));
    EXPECT_EQ (itemNames (model->results, "Beta").size(), 4);
}

TEST_F (SearchModelTest, ClipAndPackRepliesAreFiledByTheirOwnRules)
{
    // Two of the four clips are filed: 5 goes under "User" for want of a pack and 6 under "Drums".
    // The second 5 neither adds a row nor renames the first, and a clip without an id is left out.
    const auto clips = makeReply (
        endpointUrl ("audioclip/search_audio/"),
        R"({"clips":[{"id":5,"title":"Kick","pack":""},{"id":6,"title":"Snare","pack":"Drums"},
                                               {"id":5,"title":"Kick again","pack":""},{"title":"No id","pack":"Drums"}]})");
    EXPECT_EQ (model->parseResponseBackground (clips), 2);
    EXPECT_EQ (model->results["searchtype"].toString(), "clips");
    EXPECT_EQ (itemNames (model->results, "User"), juce::StringArray ({ "Kick" }));
    EXPECT_EQ (itemNames (model->results, "All"), juce::StringArray ({ "Kick", "Snare" }));

    // Here the name is read from pack_name. Pack 41 has none and is left out, since it would stand
    // in the results with an empty name.
    const auto packs = makeReply (endpointUrl ("clip/search_packs/"),
                                  R"({"packs":[{"id":40,"pack_name":"Dusty Breaks","producer":"Orla"},{"id":41}]})");
    EXPECT_EQ (model->parseResponseBackground (packs), 1);
    EXPECT_TRUE (packNames (model->results).contains ("Dusty Breaks"));
    EXPECT_FALSE (packNames (model->results).contains (""));

    // A pack reply for a pack not in the results only updates the library; one that is, updates both.
    auto* library = shared->getLibraryManager();
    const auto notShown = makeReply (endpointUrl ("presets/get_pack/"),
                                     R"({"id":77,"name":"Elsewhere","producer":"Ada"})");
    EXPECT_EQ (model->parseResponseBackground (notShown), 0);
    EXPECT_FALSE (packNames (model->results).contains ("Elsewhere"));
    EXPECT_EQ (packNames (model->results).size(), 4); // All, User, Drums, Dusty Breaks
    EXPECT_EQ (library->getPack (product, "Elsewhere")["producer"].toString(), "Ada");

    // "Drums" is in the results because clip 6 was filed there. The reply fills in its producer
    // and must leave its list of items as it is.
    const auto shown = makeReply (endpointUrl ("presets/get_pack/"), R"({"id":78,"name":"Drums","producer":"Bo"})");
    EXPECT_EQ (model->parseResponseBackground (shown), 1);
    EXPECT_EQ (model->results.getChildWithName ("packs").getChildWithProperty ("name", "Drums")["producer"].toString(),
               "Bo");
    EXPECT_EQ (itemNames (model->results, "Drums"), juce::StringArray ({ "Snare" }));
}

TEST_F (SearchModelTest, EmptyMalformedOrNamelessRepliesChangeNothing)
{
    const auto url = endpointUrl ("presets/get_presets/", { { "product_name", product } });
    struct Case
    {
        juce::URL address;
        const char* json;
    };
    // Each case stops at a different point: no JSON object to read, no items, an error in place of
    // items, a pack without the name its endpoint uses, a pack that is not in the results, and an
    // endpoint that is not parsed at all.
    const Case cases[] = {
        { url, "" },
        { url, "not json {" },
        { url, R"({"presets":[],"pagination":{"page":1,"pages":1}})" },
        { url, R"({"error_message":"nope"})" },
        { endpointUrl ("presets/get_pack/"), R"({"id":3})" },
        { endpointUrl ("presets/get_pack/"), R"({"id":3,"name":"Not Shown"})" }, // only the library learns of it
        { endpointUrl ("clip/get_pack_info/"), R"({"id":3,"name":"Has no pack_name"})" },
        { endpointUrl ("presets/get_preset/"), R"({"preset":{"id":1,"name":"x"}})" },
    };

    // The results are not cleared between the cases, so one that leaves something behind fails the
    // later ones as well.
    for (const auto& [address, json] : cases)
    {
        EXPECT_EQ (model->parseResponseBackground (makeReply (address, json)), 0) << json;
        EXPECT_EQ (model->results.getNumChildren(), 0) << json;
        // Not even "searchtype" may be set by a reply that brings nothing.
        EXPECT_EQ (model->results.getNumProperties(), 0) << json;
    }
}

// Accounts share presets of one name in one pack; each has its own id and so its own row, in "All" and in its
// pack, whatever order the service's pages and the musician's file of that name come in. A file that records
// no id is one row with the service's item of its name and pack only while that is the only one there: of
// several, none is known to be the file, so the file keeps a row of its own and each item keeps its own.
TEST_F (SearchModelTest, ServiceItemsWithTheirOwnIdsAreNeverOneRow)
{
    const auto url = endpointUrl ("presets/get_presets/", { { "product_name", product } });
    // The file is never created: its entry goes straight to addResultItem, and the path serves to
    // tell it from the service's items.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("User/Alpha.fx").getFullPathName();

    /** One step: "file" files the musician's "Alpha" (no id) as the local search does, "file 1003" one that
        records that id; else a reply of the service with an "Alpha" per word: its id (in "User") or
        pack:id, "-" for one without an id. */
    const auto take = [&] (const juce::String& step)
    {
        const auto words = juce::StringArray::fromTokens (step, " ", "");

        if (words[0] == "file")
        {
            juce::NamedValueSet extra { { "pack", "User" }, { "path", file } };

            if (words.size() > 1)
                extra.set ("id", words[1].getIntValue());

            model->addResultItem ("User", indexEntry ("Alpha", extra), false);
            return;
        }

        juce::StringArray items;

        for (const auto& word : words)
        {
            // "Keys:2001" gives pack "Keys" and id 2001. A word without a colon has to be caught
            // here, because upToFirstOccurrenceOf would return all of it as the pack.
            const auto pack = word.containsChar (':') ? word.upToFirstOccurrenceOf (":", false, false)
                                                      : juce::String ("User");
            // Without a colon this returns the whole word, so "1001" is its own id.
            const auto id = word.fromLastOccurrenceOf (":", false, false);
            items.add (R"({"name":"Alpha","pack":")" + pack + R"(")" + (id == "-" ? juce::String() : R"(,"id":)" + id)
                       + "}");
        }

        // All items of a step arrive in one reply, as on one page. Ids in separate steps stand for
        // separate pages.
        model->parseResponseBackground (makeReply (url, R"({"presets":[)" + items.joinIntoString (",") + "]}"));
    };

    /** The items of a pack's list, sorted: "Alpha", then "file" for the musician's file, then its id. */
    const auto listed = [this] (const juce::String& pack)
    {
        juce::StringArray rows;

        for (const auto& item :
             model->results.getChildWithName ("packs").getChildWithProperty ("name", pack).getChildWithName ("presets"))
            rows.add ((item["name"].toString() + (item.hasProperty ("path") ? " file" : "")
                       + (item.hasProperty ("id") ? " #" + item["id"].toString() : ""))
                          .trim());

        // Sorted because the rule is about which rows exist and not about their order. "#" sorts
        // before letters, so rows with an id only come before "Alpha file".
        rows.sort (true);
        return pack + ": " + (rows.isEmpty() ? juce::String ("-") : rows.joinIntoString (" | "));
    };

    // An empty all or user stands for the three plain rows in that list, and a case that does not
    // name keys expects nothing in that pack.
    struct Case
    {
        const char* what;
        std::vector<const char*> steps;
        const char* all;
        const char* user;
        const char* keys = "Keys: -";
    };
    const char* const three = "Alpha #1001 | Alpha #1003 | Alpha #1005";
    const char* const fourAll = "All: Alpha #1001 | Alpha #1003 | Alpha #1005 | Alpha file";
    const char* const fourUser = "User: Alpha #1001 | Alpha #1003 | Alpha #1005 | Alpha file";
    // With "file" and then 1001 there is one namesake, so both share the row "Alpha file #1001".
    // When 1003 follows on a later page the match is no longer certain: the file gets back a row
    // without an id and 1001 keeps its own, which makes four rows after 1005. Had 1001 come first,
    // its row would stay as the service sent it, without the path. A file that records 1003 joins
    // that item however many namesakes there are.
    const Case cases[] = {
        { "three ids", { "1001 1003 1005" }, "", "" },
        { "the file, then three ids", { "file", "1001 1003 1005" }, fourAll, fourUser },
        { "three ids, then the file", { "1001 1003 1005", "file" }, fourAll, fourUser },
        { "a page, the file, the next page, the file again",
          { "1001", "file", "1003 1005", "file" },
          fourAll,
          fourUser },
        { "the file, then one id a page", { "file", "1001", "1003", "1005", "file" }, fourAll, fourUser },
        { "the file and its only namesake",
          { "file", "1001", "file", "1001" },
          "All: Alpha file #1001",
          "User: Alpha file #1001" },
        { "its only namesake, then the file", { "1001", "file", "1001" }, "All: Alpha #1001", "User: Alpha #1001" },
        { "a file that records its id",
          { "file 1003", "1001 1003 1005" },
          "All: Alpha #1001 | Alpha #1005 | Alpha file #1003",
          "User: Alpha #1001 | Alpha #1005 | Alpha file #1003" },
        { "one name in two packs",
          { "1001 Keys:2001" },
          "All: Alpha #1001 | Alpha #2001",
          "User: Alpha #1001",
          "Keys: Alpha #2001" },
        { "an item without an id and its namesake", { "- 1001" }, "All: Alpha #1001", "User: Alpha #1001" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases use the same ids, so rows left from one would change what the next one
        // matches.
        clearResults();

        for (const auto* step : c.steps)
            take (step);

        const auto all = juce::String (c.all).isEmpty() ? juce::String ("All: ") + three : juce::String (c.all);
        const auto user = juce::String (c.user).isEmpty() ? juce::String ("User: ") + three : juce::String (c.user);
        EXPECT_EQ (listed ("All"), all);
        EXPECT_EQ (listed ("User"), user);
        EXPECT_EQ (listed ("Keys"), juce::String (c.keys));
    }
}

//==============================================================================
class SearchModelPagingTest : public ServiceTest
{
};

TEST_F (SearchModelPagingTest, AnOnlineSearchPullsItsSecondPageOnce)
{
    auto& catalogue = server.getCatalogue();

    // Together with one preset the catalogue already has, these make the 16 matches waited for
    // below.
    for (int i = 0; i < 15; ++i)
        catalogue.addPreset ({ 400 + i, "Pad " + juce::String (i), product, "Keys", "pad", 0.0, {} });

    for (int i = 0; i < 12; ++i)
        catalogue.addPack ({ 500 + i, "Pad Pack " + juce::String (i), product, "Quillmere", 0.0, false });

    // Declared in this order so that the model is destroyed before the client and the processor it
    // uses.
    PresetProcessor processor;
    API_Adaptor client;
    SearchModel model (processor, client, shared->getLibraryManager());
    // Local search is off, so every row has come from the server. The change of text is what
    // starts the online search.
    model.getQuery().searchLocal = false;
    model.textChanged ("Pad");

    // 16 presets and 12 packs match: two pages each; the third page is never asked for.
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            // The 14 packs are "All", "Keys" and the 12 added ones. The rows alone do not show
            // that paging is over; the parser, the request queue and the client's thread have to
            // be idle as well.
            return itemNames (model.results, "Keys").size() == 16 && packNames (model.results).size() >= 14
                   && ! model.isParsing() && client.getNumQueuedRequests() == 0 && ! client.isThreadRunning();
        }));
    // Time for a third request to reach the server, if the model were to send one.
    pumpMessageLoop (100);

    for (const auto* endpoint : { "presets/get_presets/", "presets/search_packs/" })
    {
        juce::StringArray pages;

        for (const auto& r : server.getRequests (endpoint))
            pages.add (r.field ("page"));

        // The exact text shows three things at once: page 1 went out first, page 2 was asked for
        // once, and nothing followed.
        EXPECT_EQ (pages.joinIntoString (","), "1,2") << endpoint;
    }

    // Both counts have to agree, the one kept with the query and the atomic one of the model.
    EXPECT_EQ (model.getQuery().numPages, 2);
    EXPECT_EQ (model.numPages.load(), 2);
}
