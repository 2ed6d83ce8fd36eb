#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "core/replies/ServiceResponse.h"

class API_Adaptor;
class InternalPlugin;

/*  A processor's side of the service: it owns the processor's service client, asks for the account,
    the current preset's description and its asset's clip information, reports the session start,
    and applies the replies the client caches (account, packs, presets, clip information, purchases,
    uploads, finished downloads) and the ownership of the current preset and its asset.

    The client calls handleServerResponse on the thread that stored the reply; whatever a reply changes
    in trees the message thread reads (the metadata, "packs", "presets", the account) is applied on the
    message thread, posted with a weak reference to the processor. The processor's overridable hooks
    (isPresetOwned, setAssetOwned, setOwned, onServerResponse, onFileResponse) are called through it.
*/
class ServiceReplies
{
public:
    /** Makes the processor's service client; its replies reach handleServerResponse. */
    explicit ServiceReplies (InternalPlugin& processor);
    ~ServiceReplies();

    /** The processor's service client. */
    API_Adaptor& getClient() noexcept { return *client; }

    void refreshAccountOnce (bool synchronous);
    void handleServerResponse();
    void reportSessionStart();
    void requestPresetFromServer (bool synchronous);
    void refreshAssetInfo (bool synchronous);
    void applyOwnershipResponse (juce::ValueTree info, bool force);
    void applyOwnershipFromIndex (const juce::String& presetName, juce::ValueTree asset);
    int getAssetId();
    juce::URL getAssetDownloadUrl();
    /** The ownership tests and setters of InternalPlugin's overridable forms. */
    bool isPresetOwned() const;
    bool isAssetOwned();
    void setAssetOwned (bool owned);
    juce::String getPresetPluginVersion() const;

    /** Applies one reply that handleServerResponse accepted for endpoint ("file" for a finished
        download, else the service path, e.g. "presets/get_pack/"). Message thread. */
    void applyReply (const ServiceResponse& reply, const juce::String& endpoint);
    /** Merges a description of an asset into the library and, when it belongs to the current asset
        (or force), into the metadata's "asset" child. Skipped while the load/save lock is held
        elsewhere. Message thread. */
    void applyOwnership (const juce::ValueTree& info, bool force);

private:
    InternalPlugin& owner;
    std::unique_ptr<API_Adaptor> client;
    /** Asset ids whose placeholder link already asked for fresh information. */
    juce::Array<int> placeholderRefreshes;
    juce::CriticalSection placeholderLock;
    bool sessionReported = false;

    JUCE_DECLARE_NON_COPYABLE (ServiceReplies)
};
