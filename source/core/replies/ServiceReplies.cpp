// The processor's side of the service: the account refresh, the session report, preset and clip
// requests, the reply table and the ownership of the current preset and its asset.

#include "core/replies/ServiceReplies.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MessageThreadCall.h"
#include "core/shared/MySharedData.h"
#include "core/shared/SharedConstants.h"
#include "core/presets/PresetCatalogue.h"
#include "online/API_Adaptor.h"

namespace
{
/** Links of this host are placeholders that the service replaces once it is asked again. */
constexpr const char* placeholderHost = "zeduz-ididur";

/** Runs call on the message thread with the room, if it still posts then: at once when already there,
    else posted. */
void onMessageThread (ServiceReplies* room, std::function<void (ServiceReplies&)> call)
{
    // The call holds only a weak reference, so one that runs after the room is gone, or after
    // stopPosting cleared the master reference, finds null and does nothing.
    juce::WeakReference<ServiceReplies> weak (room);
    const auto run = [weak, call = std::move (call)]
    {
        if (auto* p = weak.get())
            call (*p);
    };

    // On the message thread the work is done before this returns; from any other thread it happens
    // later, so a caller there must not count on its effects yet.
    if (juce::MessageManager::existsAndIsCurrentThread())
        run();
    else
        juce::MessageManager::callAsync (run);
}

/** A reply tree that the service did not fill: no JSON reached the client. */
bool isUnreadable (const juce::ValueTree& tree)
{
    // A valid tree is not enough to go by: a ServiceResponse starts with an empty "response" tree,
    // so a tree without properties and children counts as unread too.
    return ! tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
}

/** The value of a request field that the reply's address carries; empty when it has none. */
juce::String requestField (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

// Looks in three places, and the first id other than -1 wins: the "asset" child's id, then
// "asset_id", then "asset_clip". With no id in the child and an "asset_id" of 42 the result is 42;
// -1 means that the preset names no asset.
int assetIdOf (const juce::ValueTree& metaTree)
{
    int id = clampedInt (metaTree.getChildWithName ("asset"), "id", -1);

    if (id == -1)
        id = clampedInt (metaTree, "asset_id", -1);
    if (id == -1)
        id = clampedInt (metaTree, "asset_clip", -1);

    return id;
}

/** The ownership test of a metadata tree: "owned", or the signed-in user is its author. */
bool ownsPresetOf (const juce::ValueTree& metaTree)
{
    if ((bool) metaTree.getProperty ("owned", false))
        return true;

    // An id of -1 stands for no known user and must match nobody. The test for "user_id" keeps a
    // tree without an author from being compared by a default value.
    const int userId = API_Adaptor::getIdentity().id;
    return userId != -1 && metaTree.hasProperty ("user_id") && clampedInt (metaTree, "user_id") == userId;
}
} // namespace

//==============================================================================
ServiceReplies::ServiceReplies (Client& processor) : owner (processor), client (std::make_unique<API_Adaptor>())
{
    // Made here so that weak references taken later on other threads only share it.
    masterReference.getSharedPointer (this);
}

// Defined here because the header only forward-declares API_Adaptor, and the unique_ptr needs the
// complete type to delete it.
ServiceReplies::~ServiceReplies() = default;

//==============================================================================
void ServiceReplies::refreshAccountOnce (bool synchronous)
{
    const auto email = owner.getSharedData().getUserEmail();
    if (email.isEmpty() || email == MySharedData::signedOutEmail)
        return;
    // A "userId" in the account data shows that an earlier reply was merged, which is what limits
    // the refresh to once.
    if (owner.getSharedData().getUserData().hasProperty ("userId"))
        return;

    // When waiting, the returned tree is merged here on the calling thread. Otherwise the result
    // is ignored and the reply comes in through handleServerResponse, where applyReply merges it.
    if (synchronous)
        owner.getSharedData().mergeUserData (client->getUserInfo (email, true));
    else
        client->getUserInfo (email, false);
}

void ServiceReplies::reportSessionStart()
{
    if (! owner.isMaster() || sessionReported)
        return;

    // Set before the request goes out, so a later call sends nothing, whatever becomes of this
    // one.
    sessionReported = true;
    client->startSession (owner.getProductName(), (float) owner.getVersionNumber());
}

juce::File ServiceReplies::getPresetDownloadTarget (const juce::String& presetName, const juce::String& pack) const
{
    return API_Adaptor::presetDownloadTarget (presetName, owner.getProductName(), pack);
}

juce::File ServiceReplies::getServicePresetCopy (int presetId, const juce::String& presetName) const
{
    return API_Adaptor::servicePresetCopy (presetId, makeDisplayName (presetName).trim(), owner.getProductName());
}

juce::File ServiceReplies::downloadServicePreset (int presetId, const juce::String& presetName)
{
    return client->downloadPresetById (presetId, presetName, owner.getProductName());
}

bool ServiceReplies::isDownloading (const juce::File& target) const
{
    return client->isDownloading (target);
}

bool ServiceReplies::isSignedIn()
{
    return API_Adaptor::getIdentity().isSignedInEmail();
}

//==============================================================================
void ServiceReplies::handleServerResponse()
{
    // Sorts the client's cached replies. Accepted ones are collected with their endpoint and
    // applied together at the end; refusals and unknown endpoints are removed without effect; an
    // unusable preset or clip description ends the pass.
    const auto base = API_Adaptor::getBaseAddress();
    const auto replies = client->getResponses();
    juce::Array<std::pair<API_Adaptor::Response, juce::String>> handled;

    // Newest first. The decisions read only the reply copies; the trees change on the message thread.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto address = reply.url.toString (false);
        const auto& tree = reply.tree;
        // The address is taken without its parameters, so an endpoint can be compared as a whole.
        // Every text starts with an empty one, so without the test for an empty base the full
        // address would pass as an endpoint.
        const auto endpoint = base.isNotEmpty() && address.startsWith (base) ? address.substring (base.length())
                                                                             : juce::String();

        // The order of these tests matters. Finished downloads carry a local file address and go
        // to the processor at once, on this thread; only their reply hook waits for the message
        // thread. Failed downloads are matched before the "error_message" test, which would
        // otherwise drop them before handleDownloadFailure could run.
        if (address.startsWith ("file"))
        {
            owner.handlePresetDownload (juce::File (reply.text));
            handled.add ({ reply, "file" });
        }
        else if (endpoint == "presets/download_preset/")
        {
            // A preset download that failed (a refresh tells the musician why).
            handled.add ({ reply, endpoint });
        }
        else if (tree.hasProperty ("error_message"))
        {
            // Refusals are dropped without a message.
        }
        else if (endpoint == "presets/get_preset/")
        {
            // The preset is the first child of the reply. Leaving the loop also skips
            // removeResponse: with replies A, B and C, C the newest, and B unusable, C is removed
            // and still applied below while B and A stay cached.
            const auto preset = tree.getChild (0);

            // An unusable reply and everything older wait for a later pass (or the age purge).
            if (! preset.isValid() || preset["name"].toString().isEmpty() || ! preset.hasProperty ("id"))
                break;

            handled.add ({ reply, endpoint });
        }
        else if (endpoint == "clip/get_audio_info/")
        {
            if (isUnreadable (tree))
                break;

            handled.add ({ reply, endpoint });
        }
        else if (endpoint == "registration/get_user_info/" || endpoint == "presets/get_pack/"
                 || endpoint == "presets/purchase/" || endpoint == "clip/purchase/" || endpoint == "presets/update/"
                 || endpoint == "presets/upload_preset/")
        {
            // The content of these replies is not checked here; applyReply tests the fields it
            // needs in each case.
            handled.add ({ reply, endpoint });
        }

        // Replies with an unknown endpoint get here as well and are dropped. Accepted ones live on
        // in the collected list, so removing them before they are applied loses nothing.
        client->removeResponse (reply);
    }

    if (handled.isEmpty())
        return;

    // One call carries the whole list, so the replies are applied in the order collected, with no
    // other message between them.
    onMessageThread (this,
                     [handled] (ServiceReplies& r)
                     {
                         for (const auto& h : handled)
                             r.applyReply (h.first, h.second);
                     });
}

void ServiceReplies::applyReply (const ServiceResponse& reply, const juce::String& endpoint)
{
    const auto& tree = reply.tree;

    if (endpoint == "file")
    {
        owner.onFileResponse (reply);
    }
    else if (endpoint == "presets/download_preset/")
    {
        // The preset's name is read from the request's own address; it is empty when the address
        // has no such field.
        owner.handleDownloadFailure (requestField (reply.url, "preset_name"), tree);
    }
    else if (endpoint == "registration/get_user_info/")
    {
        // A reply without "email" is not taken as an account description and leaves the account
        // data as it is.
        if (tree.hasProperty ("email"))
            owner.getSharedData().mergeUserData (tree);
    }
    else if (endpoint == "presets/get_pack/")
    {
        const auto name = tree["name"].toString();

        // The name becomes the type of the pack's tree, which JUCE does not allow to be empty. The
        // reply hook below is called either way.
        if (name.isNotEmpty())
        {
            auto pack = owner.getPacksTree().getOrCreateChildWithName (name, nullptr);

            // A reply without an id marks the pack with -1 and keeps whatever else its entry
            // holds. With an id, the entry's old properties and children are all replaced by those
            // of the reply.
            if (clampedInt (tree, "id", -1) == -1)
                pack.setProperty ("id", -1, nullptr);
            else
                pack.copyPropertiesAndChildrenFrom (tree, nullptr);
        }

        owner.onServerResponse (reply);
    }
    else if (endpoint == "presets/get_preset/")
    {
        // The child still belongs to the reply's tree, and a ValueTree can have only one parent,
        // so the entry gets a copy. It is updated before the hook, which can then rely on it.
        owner.updatePresetEntry (tree.getChild (0).createCopy(), true);
        owner.onServerResponse (reply);
    }
    else if (endpoint == "clip/get_audio_info/")
    {
        // Information on another asset leaves the metadata alone. When neither side has an id, -1
        // equals -1 and the call goes through, but applyOwnership stops before it touches the
        // metadata.
        if (clampedInt (tree, "id", -1) == getAssetId())
            applyOwnership (tree, false);

        owner.onServerResponse (reply);
    }
    else if (endpoint == "presets/purchase/" || endpoint == "clip/purchase/")
    {
        // Only a reply that states a balance may change it; one without the field leaves the known
        // amount.
        if (tree.hasProperty ("balance"))
            owner.getSharedData().setBalance (clampedInt (tree, "balance"));

        if (tree.hasProperty ("clip_id") && clampedInt (tree, "clip_id") == getAssetId())
            owner.setAssetOwned (true);

        // A purchase made in the browser may be of another preset than the one loaded.
        if (endpoint == "presets/purchase/")
        {
            const auto bought = requestField (reply.url, "preset_id");

            // With preset 12 loaded, a purchase of 15 does not mark it as owned, while one of 12
            // does. When the request names no preset or the metadata has no id, the purchase is
            // taken to be of the loaded preset.
            const auto meta = owner.getMeta();

            if (bought.isEmpty() || ! meta.hasProperty ("id") || bought.getIntValue() == clampedInt (meta, "id"))
                owner.setOwned (true);
        }

        owner.onServerResponse (reply);
    }
    else if (endpoint == "presets/update/" || endpoint == "presets/upload_preset/")
    {
        const auto preset = tree.getChild (0);

        // A reply without a described preset changes no entry and shows no message.
        if (preset.isValid() && preset.hasProperty ("id"))
        {
            owner.updatePresetEntry (preset.createCopy(), true);
            showDisplayMessage ("Preset Saved");
        }
    }
}

//==============================================================================
void ServiceReplies::requestPresetFromServer (bool synchronous)
{
    if (! owner.isMaster())
        return;

    // Read on the message thread, which owns the metadata; nothing while a restore or save runs.
    auto request = std::make_shared<std::pair<int, juce::String>> (-1, juce::String());
    // The request starts as -1 and an empty name, which together mean nothing to ask for. The
    // lambda shares ownership of it, so the storage stays valid for as long as the lambda exists.
    const auto read = [request] (ServiceReplies& r)
    {
        // Only tried, so the message thread never waits for a load or save. If the lock is taken,
        // the request keeps its starting values and nothing is sent.
        const juce::ScopedTryLock tl (r.owner.getLoadSaveLock());
        const auto meta = r.owner.getMeta();

        if (! tl.isLocked() || ! meta.isValid())
            return;

        // The id takes precedence: metadata with id 31 and a name gives 31 and an empty name.
        // Without an id, "name" is used, and "preset_name" only if that is empty.
        if (meta.hasProperty ("id"))
        {
            request->first = clampedInt (meta, "id");
            return;
        }

        auto name = meta["name"].toString();
        request->second = name.isNotEmpty() ? name : meta["preset_name"].toString();
    };

    juce::WeakReference<ServiceReplies> weak (this);
    if (! callOnMessageThreadAndWait (
            [weak, read]
            {
                if (auto* r = weak.get())
                    read (*r);
            }))
        return;

    if (request->first != -1)
        client->getPreset (request->first, synchronous);
    else if (request->second.isNotEmpty())
        client->getPreset (owner.getProductName(), request->second, synchronous);
}

void ServiceReplies::refreshAssetInfo (bool synchronous)
{
    // The metadata is copied on the message thread so that the rest, including a request that
    // waits, can run on the calling thread without reading the live tree.
    auto metaCopy = std::make_shared<juce::ValueTree>();
    juce::WeakReference<ServiceReplies> weak (this);

    if (! callOnMessageThreadAndWait (
            [weak, metaCopy]
            {
                if (auto* r = weak.get())
                    *metaCopy = r->owner.getMeta().createCopy();
            })
        || ! metaCopy->isValid())
        return;

    const auto& m = *metaCopy;
    const int id = assetIdOf (m);

    if (id == -1)
    {
        if (m.hasProperty ("asset_id"))
        {
            const int assetId = clampedInt (m, "asset_id", -1);

            if (assetId != 0)
                applyOwnershipResponse (client->getClipInfo (assetId, true, false).tree, false);
        }
        else if (m.hasProperty ("SampleBankName"))
        {
            // A bank called "Strings" is asked for as "Strings_sample.flac". This request waits
            // for its answer even when synchronous is false, and the answer is then handed to the
            // message thread.
            applyOwnershipResponse (
                client->getClipInfo (m["SampleBankName"].toString() + "_sample.flac", true, juce::String()), false);
        }

        return;
    }

    const auto reply = client->getClipInfo (id, synchronous, ownsPresetOf (m));

    // The asset's old description goes only once a new one for the same asset came back; a queued
    // reply is merged by the reply table.
    if (synchronous && clampedInt (reply.tree, "id", -1) == id)
    {
        onMessageThread (this,
                         [id, info = reply.tree] (ServiceReplies& r)
                         {
                             auto asset = r.owner.getMeta().getOrCreateChildWithName ("asset", nullptr);

                             // The preset may have changed while the request ran, so the id is
                             // tested again against the metadata as it is now.
                             if (assetIdOf (r.owner.getMeta()) == id)
                             {
                                 // Clearing first keeps fields that the new description lacks from
                                 // lingering. It also removes the asset's id, so applyOwnership
                                 // sees -1 and accepts the description without force.
                                 asset.removeAllProperties (nullptr);
                                 r.applyOwnership (info, false);
                             }
                         });
    }
}

void ServiceReplies::applyOwnershipResponse (juce::ValueTree info, bool force)
{
    // The tree is copied before posting, so the message thread never shares it with a caller on
    // another thread.
    onMessageThread (this, [info = info.createCopy(), force] (ServiceReplies& r) { r.applyOwnership (info, force); });
}

void ServiceReplies::applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset)
{
    onMessageThread (this,
                     [presetName, asset = asset.createCopy()] (ServiceReplies& r)
                     {
                         // Another preset's asset would give the loaded preset an asset it does not have.
                         if (makeDisplayName (r.owner.getPresetName()) == makeDisplayName (presetName))
                             r.applyOwnership (asset, false);
                         else
                             PresetCatalogue::updateLibrarySample (r.owner.getSharedData(), asset);
                     });
}

void ServiceReplies::applyOwnership (const juce::ValueTree& info, bool force)
{
    const juce::ScopedTryLock tl (owner.getLoadSaveLock());

    if (! tl.isLocked())
        return;

    // Comes before the id tests, so a description of an asset other than the current one still
    // updates the library.
    PresetCatalogue::updateLibrarySample (owner.getSharedData(), info.createCopy());

    if (! info.hasProperty ("id"))
        return;

    auto asset = owner.getMeta().getOrCreateChildWithName ("asset", nullptr);
    const int newId = clampedInt (info, "id", -1);
    const int currentId = clampedInt (asset, "id", -1);

    // With a current id of 8, information on 8 is accepted and information on 9 only with force.
    // An asset without an id accepts any description that has one; a description with -1 is
    // refused even with force.
    if (newId == -1 || ! (force || currentId == -1 || newId == currentId))
        return;

    const bool owned = owner.isPresetOwned() || (bool) info.getProperty ("owned", false);

    // A merge, not a replacement: properties that the description does not mention keep their
    // values.
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);

        // Ownership is only ever raised here.
        if (key.toString().equalsIgnoreCase ("owned"))
        {
            // A description that says false leaves an earlier true in place. The flag is written
            // only when the description carries it, even if the preset itself is owned.
            if (owned)
                asset.setProperty (key, true, nullptr);
        }
        else
        {
            asset.setProperty (key, info[key], nullptr);
        }
    }

    // Read after the merge, so it is the link of the new description. A clip that already has a
    // local file is not fetched again.
    const auto url = getAssetDownloadUrl();
    const auto local = url.isEmpty() ? juce::File() : API_Adaptor::getLocalFileForURL (url, false);

    if (! local.existsAsFile())
        client->downloadFile (getAssetDownloadUrl());

    owner.metadataChanged();
}

//==============================================================================
int ServiceReplies::getAssetId()
{
    // Only the message thread may add the child. Other threads just read and get the same answer,
    // since a newly made child has no id.
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.getMeta().getOrCreateChildWithName ("asset", nullptr);

    return assetIdOf (owner.getMeta());
}

juce::URL ServiceReplies::getAssetDownloadUrl()
{
    auto meta = owner.getMeta();
    const auto asset = juce::MessageManager::existsAndIsCurrentThread()
                           ? meta.getOrCreateChildWithName ("asset", nullptr)
                           : meta.getChildWithName ("asset");
    juce::String link;

    // The first of these keys that is present decides: with "audio_link" and "preview_link" set,
    // the audio link is taken. With none of them the address stays empty.
    for (const auto* key : { "download_link", "audio_link", "preview_link" })
    {
        if (asset.hasProperty (key))
        {
            link = asset[key].toString();
            break;
        }
    }

    link = link.replace ("/API/Media/5462/", "/API/Media/1/");

    // The service may answer with a placeholder again: fresh information is asked for once per asset.
    if (link.contains (placeholderHost))
    {
        const int id = getAssetId();
        bool first = false;
        {
            // Testing and adding under one lock lets only one thread be the first for an id. The
            // lock is released before the request. The record also ends a loop: applyOwnership
            // asks for this address again and would otherwise start another refresh for each
            // placeholder.
            const juce::ScopedLock sl (placeholderLock);
            first = ! placeholderRefreshes.contains (id);
            placeholderRefreshes.addIfNotAlreadyThere (id);
        }

        // Does not wait for the answer, so this call still returns the placeholder; a better link
        // shows up once the reply has been merged.
        if (first)
            refreshAssetInfo (false);
    }

    return juce::URL (link);
}

bool ServiceReplies::isPresetOwned() const
{
    return ownsPresetOf (owner.getMeta());
}

bool ServiceReplies::isAssetOwned()
{
    const int id = getAssetId();

    // A preset without an asset has nothing to buy and counts as owned.
    if (id == -1)
        return true;

    const auto& shared = owner.getSharedData();
    const bool hasLibrary = PresetCatalogue::hasLibrary (shared);
    const bool inMeta = owner.getMeta().getChildWithName ("asset").getProperty ("owned", false);
    const bool inLibrary = PresetCatalogue::isLibrarySampleOwned (shared, id);

    if (! inMeta && ! inLibrary)
        return false;

    // Either record is enough, and the one that lags is brought up to date. If only the library
    // says owned, the metadata is set through the processor's overridable setter; if only the
    // metadata does, the library's sample is marked, provided there is one.
    if (! inMeta)
        owner.setAssetOwned (true);

    if (! inLibrary && hasLibrary)
        if (auto sample = PresetCatalogue::getLibrarySample (shared, id); sample.isValid())
            sample.setProperty ("owned", true, nullptr);

    return true;
}

void ServiceReplies::setAssetOwned (bool owned)
{
    auto asset = owner.getMeta().getOrCreateChildWithName ("asset", nullptr);

    // A missing flag counts as false, so passing false adds no property to such an asset. Unlike
    // applyOwnership, this can also take ownership back.
    if ((bool) asset.getProperty ("owned", false) != owned)
        asset.setProperty ("owned", owned, nullptr);
}

juce::String ServiceReplies::getPresetPluginVersion() const
{
    // The preset's version comes first, then a space, then its asset's; a missing one reads as
    // zero.
    const auto meta = owner.getMeta();
    return meta.getProperty ("plugin_version", 0.0).toString() + " "
           + meta.getChildWithName ("asset").getProperty ("plugin_version", 0.0).toString();
}
