// The replies room through its own interface: a reply it accepted is applied where it belongs, and the
// processor's overridable hooks (ownership, reply notices) are the ones it calls, not defaults of its own.

#include "core/ServiceTestHelpers.h"

#include "core/replies/ServiceReplies.h"
#include "online/API_Adaptor.h"

#include <thread>

using namespace servicetest;

namespace
{
using ServiceRepliesTest = ServiceTest;

/** Owns every preset and records the hooks the replies room calls. */
class HookProcessor : public PresetProcessor
{
public:
    // The fixed true lets the last check in the test below tell whether the room asks this
    // override or trusts the reply's own "owned".
    bool isPresetOwned() override { return true; }
    void setOwned (bool owned) override { ownedSet.add (owned); }
    // The false leaves the query parameters out of the recorded address, so purchases of two
    // different presets record the same text; the test compares the count only.
    void onServerResponse (ServiceResponse reply) override { serverReplies.add (reply.url.toString (false)); }
    void onFileResponse (ServiceResponse reply) override { fileReplies.add (reply.text); }

    juce::Array<bool> ownedSet;
    juce::StringArray serverReplies, fileReplies;
};

// Builds a reply as the room receives it: the top-level properties of a JSON object become
// properties of the "response" tree, so {"balance":5} gives a tree with balance = 5. Text that is
// no JSON object, such as the path of a "file" reply, leaves the tree without properties and
// travels in r.text only. Child trees are never made here; a test that needs one appends it.
ServiceResponse reply (const juce::String& path, const juce::String& json)
{
    ServiceResponse r;
    r.url = API_Adaptor::makeAddress (path);
    r.text = json;
    r.tree = juce::ValueTree ("response");
    // parsed has to stay in scope for the whole loop, since it holds the reference that keeps
    // object alive.
    if (auto parsed = juce::JSON::parse (json); auto* object = parsed.getDynamicObject())
        for (const auto& property : object->getProperties())
            r.tree.setProperty (property.name, property.value, nullptr);
    return r;
}
} // namespace

TEST_F (ServiceRepliesTest, AppliedRepliesReachTheirTreesAndTheProcessorsHooks)
{
    HookProcessor p;
    auto& replies = p.getServiceReplies();
    EXPECT_EQ (&replies.getClient(), &p.api);

    // A pack with an id is copied; one without keeps only id -1.
    replies.applyReply (reply ("presets/get_pack/", R"({"name":"Keys","id":12,"title":"Keys Pack"})"),
                        "presets/get_pack/");
    replies.applyReply (reply ("presets/get_pack/", R"({"name":"Bass","title":"Bass Pack"})"), "presets/get_pack/");
    EXPECT_EQ ((int) p.packsTree.getChildWithName ("Keys")["id"], 12);
    EXPECT_EQ (p.packsTree.getChildWithName ("Keys")["title"].toString(), "Keys Pack");
    EXPECT_EQ ((int) p.packsTree.getChildWithName ("Bass")["id"], -1);
    EXPECT_FALSE (p.packsTree.getChildWithName ("Bass").hasProperty ("title"));

    // A purchase of another preset than the loaded one leaves the loaded one as it is.
    p.getMeta().setProperty ("id", 301, nullptr);
    // The reply itself names no preset. Which one was bought is read from the request's
    // "preset_id" parameter, so the address has to carry it.
    auto purchase = reply ("presets/purchase/", R"({"balance":5})");
    purchase.url = purchase.url.withParameter ("preset_id", "302");
    replies.applyReply (purchase, "presets/purchase/");
    EXPECT_TRUE (p.ownedSet.isEmpty());
    // The address is built anew because withParameter adds to the parameters already there: on the
    // old address, 302 would still stand in front of 301.
    purchase.url = API_Adaptor::makeAddress ("presets/purchase/").withParameter ("preset_id", "301");
    replies.applyReply (purchase, "presets/purchase/");
    EXPECT_EQ (p.ownedSet, juce::Array<bool> (true));

    replies.applyReply (reply ("file", "/nowhere/x.fx"), "file");
    EXPECT_EQ (p.fileReplies, juce::StringArray ("/nowhere/x.fx"));
    EXPECT_EQ (p.serverReplies.size(), 4) << "both packs and both purchases were passed on";

    // The subclass owns the preset, so the asset's description raises "owned" though it says otherwise.
    juce::ValueTree info ("response");
    info.setProperty ("id", 401, nullptr).setProperty ("owned", false, nullptr);
    // The true forces the description in, whatever asset id the metadata holds beforehand.
    replies.applyOwnership (info, true);
    EXPECT_TRUE ((bool) p.getMeta().getChildWithName ("asset")["owned"]);
    EXPECT_EQ (replies.getAssetId(), 401);
}

//==============================================================================
// The room without a processor: a fake client records what the room calls, so each reply's way is seen
// on its own.
namespace
{
// Stands in for the processor: the getters answer from plain members a test can set, and the
// callbacks only record their arguments. A test reads afterwards which way a reply took, with no
// preset loading or network involved.
class FakeReplyClient : public ServiceReplies::Client
{
public:
    bool isMaster() const override { return master; }
    juce::String getProductName() const override { return "Fake Product"; }
    double getVersionNumber() const override { return 1.5; }
    MySharedData& getSharedData() override { return *shared; }
    // A ValueTree copy refers to the same underlying node, so what the room writes through the
    // returned tree shows up in this meta. getPacksTree works the same way.
    juce::ValueTree getMeta() const override { return meta; }
    juce::String getPresetName() const override { return meta["name"].toString(); }
    // Handed out by reference so that a test can hold the very lock the room tries to take.
    juce::CriticalSection& getLoadSaveLock() override { return lock; }
    juce::ValueTree getPacksTree() override { return packs; }
    void metadataChanged() override { ++changes; }
    bool isPresetOwned() override { return ownsPreset; }
    void setAssetOwned (bool owned) override { assetOwnedSet.add (owned); }
    void setOwned (bool owned) override { ownedSet.add (owned); }
    void onServerResponse (const ServiceResponse& r) override { serverReplies.add (r.url.toString (false)); }
    void onFileResponse (const ServiceResponse& r) override { fileReplies.add (r.text); }
    void handlePresetDownload (const juce::File& f) override { downloads.add (f.getFullPathName()); }
    void handleDownloadFailure (const juce::String& name, const juce::ValueTree&) override { failures.add (name); }
    void updatePresetEntry (juce::ValueTree preset, bool force) override
    {
        entries.add (preset["name"].toString() + (force ? " (forced)" : ""));
    }

    // Holding the pointer keeps the shared data alive for as long as getSharedData may hand out a
    // reference to it.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    // Both trees need a type name: a default-constructed ValueTree is invalid and cannot take
    // properties or children.
    juce::ValueTree meta { "meta" }, packs { "packs" };
    juce::CriticalSection lock;
    bool master = true, ownsPreset = false;
    int changes = 0;
    juce::Array<bool> assetOwnedSet, ownedSet;
    juce::StringArray serverReplies, fileReplies, downloads, failures, entries;
};
} // namespace

TEST_F (ServiceRepliesTest, EachReplyTakesItsWayThroughTheClient)
{
    // Declared before the room, so it is destroyed after it; the room refers to its client
    // throughout.
    FakeReplyClient fake;
    ServiceReplies replies (fake);
    fake.meta.setProperty ("id", 301, nullptr);
    fake.meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 401, nullptr);

    struct Case
    {
        const char* endpoint;
        const char* json;
        const char* presetId; // the purchase request's "preset_id", or null
    };
    // Loaded are preset 301 and asset 401. So clip_id 401 marks the asset as owned, the purchase
    // of 302 marks nothing, and the purchase of 301 marks the preset.
    const Case cases[] = {
        { "presets/get_pack/", R"({"name":"Keys","id":12})", nullptr },
        { "presets/get_preset/", R"({"x":1})", nullptr },
        { "clip/purchase/", R"({"clip_id":401,"balance":3})", nullptr },
        { "presets/purchase/", R"({"balance":2})", "302" },
        { "presets/purchase/", R"({"balance":1})", "301" },
        { "presets/download_preset/", R"({"error_message":"gone"})", nullptr },
    };
    for (const auto& c : cases)
    {
        auto r = reply (c.endpoint, c.json);
        // reply() makes properties only, so the "preset" child that ends up in updatePresetEntry
        // is added by hand.
        if (juce::String (c.endpoint) == "presets/get_preset/")
            r.tree.appendChild (juce::ValueTree ("preset").setProperty ("name", "Warm Pad", nullptr), nullptr);
        // The error reply does not say which preset failed; the name passed to
        // handleDownloadFailure comes from this request parameter.
        if (juce::String (c.endpoint) == "presets/download_preset/")
            r.url = r.url.withParameter ("preset_name", "Gone Pad");
        if (c.presetId != nullptr)
            r.url = r.url.withParameter ("preset_id", c.presetId);
        replies.applyReply (r, c.endpoint);
    }
    replies.applyReply (reply ("file", "/nowhere/x.fx"), "file");

    EXPECT_EQ ((int) fake.packs.getChildWithName ("Keys")["id"], 12);
    EXPECT_EQ (fake.entries, juce::StringArray ("Warm Pad (forced)"));
    EXPECT_EQ (fake.assetOwnedSet, juce::Array<bool> (true)) << "the clip bought is the loaded asset";
    EXPECT_EQ (fake.ownedSet, juce::Array<bool> (true)) << "only the purchase of the loaded preset owns it";
    EXPECT_EQ (fake.failures, juce::StringArray ("Gone Pad"));
    EXPECT_EQ (fake.fileReplies, juce::StringArray ("/nowhere/x.fx"));
    // Six table rows less the failed download make 5; the "file" reply is recorded in fileReplies
    // instead.
    EXPECT_EQ (fake.serverReplies.size(), 5) << "every reply but the failed download and the file is passed on";
    EXPECT_TRUE (fake.downloads.isEmpty()) << "a finished download is placed by handleServerResponse only";
}

TEST_F (ServiceRepliesTest, OwnershipIsRaisedOnlyForTheCurrentAssetAndNeverLowered)
{
    FakeReplyClient fake;
    ServiceReplies replies (fake);
    auto asset = fake.meta.getOrCreateChildWithName ("asset", nullptr);
    asset.setProperty ("id", 401, nullptr).setProperty ("owned", true, nullptr);

    // Another asset's description changes nothing unless forced.
    juce::ValueTree other ("response");
    other.setProperty ("id", 402, nullptr).setProperty ("title", "Other", nullptr);
    replies.applyOwnership (other, false);
    EXPECT_FALSE (asset.hasProperty ("title"));
    EXPECT_EQ (fake.changes, 0);

    // The current asset's description goes in, but its "owned": false does not lower the metadata's.
    juce::ValueTree info ("response");
    info.setProperty ("id", 401, nullptr).setProperty ("owned", false, nullptr).setProperty ("title", "Mine", nullptr);
    fake.ownsPreset = true;
    replies.applyOwnership (info, false);
    EXPECT_EQ (asset["title"].toString(), "Mine");
    EXPECT_TRUE ((bool) asset["owned"]);
    EXPECT_EQ (fake.changes, 1);

    // With the load/save lock held elsewhere nothing is applied.
    std::atomic<bool> held { false }, release { false };
    // The lock must be held by another thread: juce::CriticalSection is re-entrant, so a lock
    // taken on the test's own thread would not keep applyOwnership out.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock sl (fake.lock);
            // Set only after the lock is taken, so the wait below ends with the lock really held.
            held = true;
            while (! release)
                juce::Thread::sleep (1);
        });
    while (! held)
        juce::Thread::sleep (1);
    // This call has to give up at once instead of waiting for the lock: the holder lets go only
    // after the next line, so a blocking call would hang the test.
    replies.applyOwnership (other, true);
    release = true;
    // Joining makes sure the lock is free again before the forced call below.
    holder.join();
    EXPECT_EQ (asset["title"].toString(), "Mine");

    // Forced, another asset replaces the current one's description.
    replies.applyOwnership (other, true);
    EXPECT_EQ (asset["title"].toString(), "Other");
    EXPECT_EQ (replies.getAssetId(), 402);
}

TEST_F (ServiceRepliesTest, PostedRepliesStopReachingTheRoomOnceItStopsPosting)
{
    FakeReplyClient fake;
    auto replies = std::make_unique<ServiceReplies> (fake);
    fake.meta.setProperty ("name", "Warm Pad", nullptr);
    fake.meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", 401, nullptr);

    juce::ValueTree info ("response");
    info.setProperty ("id", 401, nullptr).setProperty ("title", "Posted", nullptr);
    // Called from a second thread, the room posts the work to the message thread. The join ends
    // the call, but the work stays queued until the loop is pumped, which is why the title is
    // still missing on the next line.
    std::thread ([&] { replies->applyOwnershipFromIndex ("Warm Pad", info); }).join();
    EXPECT_FALSE (fake.meta.getChildWithName ("asset").hasProperty ("title")) << "applied on the message thread";
    pumpMessageLoop (50);
    EXPECT_EQ (fake.meta.getChildWithName ("asset")["title"].toString(), "Posted");

    info.setProperty ("title", "Too Late", nullptr);
    // This post is already queued when stopPosting is called, so stopping has to cover waiting
    // messages as well as later ones.
    std::thread ([&] { replies->applyOwnershipFromIndex ("Warm Pad", info); }).join();
    replies->stopPosting();
    // Gives the queued message its chance to run; without it the last check would pass whether or
    // not the room had stopped.
    pumpMessageLoop (50);
    EXPECT_EQ (fake.meta.getChildWithName ("asset")["title"].toString(), "Posted");
}
