#include "library/PackDownloader.h"

#include "core/shared/ClampedInt.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"

namespace
{
constexpr int downloaderOwnStopTimeoutMs = 2000;
constexpr int throttleStepMs = 100;
} // namespace

PackDownloader::PackDownloader (LibraryManager& owner)
    : juce::Thread ("Pack Downloader"), manager (owner), client (std::make_unique<API_Adaptor>())
{
    client->addChangeListener (this);
}

PackDownloader::~PackDownloader()
{
    stopThread (downloaderOwnStopTimeoutMs);
    client->removeChangeListener (this);
}

void PackDownloader::setPack (const juce::ValueTree& packToDownload)
{
    jassert (! isThreadRunning());
    const juce::ScopedLock sl (manager.libraryLock);
    pack = packToDownload;
    packId = clampedInt (pack, "id", -1);
}

int PackDownloader::countUnfinished() const
{
    return client->getNumQueuedRequests() + client->getNumUnfinishedDownloads();
}

template <typename Condition>
bool PackDownloader::waitWhile (Condition condition)
{
    while (condition())
        if (wait (throttleStepMs), threadShouldExit())
            return false;

    return ! threadShouldExit();
}

void PackDownloader::run()
{
    juce::String product;
    juce::ValueTree presetList;
    int id = -1;
    {
        const juce::ScopedLock sl (manager.libraryLock);

        if (! pack.isValid())
            return;

        product = pack["plugin"].toString();
        id = clampedInt (pack, "id", -1);
        presetList = pack.getChildWithName ("presets").createCopy();
    }

    progress = 0.0f;
    const auto count = presetList.getNumChildren();

    for (int i = 0; i < count; ++i)
    {
        progress = (float) i / (float) count;

        if (threadShouldExit())
        {
            client->clearAll();
            return;
        }

        const auto name = presetList.getChild (i)["name"].toString();
        const auto reply = client->getPreset (product, name, true);
        const auto description = reply.tree.getChild (0);

        if (clampedInt (description, "pack_id", 0) == id)
        {
            client->downloadPreset (name, product, description["pack"].toString());
            client->downloadClip (clampedInt (description, "asset_id", -1), {}, false);
        }

        if (! waitWhile ([this] { return countUnfinished() > maxUnfinished; }))
        {
            client->clearAll();
            return;
        }
    }

    if (! waitWhile ([this] { return client->getNumUnfinishedDownloads() > 0 || countUnfinished() > maxUnfinished; }))
    {
        client->clearAll();
        return;
    }

    manager.sendChangeMessage();
}

void PackDownloader::changeListenerCallback (juce::ChangeBroadcaster*)
{
    API_Adaptor::ResponseList replies;
    client->takeResponses (replies);
    const juce::String suffix ("_sample.flac");

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);

        if (! reply.url.toString (false).startsWith ("file"))
            continue;

        const auto fileName = juce::File (reply.text).getFileName();

        if (fileName.endsWith (suffix))
            client->downloadPreset (fileName.dropLastCharacters (suffix.length()), "SFZ", "User");
    }
}
