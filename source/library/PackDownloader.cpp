/*
 * Downloads the presets of one pack on a background thread: setPack stores the pack handle, run
 * turns it into preset names, asks the client about each one, queues the downloads and judges the
 * outcome by which files exist. The pack handle is shared with the library and read under the
 * manager's libraryLock, while the result has its own lock, so getResult does not wait for the
 * library. setPack must come before the thread starts. Change messages from the client arrive in
 * changeListenerCallback, which queues further presets.
 */
#include "library/PackDownloader.h"

#include "core/shared/ClampedInt.h"
#include "core/shared/ThreadStop.h"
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
    // The thread stops before the listener is removed and the client destroyed, because run uses
    // the client until it returns.
    stopThreadWithoutKilling (*this, downloaderOwnStopTimeoutMs);
    client->removeChangeListener (this);
}

void PackDownloader::setPack (const juce::ValueTree& packToDownload, const juce::String& productName)
{
    jassert (! isThreadRunning());
    {
        const juce::ScopedLock sl (manager.libraryLock);
        pack = packToDownload;
        product = productName;
        packId = clampedInt (pack, "id", -1);
    }
    setResult (Outcome::running);
}

PackDownloader::Result PackDownloader::getResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}

void PackDownloader::setResult (Outcome outcome, const juce::String& reason)
{
    const juce::ScopedLock sl (resultLock);
    result = { packId.load(), outcome, reason };
}

int PackDownloader::countUnfinished() const
{
    return client->getNumQueuedRequests() + client->getNumUnfinishedDownloads();
}

template <typename Condition>
bool PackDownloader::waitWhile (Condition condition)
{
    // The comma drops what wait returns: waking early through notify only tests the condition
    // again, and the stop flag alone makes this return false.
    while (condition())
        if (wait (throttleStepMs), threadShouldExit())
            return false;

    return ! threadShouldExit();
}

void PackDownloader::run()
{
    const auto stopped = [this]
    {
        client->clearAll();
        setResult (Outcome::none);
    };

    juce::String productName;
    juce::StringArray names;
    int id = -1;
    {
        // The names are copied out under the lock so that it is free again during the slow service
        // calls below.
        const juce::ScopedLock sl (manager.libraryLock);

        if (! pack.isValid())
            return setResult (Outcome::none);

        productName = pack["plugin"].toString();
        if (productName.isEmpty())
            productName = product;
        id = clampedInt (pack, "id", -1);
        for (const auto& preset : pack.getChildWithName ("presets"))
            names.add (preset["name"].toString());
    }

    names.removeEmptyStrings();
    progress = 0.0f;
    bool listAnswered = true;

    // A pack known only by its id (a card of the online results): its preset list comes from the service.
    if (names.isEmpty())
    {
        const auto reply = client->fetch (
            API_Adaptor::makeAddress ("presets/get_pack/").withParameter ("id", juce::String (id)), true);
        if (threadShouldExit())
            return stopped();

        listAnswered = reply.text.trim().isNotEmpty();
        names = LibraryManager::listedPresetNames (reply.tree);
        if (productName.isEmpty())
            productName = reply.tree["plugin"].toString();
    }

    const auto count = names.size();
    int unanswered = 0;
    juce::Array<juce::File> targets;

    for (int i = 0; i < count; ++i)
    {
        progress = (float) i / (float) count;

        if (threadShouldExit())
            return stopped();

        const auto reply = client->getPreset (productName, names[i], true);
        const auto description = reply.tree.getChild (0);

        if (reply.text.trim().isEmpty())
            ++unanswered;

        // The service is asked by product and preset name, so the answer may describe a preset of
        // another pack; that one is skipped and counts neither as wanted nor as missing.
        if (clampedInt (description, "pack_id", 0) == id)
        {
            if (const auto target = client->downloadPreset (names[i], productName, description["pack"].toString());
                target != juce::File())
                targets.add (target);
            client->downloadClip (clampedInt (description, "asset_id", -1), {}, false);
        }

        if (! waitWhile ([this] { return countUnfinished() > maxUnfinished; }))
            return stopped();
    }

    // Only the downloads must reach zero, since their files are checked next; up to ten queued
    // requests may remain.
    if (! waitWhile ([this] { return client->getNumUnfinishedDownloads() > 0 || countUnfinished() > maxUnfinished; }))
        return stopped();

    // A preset download that failed leaves no file (or the copy that was there before).
    int missing = unanswered;
    for (const auto& target : targets)
        missing += target.existsAsFile() ? 0 : 1;

    // With 10 names, 2 unanswered, 7 targets and 1 file absent, missing is 3 and wanted is 9,
    // giving "3 of 9 presets did not arrive"; the tenth answer named another pack.
    const auto wanted = targets.size() + unanswered;

    // The empty list is tested first because unanswered == count would also hold for 0 and 0.
    if (count == 0)
        setResult (Outcome::failed, listAnswered ? "the service lists no presets in it" : "the service did not answer");
    else if (unanswered == count)
        setResult (Outcome::failed, "the service did not answer");
    else if (wanted == 0)
        setResult (Outcome::failed, "the service lists none of its presets");
    else if (missing == wanted)
        setResult (Outcome::failed, "none of its presets arrived");
    else if (missing > 0)
        setResult (Outcome::failed,
                   juce::String (missing) + " of " + juce::String (wanted) + " presets did not arrive");
    else
        setResult (Outcome::done);

    // Sent after setResult so that listeners find the final outcome in getResult.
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

        // "Kick_sample.flac" loses its last 12 characters and queues the preset "Kick".
        if (fileName.endsWith (suffix))
            client->downloadPreset (fileName.dropLastCharacters (suffix.length()), "SFZ", "User");
    }
}
