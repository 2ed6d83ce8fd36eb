// The replies room through its own interface: a reply it accepted is applied where it belongs, and the
// processor's overridable hooks (ownership, reply notices) are the ones it calls, not defaults of its own.

#include "core/ServiceTestHelpers.h"

#include "core/replies/ServiceReplies.h"
#include "online/API_Adaptor.h"

using namespace servicetest;

namespace
{
using ServiceRepliesTest = ServiceTest;

/** Owns every preset and records the hooks the replies room calls. */
class HookProcessor : public PresetProcessor
{
public:
    bool isPresetOwned() override { return true; }
    void setOwned (bool owned) override { ownedSet.add (owned); }
    void onServerResponse (ServiceResponse reply) override { serverReplies.add (reply.url.toString (false)); }
    void onFileResponse (ServiceResponse reply) override { fileReplies.add (reply.text); }

    juce::Array<bool> ownedSet;
    juce::StringArray serverReplies, fileReplies;
};

ServiceResponse reply (const juce::String& path, const juce::String& json)
{
    ServiceResponse r;
    r.url = API_Adaptor::makeAddress (path);
    r.text = json;
    r.tree = juce::ValueTree ("response");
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
    auto purchase = reply ("presets/purchase/", R"({"balance":5})");
    purchase.url = purchase.url.withParameter ("preset_id", "302");
    replies.applyReply (purchase, "presets/purchase/");
    EXPECT_TRUE (p.ownedSet.isEmpty());
    purchase.url = API_Adaptor::makeAddress ("presets/purchase/").withParameter ("preset_id", "301");
    replies.applyReply (purchase, "presets/purchase/");
    EXPECT_EQ (p.ownedSet, juce::Array<bool> (true));

    replies.applyReply (reply ("file", "/nowhere/x.fx"), "file");
    EXPECT_EQ (p.fileReplies, juce::StringArray ("/nowhere/x.fx"));
    EXPECT_EQ (p.serverReplies.size(), 4) << "both packs and both purchases were passed on";

    // The subclass owns the preset, so the asset's description raises "owned" though it says otherwise.
    juce::ValueTree info ("response");
    info.setProperty ("id", 401, nullptr).setProperty ("owned", false, nullptr);
    replies.applyOwnership (info, true);
    EXPECT_TRUE ((bool) p.getMeta().getChildWithName ("asset")["owned"]);
    EXPECT_EQ (replies.getAssetId(), 401);
}
