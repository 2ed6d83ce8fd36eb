// The processor's side of the service: the account refresh, the session report, preset and clip
// requests, the reply table and the ownership of the current preset and its asset.

#include "core/InternalPlugin.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/MessageThreadCall.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"

namespace
{
/** Links of this host are placeholders that the service replaces once it is asked again. */
constexpr const char* placeholderHost = "zeduz-ididur";

/** Runs call on the message thread with the processor, if it still exists then: at once when
    already there, else posted. */
void onMessageThread (InternalPlugin* processor, std::function<void (InternalPlugin&)> call)
{
    // Only the weak reference is kept, and it is resolved when the call runs, so a processor
    // deleted while the call waits in the queue turns it into a no-op.
    juce::WeakReference<InternalPlugin> weak (processor);
    const auto run = [weak, call = std::move (call)]
    {
        if (auto* p = weak.get())
            call (*p);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        run();
    else
        juce::MessageManager::callAsync (run);
}

/** A reply tree that the service did not fill: no JSON reached the client. */
bool isUnreadable (const juce::ValueTree& tree)
{
    // A valid tree with neither properties nor children counts as unreadable too, so one property
    // is enough to make a reply usable.
    return ! tree.isValid() || (tree.getNumProperties() == 0 && tree.getNumChildren() == 0);
}

/** The value of a request field that the reply's address carries; empty when it has none. */
juce::String requestField (const juce::URL& url, const juce::String& name)
{
    // juce::URL keeps parameter names and values in two parallel arrays, so the index found in one
    // is used in the other.
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

// Looks for the id in three places, first hit wins: the "id" of the asset child, then "asset_id"
// and "asset_clip" of the tree itself. A missing asset child is harmless, as it just yields the
// fallback. With no asset child and asset_id 42 the result is 42; -1 means that no id was found.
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

    // An identity of -1 is no user. Together with the test for "user_id" this keeps two absent ids
    // from comparing as equal and granting ownership.
    const int userId = API_Adaptor::getIdentity().id;
    return userId != -1 && metaTree.hasProperty ("user_id") && clampedInt (metaTree, "user_id") == userId;
}
} // namespace

//==============================================================================
void InternalPlugin::refreshAccountOnce (bool synchronous)
{
    const auto email = sharedData->getUserEmail();
    if (email.isEmpty() || email == MySharedData::signedOutEmail)
        return;
    // This property is what makes the refresh happen once: as soon as merged user data carries it,
    // later calls stop here. Until then each call asks again.
    if (sharedData->getUserData().hasProperty ("userId"))
        return;

    // The synchronous form merges the answer itself. The other one leaves it to the reply table,
    // where applyServerReply merges it.
    if (synchronous)
        sharedData->mergeUserData (api.getUserInfo (email, true));
    else
        api.getUserInfo (email, false);
}

void InternalPlugin::reportSessionStart()
{
    if (! masterProcessor || sessionReported)
        return;

    // Raised before the request goes out, so a repeated call returns above whatever becomes of
    // this one.
    sessionReported = true;
    api.startSession (getName(), (float) getVersionNumber());
}

//==============================================================================
void InternalPlugin::handleServerResponse()
{
    const auto base = API_Adaptor::getBaseAddress();
    // A local copy of the list, so the removals at the end of each pass do not shift the indices
    // of this loop.
    const auto replies = api.getResponses();
    juce::Array<std::pair<API_Adaptor::Response, juce::String>> handled;

    // Newest first. The decisions read only the reply copies; the trees change on the message thread.
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto address = reply.url.toString (false);
        const auto& tree = reply.tree;
        // The address was taken without its query parameters, so what is left after the base is
        // the bare endpoint to compare with. An address outside the base, or an empty base, gives
        // an empty endpoint, which matches no branch.
        const auto endpoint = base.isNotEmpty() && address.startsWith (base) ? address.substring (base.length())
                                                                             : juce::String();

        if (address.startsWith ("file"))
        {
            // The download is handled here on the calling thread. Only the notification,
            // onFileResponse, waits for the message thread.
            handlePresetDownload (juce::File (reply.text));
            handled.add ({ reply, "file" });
        }
        else if (tree.hasProperty ("error_message"))
        {
            // Refusals are dropped without a message.
        }
        else if (endpoint == "presets/get_preset/")
        {
            // The preset is the first child of the reply, not the reply itself. An empty reply
            // gives an invalid tree here, which the test below catches.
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
            handled.add ({ reply, endpoint });
        }

        // Reached by every branch that does not break, so refused replies and those of unknown
        // endpoints leave the queue as well, without being applied.
        api.removeResponse (reply);
    }

    if (handled.isEmpty())
        return;

    // One posted call applies the whole batch in the order collected. The list is captured by copy
    // because this function may have returned by then.
    onMessageThread (this,
                     [handled] (InternalPlugin& p)
                     {
                         for (const auto& h : handled)
                             p.applyServerReply (h.first, h.second);
                     });
}

// The second half of handleServerResponse, run on the message thread because it changes the
// metadata and the pack tree. The endpoint strings must match those collected there, with "file"
// standing for a finished download; any other string does nothing.
void InternalPlugin::applyServerReply (const API_Adaptor::Response& reply, const juce::String& endpoint)
{
    const auto& tree = reply.tree;

    if (endpoint == "file")
    {
        onFileResponse (reply);
    }
    else if (endpoint == "registration/get_user_info/")
    {
        // An answer without an email is ignored, which keeps the user data already held.
        if (tree.hasProperty ("email"))
            sharedData->mergeUserData (tree);
    }
    else if (endpoint == "presets/get_pack/")
    {
        const auto name = tree["name"].toString();

        if (name.isNotEmpty())
        {
            auto pack = packsTree.getOrCreateChildWithName (name, nullptr);

            // An answer with a name but no id only marks the pack with id -1 and keeps its other
            // content. With an id, the copy replaces all of the pack's properties and children.
            if (clampedInt (tree, "id", -1) == -1)
                pack.setProperty ("id", -1, nullptr);
            else
                pack.copyPropertiesAndChildrenFrom (tree, nullptr);
        }

        onServerResponse (reply);
    }
    else if (endpoint == "presets/get_preset/")
    {
        // The copy has no parent, so the entry is detached from the reply tree, which
        // onServerResponse still receives whole.
        updatePresetEntry (tree.getChild (0).createCopy(), true);
        onServerResponse (reply);
    }
    else if (endpoint == "clip/get_audio_info/")
    {
        // The loaded preset may have changed since the request, so information on another asset is
        // not merged. Listeners hear of the reply either way.
        if (clampedInt (tree, "id", -1) == getAssetId())
            applyOwnership (tree, false);

        onServerResponse (reply);
    }
    else if (endpoint == "presets/purchase/" || endpoint == "clip/purchase/")
    {
        if (tree.hasProperty ("balance"))
            sharedData->setBalance (clampedInt (tree, "balance"));

        if (tree.hasProperty ("clip_id") && clampedInt (tree, "clip_id") == getAssetId())
            setAssetOwned (true);

        // A purchase made in the browser may be of another preset than the one loaded.
        if (endpoint == "presets/purchase/")
        {
            const auto bought = requestField (reply.url, "preset_id");

            // A reply that names no preset, or a loaded preset without an id, is taken to mean the
            // loaded one. With preset_id=12 in the address and id 34 loaded, the ownership stays
            // as it was.
            if (bought.isEmpty() || ! meta.hasProperty ("id") || bought.getIntValue() == clampedInt (meta, "id"))
                setOwned (true);
        }

        onServerResponse (reply);
    }
    else if (endpoint == "presets/update/" || endpoint == "presets/upload_preset/")
    {
        const auto preset = tree.getChild (0);

        // The message depends on a preset with an id coming back; without one neither the entry
        // nor the display changes.
        if (preset.isValid() && preset.hasProperty ("id"))
        {
            updatePresetEntry (preset.createCopy(), true);
            showDisplayMessage ("Preset Saved");
        }
    }
}

//==============================================================================
void InternalPlugin::requestPresetFromServer (bool synchronous)
{
    if (! masterProcessor)
        return;

    // Read on the message thread, which owns the metadata; nothing while a restore or save runs.
    auto request = std::make_shared<std::pair<int, juce::String>> (-1, juce::String());
    // The result sits behind a shared pointer that the closure also holds, so it stays valid for
    // whichever side finishes last.
    const auto read = [request] (InternalPlugin& p)
    {
        // A try-lock keeps the message thread from waiting for a restore or save. If it fails, the
        // request stays at -1 and an empty name, and nothing is sent below.
        const juce::ScopedTryLock tl (p.loadSaveLock);

        if (! tl.isLocked() || ! p.meta.isValid())
            return;

        // An id takes precedence over a name. The return also holds for an id of -1, so such a
        // preset is not looked up by name instead.
        if (p.meta.hasProperty ("id"))
        {
            request->first = clampedInt (p.meta, "id");
            return;
        }

        auto name = p.meta["name"].toString();
        request->second = name.isNotEmpty() ? name : p.meta["preset_name"].toString();
    };

    juce::WeakReference<InternalPlugin> weak (this);
    if (! callOnMessageThreadAndWait (
            [weak, read]
            {
                if (auto* p = weak.get())
                    read (*p);
            }))
        return;

    if (request->first != -1)
        api.getPreset (request->first, synchronous);
    else if (request->second.isNotEmpty())
        api.getPreset (getName(), request->second, synchronous);
}

void InternalPlugin::refreshAssetInfo (bool synchronous)
{
    // The metadata is copied on the message thread, and the rest of this method reads the copy, so
    // the requests below can run on the calling thread while the original changes.
    auto metaCopy = std::make_shared<juce::ValueTree>();
    juce::WeakReference<InternalPlugin> weak (this);

    if (! callOnMessageThreadAndWait (
            [weak, metaCopy]
            {
                if (auto* p = weak.get())
                    *metaCopy = p->meta.createCopy();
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
                applyOwnershipResponse (api.getClipInfo (assetId, true, false).tree, false);
        }
        else if (m.hasProperty ("SampleBankName"))
        {
            // The file name is built from the bank name: "Kick" asks for "Kick_sample.flac". The
            // merge needs no force, since an asset without an id accepts any.
            applyOwnershipResponse (
                api.getClipInfo (m["SampleBankName"].toString() + "_sample.flac", true, juce::String()), false);
        }

        return;
    }

    const auto reply = api.getClipInfo (id, synchronous, ownsPresetOf (m));

    // The asset's old description goes only once a new one for the same asset came back; a queued
    // reply is merged by the reply table.
    if (synchronous && clampedInt (reply.tree, "id", -1) == id)
    {
        onMessageThread (this,
                         [id, info = reply.tree] (InternalPlugin& p)
                         {
                             auto asset = p.meta.getOrCreateChildWithName ("asset", nullptr);

                             // Compared again because another preset may have been loaded while
                             // this call was queued.
                             if (assetIdOf (p.meta) == id)
                             {
                                 // This removes the asset's id as well, so applyOwnership finds -1
                                 // and accepts the new information without force.
                                 asset.removeAllProperties (nullptr);
                                 p.applyOwnership (info, false);
                             }
                         });
    }
}

void InternalPlugin::applyOwnershipResponse (juce::ValueTree info, bool force)
{
    // The tree is copied on the caller's thread, so later changes to the caller's tree do not
    // reach the queued call.
    onMessageThread (this, [info = info.createCopy(), force] (InternalPlugin& p) { p.applyOwnership (info, force); });
}

void InternalPlugin::applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset)
{
    // The names are compared when the call runs, not when it is made, and through makeDisplayName,
    // so spellings with the same display name match. On a mismatch only the library learns of the
    // asset.
    onMessageThread (this,
                     [presetName, asset = asset.createCopy()] (InternalPlugin& p)
                     {
                         // Another preset's asset would give the loaded preset an asset it does not have.
                         if (makeDisplayName (p.getPresetName()) == makeDisplayName (presetName))
                             p.applyOwnership (asset, false);
                         else if (auto* library = p.sharedData->getLibraryManager())
                             library->updateSample (asset);
                     });
}

void InternalPlugin::applyOwnership (const juce::ValueTree& info, bool force)
{
    // If another thread holds the lock, the information is dropped, not merged later.
    const juce::ScopedTryLock tl (loadSaveLock);

    if (! tl.isLocked())
        return;

    // The library is updated before the checks below, so it receives the information even when the
    // loaded asset refuses it.
    if (auto* library = sharedData->getLibraryManager())
        library->updateSample (info.createCopy());

    if (! info.hasProperty ("id"))
        return;

    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);
    const int newId = clampedInt (info, "id", -1);
    const int currentId = clampedInt (asset, "id", -1);

    // An asset keeps its identity unless forced: with current id 42, information for 42 is merged
    // and for 50 is refused, while an asset without an id takes either.
    if (newId == -1 || ! (force || currentId == -1 || newId == currentId))
        return;

    // Settled before the loop changes the asset. An owned preset makes its asset owned, so even an
    // "owned" of false in the information is written as true.
    const bool owned = isPresetOwned() || (bool) info.getProperty ("owned", false);

    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto key = info.getPropertyName (i);

        // Ownership is only ever raised here.
        if (key.toString().equalsIgnoreCase ("owned"))
        {
            if (owned)
                asset.setProperty (key, true, nullptr);
        }
        else
        {
            asset.setProperty (key, info[key], nullptr);
        }
    }

    // Read after the loop so that it sees the links just merged. A file already present locally is
    // not downloaded again.
    const auto url = getAssetDownloadUrl();
    const auto local = url.isEmpty() ? juce::File() : API_Adaptor::getLocalFileForURL (url, false);

    if (! local.existsAsFile())
        api.downloadFile (getAssetDownloadUrl());

    sendChangeMessage();
}

//==============================================================================
int InternalPlugin::getAssetId()
{
    // Creating the child changes the tree, so only the message thread does it. Other threads just
    // read, and a missing child leads assetIdOf to its fallbacks.
    if (juce::MessageManager::existsAndIsCurrentThread())
        meta.getOrCreateChildWithName ("asset", nullptr);

    return assetIdOf (meta);
}

juce::URL InternalPlugin::getAssetDownloadUrl()
{
    const auto asset = juce::MessageManager::existsAndIsCurrentThread()
                           ? meta.getOrCreateChildWithName ("asset", nullptr)
                           : meta.getChildWithName ("asset");
    juce::String link;

    // The first key that exists wins, even if its value is empty; the order is the order of
    // preference.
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
            const juce::ScopedLock sl (placeholderLock);
            // Test and entry share one lock, so two threads cannot both be first. The id is
            // recorded before asking, so an answer that holds a placeholder again does not start
            // another request.
            first = ! placeholderRefreshes.contains (id);
            placeholderRefreshes.addIfNotAlreadyThere (id);
        }

        // Called outside the lock, because the refresh waits for the message thread, which may
        // itself need placeholderLock in this method. The link returned below is still the
        // placeholder.
        if (first)
            refreshAssetInfo (false);
    }

    return juce::URL (link);
}

bool InternalPlugin::isPresetOwned()
{
    return ownsPresetOf (meta);
}

bool InternalPlugin::isAssetOwned()
{
    const int id = getAssetId();

    // A preset without an asset has nothing left to own, so it counts as owned.
    if (id == -1)
        return true;

    auto* library = sharedData->getLibraryManager();
    const bool inMeta = meta.getChildWithName ("asset").getProperty ("owned", false);
    const bool inLibrary = library != nullptr && library->isSampleOwned (id);

    // Either record is enough. Below, the one that lacks the ownership is brought up to the other,
    // so asking can change the metadata or the library's sample.
    if (! inMeta && ! inLibrary)
        return false;

    if (! inMeta)
        setAssetOwned (true);

    if (! inLibrary && library != nullptr)
        if (auto sample = library->getSampleById (id); sample.isValid())
            sample.setProperty ("owned", true, nullptr);

    return true;
}

void InternalPlugin::setAssetOwned (bool owned)
{
    auto asset = meta.getOrCreateChildWithName ("asset", nullptr);

    // A missing property reads as false, so passing false to an asset without one adds nothing.
    if ((bool) asset.getProperty ("owned", false) != owned)
        asset.setProperty ("owned", owned, nullptr);
}

juce::String InternalPlugin::getPresetPluginVersion()
{
    // Preset version first, then the asset's, parted by a space: 1.5 and 1.2 give "1.5 1.2". A
    // missing one is replaced by zero, so both parts are present.
    return meta.getProperty ("plugin_version", 0.0).toString() + " "
           + meta.getChildWithName ("asset").getProperty ("plugin_version", 0.0).toString();
}
