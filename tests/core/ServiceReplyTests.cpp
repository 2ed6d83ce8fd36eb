#include "ServiceTestHelpers.h"

#include "ParamTestHelpers.h"

#include <thread>

using namespace servicetest;

namespace
{
using ServiceReplyTest = ServiceTest;

juce::URL address (const juce::String& path)
{
    return API_Adaptor::makeAddress (path);
}

juce::ValueTree asset (InternalPlugin& p)
{
    return p.getMeta().getChildWithName ("asset");
}

/** Holds a processor's load/save lock on another thread while it lives, as a restore or a save does. */
class LoadSaveLockHeld
{
public:
    explicit LoadSaveLockHeld (InternalPlugin& p)
        : holder (
            [&p, this]
            {
                const juce::ScopedLock sl (p.getLoadSaveLock());
                held.signal();
                release.wait (30000);
            })
    {
        held.wait (30000);
    }

    ~LoadSaveLockHeld()
    {
        release.signal();
        holder.join();
    }

private:
    juce::WaitableEvent held, release;
    std::thread holder;
};

/** Runs one job of the processor's preset searcher to its end. */
void runSearcherJob (InternalPlugin& p, int mode)
{
    auto& searcher = p.getPresetCatalogue().getSearcher();
    ASSERT_TRUE (searcher.startJob (mode, juce::Thread::Priority::normal));
    ASSERT_TRUE (searcher.waitForThreadToExit (30000));
}
} // namespace

// Every kind of reply reaches the trees it feeds, and only ever on the message thread: account,
// pack, preset, clip information, purchases and uploads, each sent the way the rest of the program
// sends it (the replies come back on the client's worker, or on the thread that waited for them).
TEST_F (ServiceReplyTest, RepliesReachTheirTreesOnTheMessageThread)
{
    PresetProcessor p;
    signIn ("ann@example.com", 7);
    ToastRecorder toasts;
    OffThreadChanges watch { p.getMeta(), p.packsTree, p.presetsTree, shared->getUserData() };
    const auto pumpUntil = [] (const std::function<bool()>& done) { return pumpMessageLoopUntil (done); };

    // Account information is merged into the account tree.
    p.refreshAccountOnce (false);
    ASSERT_TRUE (pumpUntil ([&] { return (int) shared->getUserData().getProperty ("userId", -1) == 7; }));
    EXPECT_EQ (shared->getUserName(), "Ann");
    EXPECT_EQ ((double) shared->getUserData()["balance"], 20.0);

    // A known pack takes the service's description; an unknown one only "id" -1.
    p.api.requestPresetPack (product, "Keys");
    ASSERT_TRUE (pumpUntil ([&] { return (int) p.packsTree.getChildWithName ("Keys").getProperty ("id", 0) == 31; }));
    EXPECT_EQ (p.packsTree.getChildWithName ("Keys").getChildWithName ("presets").getNumChildren(), 2);

    server.setReply ("presets/get_pack/", R"({"name":"Bass","id":-1,"producer":"Nobody"})");
    p.api.requestPresetPack (product, "Bass");
    ASSERT_TRUE (pumpUntil ([&] { return p.packsTree.getChildWithName ("Bass").isValid(); }));
    EXPECT_EQ (p.packsTree.getChildWithName ("Bass").getNumProperties(), 1);
    EXPECT_EQ ((int) p.packsTree.getChildWithName ("Bass")["id"], -1);

    // A preset's description completes its index entry.
    p.api.getPreset (product, "Warm Pad", false);
    ASSERT_TRUE (pumpUntil ([&] { return (int) p.getPresetEntry ("Warm Pad").getProperty ("id", -1) == 301; }));
    EXPECT_EQ (p.getPresetEntry ("Warm Pad")["tags"].toString(), "warm");

    // Clip information of the current asset: merged, the library learns the clip, and its media is fetched.
    p.getMeta().setProperty ("id", 301, nullptr);
    p.getMeta().getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 201, nullptr);
    p.refreshAssetInfo (false);
    ASSERT_TRUE (pumpUntil ([&] { return asset (p)["title"].toString() == "Kick 01"; }));
    EXPECT_TRUE (shared->getLibraryManager()->getSampleById (201).isValid());
    const auto media = API_Adaptor::getLocalFileForURL (p.getAssetDownloadUrl());
    EXPECT_TRUE (asset (p)["preview_link"].toString().endsWith ("Kick_01_p.mp3"));
    EXPECT_TRUE (pumpUntil ([&] { return media.existsAsFile(); })) << media.getFullPathName();

    // A clip purchase owns the asset and leaves the preset's ownership alone.
    p.api.purchaseClip (201);
    ASSERT_TRUE (pumpUntil ([&] { return (bool) asset (p).getProperty ("owned", false); }));
    EXPECT_FALSE ((bool) p.getMeta().getProperty ("owned", false));

    // Buying another preset than the loaded one changes the balance only; buying the loaded one owns it.
    EXPECT_TRUE (p.api.purchasePreset (302));
    pumpMessageLoop (100);
    EXPECT_FALSE ((bool) p.getMeta().getProperty ("owned", false));
    EXPECT_TRUE (p.api.purchasePreset (301));
    ASSERT_TRUE (pumpUntil ([&] { return (bool) p.getMeta().getProperty ("owned", false); }));
    EXPECT_EQ ((int) shared->getUserData()["balance"], 18);

    // An upload gives the index entry its service id and says so.
    juce::TemporaryFile file (".fx");
    ASSERT_TRUE (file.getFile().replaceWithText ("<Preset/>"));
    auto shared_preset = makePresetTree ("Shared Pad", "x", { { "pack", "Keys" } });
    p.api.uploadPreset (shared_preset, file.getFile(), false);
    ASSERT_TRUE (pumpUntil ([&] { return (int) p.getPresetEntry ("Shared Pad").getProperty ("id", -1) > 1000; }));
    ASSERT_TRUE (pumpUntil ([&] { return toasts.texts().contains ("Preset Saved"); }));

    for (const auto& toast : toasts.get())
        EXPECT_TRUE (toast.onMessageThread) << toast.text;

    EXPECT_EQ (watch.count(), 0) << "trees the message thread reads were changed on another thread";
    EXPECT_EQ (p.api.getNumResponses(), 0) << "every handled reply leaves the cache";
}

// A pass goes from the newest reply to the oldest; a preset reply without a usable preset and an
// unreadable clip reply end it, so they and everything older wait in the cache for a later pass.
TEST_F (ServiceReplyTest, UnusableRepliesEndThePassAndStayCached)
{
    PresetProcessor p;
    signIn ("ann@example.com", 7);
    p.api.setResponseCallback (nullptr);

    const auto userInfo = address ("registration/get_user_info/").withParameter ("user_email", "ann@example.com");
    p.api.storeResponse (userInfo, R"({"email":"ann@example.com","userId":7,"name":"Ann"})");
    p.api.storeResponse (address ("presets/get_preset/"), R"({"id":301,"name":"Warm Pad"})");
    p.handleServerResponse();
    pumpMessageLoop (100);

    EXPECT_EQ (p.api.getNumResponses(), 2);
    EXPECT_FALSE (shared->getUserData().hasProperty ("userId"));

    // An unreadable clip reply holds the pass the same way; a refusal is dropped.
    p.api.storeResponse (address ("clip/get_audio_info/"), "");
    p.api.storeResponse (address ("presets/get_pack/"), R"({"error_message":"Unknown pack"})");
    p.handleServerResponse();
    pumpMessageLoop (100);
    EXPECT_EQ (p.api.getNumResponses(), 3);
    EXPECT_FALSE (p.packsTree.isValid() && p.packsTree.getNumChildren() > 0);

    // Once the newer replies are usable, the whole cache is handled.
    p.api.storeResponse (address ("clip/get_audio_info/"), R"({"id":5,"title":"Other"})");
    p.api.storeResponse (address ("presets/get_preset/"),
                         R"({"preset":{"id":301,"name":"Warm Pad","product_name":"Test Synth","tags":"warm"}})");
    p.handleServerResponse();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return shared->getUserData().hasProperty ("userId"); }));
    EXPECT_EQ ((int) p.getPresetEntry ("Warm Pad")["id"], 301);
    EXPECT_EQ (p.api.getNumResponses(), 0);
    EXPECT_NE (asset (p)["title"].toString(), "Other") << "clip information of another asset is not applied";
}

// The asset's id and download address, with the retired media path rewritten.
TEST_F (ServiceReplyTest, AssetIdAndDownloadAddressTable)
{
    using Props = std::initializer_list<std::pair<const char*, juce::var>>;

    struct Row
    {
        const char* label;
        Props meta, asset;
        int id;
        const char* url;
    };

    const Row rows[] = {
        { "download link first, retired path rewritten",
          {},
          { { "id", 5 },
            { "download_link", "https://m.example/API/Media/5462/a.wav" },
            { "audio_link", "https://m.example/b.wav" } },
          5,
          "https://m.example/API/Media/1/a.wav" },
        { "then the audio link",
          { { "asset_id", 6 } },
          { { "audio_link", "https://m.example/b.wav" }, { "preview_link", "https://m.example/c.mp3" } },
          6,
          "https://m.example/b.wav" },
        { "then the preview link",
          { { "asset_clip", 7 } },
          { { "preview_link", "https://m.example/c.mp3" } },
          7,
          "https://m.example/c.mp3" },
        { "the asset's id before the metadata's", { { "asset_id", 6 }, { "asset_clip", 7 } }, { { "id", 5 } }, 5, "" },
        { "asset_id before asset_clip", { { "asset_id", 6 }, { "asset_clip", 7 } }, {}, 6, "" },
        { "nothing", {}, {}, -1, "" },
    };

    PresetProcessor p;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        p.resetMetaAndState();
        auto meta = p.getMeta();

        for (const auto& [k, v] : row.meta)
            meta.setProperty (k, v, nullptr);

        if (row.asset.size() > 0)
        {
            juce::ValueTree a ("asset");
            for (const auto& [k, v] : row.asset)
                a.setProperty (k, v, nullptr);
            meta.appendChild (a, nullptr);
        }

        EXPECT_EQ (p.getAssetId(), row.id);
        EXPECT_TRUE (meta.getChildWithName ("asset").isValid()) << "the asset child is made when missing";
        EXPECT_EQ (p.getAssetDownloadUrl().toString (true), juce::String (row.url));
    }
}

// Ownership: the preset by its flag or its author, the asset by the metadata or the library (each
// brought up to date from the other), and descriptions merged only into their own asset.
TEST_F (ServiceReplyTest, OwnershipOfPresetAndAsset)
{
    PresetProcessor p;
    auto* library = p.sharedData->getLibraryManager();
    signIn ("ann@example.com", 7);

    EXPECT_FALSE (p.isPresetOwned());
    p.getMeta().setProperty ("user_id", 7, nullptr);
    EXPECT_TRUE (p.isPresetOwned()) << "the signed-in author owns the preset";
    p.getMeta().setProperty ("user_id", 8, nullptr);
    p.setOwned (true);
    EXPECT_TRUE (p.isPresetOwned());
    p.setOwned (false);

    EXPECT_TRUE (p.isAssetOwned()) << "a preset without an asset";
    p.setAssetOwned (false);
    p.getMeta().getChildWithName ("asset").setProperty ("id", 201, nullptr);
    EXPECT_FALSE (p.isAssetOwned());

    juce::ValueTree sample ("sample");
    sample.setProperty ("id", 201, nullptr).setProperty ("owned", true, nullptr);
    library->updateSample (sample);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_TRUE ((bool) asset (p)["owned"]) << "the metadata learns it from the library";

    sample.setProperty ("id", 202, nullptr).setProperty ("owned", false, nullptr);
    library->updateSample (sample);
    asset (p).setProperty ("id", 202, nullptr);
    EXPECT_TRUE (p.isAssetOwned());
    EXPECT_TRUE (library->isSampleOwned (202)) << "the library learns it from the metadata";

    p.getMeta().setProperty ("plugin_version", "9.37", nullptr);
    asset (p).setProperty ("plugin_version", "2", nullptr);
    EXPECT_EQ (p.getPresetPluginVersion(), "9.37 2");

    // Another asset's description goes to the library only, unless forced; "owned" is never cleared.
    juce::ValueTree other ("response");
    other.setProperty ("id", 203, nullptr).setProperty ("title", "Other", nullptr).setProperty ("owned", false, nullptr);
    p.applyOwnershipResponse (other, false);
    EXPECT_EQ ((int) asset (p)["id"], 202);
    EXPECT_TRUE (library->getSampleById (203).isValid());

    p.applyOwnershipResponse (other, true);
    EXPECT_EQ ((int) asset (p)["id"], 203);
    EXPECT_EQ (asset (p)["title"].toString(), "Other");
    EXPECT_TRUE ((bool) asset (p)["owned"]);

    // Nothing while a restore or save holds the load/save lock.
    juce::ValueTree later ("response");
    later.setProperty ("id", 203, nullptr).setProperty ("title", "Later", nullptr);
    {
        const LoadSaveLockHeld restore (p);
        p.applyOwnershipResponse (later, false);
    }
    pumpMessageLoop (100);
    EXPECT_EQ (asset (p)["title"].toString(), "Other");
}

// The preset index hands the assets of the preset files it reads on: the library learns every one;
// the loaded preset's metadata only takes its own preset's asset.
TEST_F (ServiceReplyTest, TheIndexAppliesOwnershipOfTheLoadedPresetOnly)
{
    const auto withAsset = [] (const juce::String& name, int id)
    {
        auto tree = makePresetTree (name, name);
        tree.getChildWithName ("asset").setProperty ("id", id, nullptr).setProperty ("title", name + " clip", nullptr);
        return tree;
    };

    writePreset (userProductFolder().getChildFile ("Keys/Warm Pad.fx"), withAsset ("Warm Pad", 201));
    writePreset (userProductFolder().getChildFile ("Keys/Soft Glow.fx"), withAsset ("Soft Glow", 202));

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    auto tree = p.sharedData->getLibraryManager()->getPresetTree (product);

    for (const auto* name : { "Soft Glow", "Warm Pad" })
    {
        juce::ValueTree entry ("Preset");
        entry.setProperty ("name", name, nullptr)
            .setProperty ("path",
                          userProductFolder().getChildFile (juce::String ("Keys/") + name + ".fx").getFullPathName(),
                          nullptr);
        tree.appendChild (entry, nullptr);
    }

    p.getMeta().setProperty ("name", "Warm Pad", nullptr);
    runSearcherJob (p, InternalPlugin::PresetSearcher::indexMode);
    auto* library = p.sharedData->getLibraryManager();
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] { return library->getSampleById (202).isValid() && asset (p).hasProperty ("title"); }));

    EXPECT_EQ ((int) asset (p)["id"], 201);
    EXPECT_EQ (asset (p)["title"].toString(), "Warm Pad clip");
    EXPECT_TRUE (library->getSampleById (201).isValid());
}

// A placeholder link makes the address ask the service again, once per asset: a reply that brings
// the placeholder back does not start another round.
TEST_F (ServiceReplyTest, APlaceholderLinkAsksForFreshInformationOncePerAsset)
{
    const auto placeholder = server.getBaseAddress() + "zeduz-ididur/media.wav";
    server.setHandler ("clip/get_audio_info/",
                       [placeholder] (const ServiceStandIn::Request& r) {
                           return ServiceStandIn::Reply::json (R"({"id":)" + r.field ("id") + R"(,"download_link":")"
                                                               + placeholder + "\"}");
                       });

    PresetProcessor p;
    auto a = p.getMeta().getOrCreateChildWithName ("asset", nullptr);
    a.setProperty ("id", 201, nullptr).setProperty ("download_link", placeholder, nullptr);

    EXPECT_EQ (p.getAssetDownloadUrl().toString (false), placeholder);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("clip/get_audio_info/") == 1; }));
    pumpMessageLoop (1500);
    EXPECT_EQ (requestsTo ("clip/get_audio_info/"), 1);
    EXPECT_EQ ((int) asset (p)["id"], 201);

    a.setProperty ("id", 202, nullptr);
    p.getAssetDownloadUrl();
    pumpMessageLoop (1500);
    EXPECT_EQ (requestsTo ("clip/get_audio_info/"), 2);
}

// Synchronous refreshes apply the reply they asked for, not a stale reply that waits in the cache.
TEST_F (ServiceReplyTest, SynchronousRefreshesApplyTheirOwnReply)
{
    PresetProcessor p;
    p.setAsMasterProcessor (true);
    signIn ("ann@example.com", 7);

    // A preset reply that the table cannot use stays cached, with an id of its own.
    p.api.storeResponse (address ("presets/get_preset/"), R"({"id":103,"name":"Crunch Bus"})");
    ASSERT_EQ (p.api.getNumResponses(), 1);

    p.getMeta().setProperty ("asset_id", 201, nullptr);
    std::thread job ([&p] { p.refreshAssetInfo (true); });
    pumpMessageLoopUntil ([&] { return asset (p).hasProperty ("title"); });
    job.join();
    pumpMessageLoop (100);
    EXPECT_EQ ((int) asset (p)["id"], 201);
    EXPECT_EQ (asset (p)["title"].toString(), "Kick 01");

    // By id, and by name when the metadata has none; nothing from a sub-processor or during a restore.
    p.getMeta().setProperty ("id", 302, nullptr);
    std::thread byId ([&p] { p.requestPresetFromServer (true); });
    pumpMessageLoopUntil ([&] { return requestsTo ("presets/get_preset/") == 1; });
    byId.join();
    p.getMeta().removeProperty ("id", nullptr);
    p.getMeta().setProperty ("preset_name", "Warm Pad", nullptr);
    p.requestPresetFromServer (true);

    const auto requests = server.getRequests ("presets/get_preset/");
    ASSERT_EQ (requests.size(), 2);
    EXPECT_EQ (requests[0].field ("preset_id"), "302");
    EXPECT_EQ (requests[1].field ("preset_name"), "Warm Pad");
    EXPECT_EQ (requests[1].field ("product_name"), product);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return p.getPresetEntry ("Warm Pad").hasProperty ("id"); }));

    PresetProcessor sub;
    sub.getMeta().setProperty ("id", 302, nullptr);
    sub.requestPresetFromServer (true);

    {
        const LoadSaveLockHeld restore (p);
        p.requestPresetFromServer (true);
    }
    EXPECT_EQ (requestsTo ("presets/get_preset/"), 2);
}

// The session start is reported by the master only, once per processor.
TEST_F (ServiceReplyTest, OnlyTheMasterReportsTheSessionStart)
{
    PresetProcessor sub;
    sub.reportSessionStart();
    pumpMessageLoop (300);
    EXPECT_EQ (requestsTo ("usage/start_session/"), 0);

    PresetProcessor master;
    master.setAsMasterProcessor (true);
    master.reportSessionStart();
    master.reportSessionStart();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("usage/start_session/") == 1; }));
    const auto report = server.getRequests ("usage/start_session/")[0];
    EXPECT_EQ (report.field ("product_name"), product);
    EXPECT_EQ (report.field ("version"), "9.37");
    pumpMessageLoop (300);
    EXPECT_EQ (requestsTo ("usage/start_session/"), 1);
}
