#pragma once

#include <memory>

#include <juce_data_structures/juce_data_structures.h>

#include "core/replies/ServiceResponse.h"

class API_Adaptor;
class MySharedData;

/*  A processor's side of the service: it owns the processor's service client, asks for the account,
    the current preset's description and its asset's clip information, reports the session start,
    and applies the replies the client caches (account, packs, presets, clip information, purchases,
    uploads, finished downloads) and the ownership of the current preset and its asset.

    The client calls handleServerResponse on the thread that stored the reply; whatever a reply changes
    in trees the message thread reads (the metadata, "packs", "presets", the account) is applied on the
    message thread, posted with a weak reference to the room (the processor stops them with stopPosting).
    It knows its processor only through its Client.
*/
class ServiceReplies
{
public:
    /** What the room calls on the processor it serves. Any thread but audio, unless a method says
        otherwise. */
    class Client
    {
    public:
        virtual ~Client() = default;

        virtual bool isMaster() const = 0;
        /** The product's name and version, which requests carry. */
        virtual juce::String getProductName() const = 0;
        virtual double getVersionNumber() const = 0;
        virtual MySharedData& getSharedData() = 0;

        /** The metadata tree itself (changed on the message thread), the loaded preset's name and the
            load/save lock, which metadata writers only try. */
        virtual juce::ValueTree getMeta() const = 0;
        virtual juce::String getPresetName() const = 0;
        virtual juce::CriticalSection& getLoadSaveLock() = 0;
        /** The processor's pack list ("packs"). Message thread. */
        virtual juce::ValueTree getPacksTree() = 0;
        /** The metadata changed: the processor's change message. Message thread. */
        virtual void metadataChanged() = 0;

        /** The processor's own reply hooks, which a subclass may override. */
        virtual bool isPresetOwned() = 0;
        virtual void setAssetOwned (bool owned) = 0;
        virtual void setOwned (bool owned) = 0;
        virtual void onServerResponse (const ServiceResponse& reply) = 0;
        virtual void onFileResponse (const ServiceResponse& reply) = 0;

        /** Where a preset download and a preset's description land: the download (on the client's
            thread), a failed one (message thread) and the preset's index entry. */
        virtual void handlePresetDownload (const juce::File& downloaded) = 0;
        virtual void handleDownloadFailure (const juce::String& presetName, const juce::ValueTree& reply) = 0;
        virtual void updatePresetEntry (juce::ValueTree preset, bool force) = 0;
    };

    /** Makes the processor's service client; its replies reach handleServerResponse. */
    explicit ServiceReplies (Client& processor);
    ~ServiceReplies();

    /** Nothing posted from now on reaches the room or its processor. Message thread, first in the
        processor's destructor. */
    void stopPosting() { masterReference.clear(); }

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

    /** Where the service client puts the download of a preset of this product and pack, and whether a
        download to that file runs now; a load waits for it instead of asking again. Any thread. */
    juce::File getPresetDownloadTarget (const juce::String& presetName, const juce::String& pack) const;
    bool isDownloading (const juce::File& target) const;
    /** The service's copy of the preset of that id, kept apart from the musician's files
        (API_Adaptor::servicePresetCopy), and its download there; empty when the names make none. Any
        thread. */
    juce::File getServicePresetCopy (int presetId, const juce::String& presetName) const;
    juce::File downloadServicePreset (int presetId, const juce::String& presetName);
    /** Somebody is signed in to the service. Any thread. */
    static bool isSignedIn();

    /** Applies one reply that handleServerResponse accepted for endpoint ("file" for a finished
        download, else the service path, e.g. "presets/get_pack/"). Message thread. */
    void applyReply (const ServiceResponse& reply, const juce::String& endpoint);
    /** Merges a description of an asset into the library and, when it belongs to the current asset
        (or force), into the metadata's "asset" child. Skipped while the load/save lock is held
        elsewhere. Message thread. */
    void applyOwnership (const juce::ValueTree& info, bool force);

private:
    Client& owner;
    std::unique_ptr<API_Adaptor> client;
    /** Asset ids whose placeholder link already asked for fresh information. */
    juce::Array<int> placeholderRefreshes;
    juce::CriticalSection placeholderLock;
    bool sessionReported = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ServiceReplies)
    JUCE_DECLARE_NON_COPYABLE (ServiceReplies)
};
