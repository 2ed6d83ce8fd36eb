#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "StandInCatalogue.h"
#include "core/shared/DisplayMessage.h"
#include "core/shared/SharedConstants.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "support/TestSupport.h"

#include <set>

namespace
{
/** The stand-in as the service of every client while it lives. */
struct StandInService
{
    StandInService() { API_Adaptor::setBaseAddress (standIn.getBaseAddress()); }
    ~StandInService() { API_Adaptor::setBaseAddress ({}); }

    juce::URL address (const juce::String& path) const { return juce::URL (standIn.getBaseAddress() + path); }

    ServiceStandIn standIn;
};

/** Records the toasts while it lives. */
struct ToastRecorder
{
    ToastRecorder()
    {
        previous = setDisplayMessageSink (
            [this] (const juce::String& text)
            {
                const juce::ScopedLock sl (lock);
                texts.add (text);
            });
    }
    ~ToastRecorder() { setDisplayMessageSink (previous); }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return texts;
    }

    juce::CriticalSection lock;
    juce::StringArray texts;
    DisplayMessageSink previous;
};

juce::ValueTree packReply (const juce::var& id, const juce::var& name, juce::StringArray presetNames = {})
{
    juce::ValueTree reply ("response");
    if (! id.isVoid())
        reply.setProperty ("id", id, nullptr);
    if (! name.isVoid())
        reply.setProperty ("name", name, nullptr);
    reply.setProperty ("price", 2.5, nullptr);
    juce::ValueTree list ("presets");
    for (int i = 0; i < presetNames.size(); ++i)
        list.setProperty (juce::String (i), presetNames[i], nullptr);
    reply.appendChild (list, nullptr);
    return reply;
}

juce::StringArray presetNamesOf (const juce::ValueTree& pack)
{
    juce::StringArray names;
    for (const auto& preset : pack.getChildWithName ("presets"))
        names.add (preset["name"].toString());
    return names;
}

juce::MemoryBlock zipOf (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    const auto folder = juce::File::createTempFile ("zip");
    folder.createDirectory();
    juce::ZipFile::Builder builder;
    int n = 0;
    for (const auto& [path, text] : entries)
    {
        const auto file = folder.getChildFile ("entry" + juce::String (n++));
        file.replaceWithText (text);
        builder.addFile (file, 0, path);
    }
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    folder.deleteRecursively();
    return out.getMemoryBlock();
}
} // namespace

// Merging the service's pack replies: the pack of the reply's id takes the reply's properties (its
// "checkedServer" goes) and gains the preset names it lacks; a reply whose id is new replaces the
// pack of the same name; a reply without id or name changes nothing; the audio-pack product merges
// into the audio packs.
TEST (LibraryMerges, PackRepliesMergeByIdThenName)
{
    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    auto product = library.packs.getOrCreateChildWithName ("Fervane 5", nullptr);
    product.appendChild (
        juce::ValueTree (
            "pack", { { "name", "Warm Keys" }, { "id", 11 }, { "checkedServer", true }, { "old", 1 } },
            { juce::ValueTree ("presets", {}, { juce::ValueTree ("preset", { { "name", "Warm Drive" } }) }) }),
        nullptr);
    product.appendChild (juce::ValueTree ("pack", { { "name", "Grit" }, { "checkedServer", true } }), nullptr);

    struct Case
    {
        const char* what;
        juce::String productName;
        juce::ValueTree reply;
        int packsAfter;
    };
    const Case cases[] = {
        { "no id", "Fervane 5", packReply ({}, "Warm Keys", { "New" }), 2 },
        { "no name", "Fervane 5", packReply (11, {}, { "New" }), 2 },
        { "known id", "Fervane 5", packReply (11, "Warm Keys", { "Warm Drive", "Soft Glow", "Soft Glow" }), 2 },
        { "known id again", "Fervane 5", packReply (11, "Warm Keys", { "Soft Glow" }), 2 },
        { "new id, known name", "Fervane 5", packReply (12, "Grit", { "Crunch Bus" }), 2 },
        { "new pack", "Fervane 5", packReply (13, "Fresh", {}), 3 },
        { "audio pack", LibraryManager::audioPackProduct, packReply (21, "Drum Basics", { "Kick" }), 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        library.updatePresetPack (c.productName, c.reply);
        EXPECT_EQ (product.getNumChildren(), c.packsAfter);
    }

    const auto warm = product.getChildWithProperty ("id", 11);
    EXPECT_EQ (presetNamesOf (warm), juce::StringArray ({ "Warm Drive", "Soft Glow" }));
    EXPECT_FALSE (warm.hasProperty ("checkedServer"));
    EXPECT_FALSE (warm.hasProperty ("old")) << "properties the reply lacks go";
    EXPECT_DOUBLE_EQ ((double) warm["price"], 2.5);

    const auto grit = product.getChildWithProperty ("name", "Grit");
    EXPECT_EQ ((int) grit["id"], 12);
    EXPECT_EQ (presetNamesOf (grit), juce::StringArray ({ "Crunch Bus" }));
    EXPECT_FALSE (grit.hasProperty ("checkedServer"));

    ASSERT_EQ (library.audioPacks.getNumChildren(), 1);
    EXPECT_EQ (presetNamesOf (library.audioPacks.getChild (0)), juce::StringArray ({ "Kick" }));

    juce::ValueTree clip ("clip", { { "id", 5 }, { "title", "Loop" } });
    library.updateSample (clip);
    library.updateSample (juce::ValueTree ("clip", { { "title", "No Id" } }));
    library.updateSample (juce::ValueTree ("clip", { { "id", 5 }, { "title", "Loop 2" } }));
    EXPECT_EQ (library.samples.getNumChildren(), 1);
    EXPECT_EQ (library.samples.getChild (0)["title"].toString(), "Loop 2");
}

// Pack look-ups once the library is loaded: a pack is made once, under its display name, and the
// service is asked about it once; its reply (by way of the client's change message) fills it in.
// Unknown sample ids are asked about; -1 is not.
TEST (LibraryMerges, LookUpsAskTheServiceOnceAndTakeItsReplies)
{
    StandInService service;
    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));

    const auto first = library.getPack ("Fervane 5", "Warm Keys");
    EXPECT_EQ (library.getPack ("Fervane 5", "warm_keys"), first);
    EXPECT_EQ (first["name"].toString(), "Warm Keys");
    EXPECT_EQ (library.getPack ("Fervane 5", "WarmKeys"), first);
    EXPECT_EQ (library.packs.getChildWithName ("Fervane 5").getNumChildren(), 1);
    EXPECT_FALSE (library.getSampleById (-1).isValid());
    EXPECT_FALSE (library.getSampleById (4242).isValid());
    library.getPackById ("Fervane 5", 12);

    // Requests go out in order; the last one shows that the earlier ones have gone out.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return service.standIn.getRequests ("presets/get_pack/").size() >= 2; }));
    const auto packRequests = service.standIn.getRequests ("presets/get_pack/");
    ASSERT_EQ (packRequests.size(), 2);
    EXPECT_EQ (packRequests[0].field ("pack_name"), "Warm Keys");
    EXPECT_EQ (packRequests[1].field ("id"), "12");
    EXPECT_EQ (service.standIn.getRequests ("clip/get_audio_info/").size(), 1);

    // The catalogue knows "Warm Keys" (id 11) and Grit (id 12); both replies are merged.
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            const juce::ScopedLock sl (library.libraryLock);
            const auto product = library.packs.getChildWithName ("Fervane 5");
            return product.getChildWithProperty ("id", 11).isValid()
                   && product.getChildWithProperty ("id", 12).isValid();
        }));
    const auto warm = library.getPack ("Fervane 5", "Warm Keys");
    EXPECT_EQ ((int) warm["id"], 11);
    EXPECT_EQ (presetNamesOf (warm), juce::StringArray ({ "Warm Drive", "Soft Glow" }));
    EXPECT_EQ (library.packs.getChildWithName ("Fervane 5").getNumChildren(), 2);
}

// Content links: only https (or the loopback stand-in) is fetched; a finished ".zip" is unpacked into
// the user data folder (entries leaving it are skipped) and deleted, with a toast; an archive that does
// not open says "Install Failed" and is deleted too; ".ZIP" in capitals is left alone.
TEST (LibraryDownloads, ZipContentIsInstalledOrRefused)
{
    StandInService service;
    ToastRecorder toasts;
    service.standIn.addFile ("content/gift.zip", zipOf ({ { "Presets/Fervane 5/Gifts/Gift.fx", "preset" },
                                                          { "../outside.txt", "escaped" } }));
    service.standIn.addFile ("content/broken.zip", juce::MemoryBlock ("not a zip archive", 17));
    service.standIn.addFile ("content/shout.ZIP", zipOf ({ { "Presets/Fervane 5/Gifts/Loud.fx", "preset" } }));

    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));

    for (const auto* refused : { "http://example.com/content/gift.zip", "ftp://127.0.0.1/content/gift.zip",
                                 "file:///etc/passwd", "javascript:alert(1)" })
        EXPECT_FALSE (library.downloadUrl (juce::URL (refused))) << refused;

    ASSERT_TRUE (library.downloadUrl (service.address ("content/gift.zip")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toasts.get().size() == 1; }));
    ASSERT_TRUE (library.downloadUrl (service.address ("content/broken.zip")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toasts.get().size() == 2; }));
    const auto shout = API_Adaptor::getLocalFileForURL (service.address ("content/shout.ZIP"));
    ASSERT_TRUE (library.downloadUrl (service.address ("content/shout.ZIP")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return shout.existsAsFile(); }));
    pumpMessageLoop (100);

    EXPECT_EQ (toasts.get(), juce::StringArray ({ "New Presets Installed", "Install Failed" }));
    EXPECT_EQ (UserDataFolder().getChildFile ("Presets/Fervane 5/Gifts/Gift.fx").loadFileAsString(), "preset");
    EXPECT_FALSE (UserDataFolder().getParentDirectory().getChildFile ("outside.txt").exists());
    EXPECT_FALSE (API_Adaptor::getLocalFileForURL (service.address ("content/gift.zip")).exists());
    EXPECT_FALSE (API_Adaptor::getLocalFileForURL (service.address ("content/broken.zip")).exists());
    EXPECT_TRUE (shout.existsAsFile());
    EXPECT_FALSE (UserDataFolder().getChildFile ("Presets/Fervane 5/Gifts/Loud.fx").exists());
}

// An archive over the limits (here one that declares 4 GB) is refused as a whole with a message that says
// why; nothing of it is written and the download goes.
TEST (LibraryDownloads, ZipContentOverTheLimitsIsRefusedWithAMessage)
{
    StandInService service;
    ToastRecorder toasts;
    auto archive = zipOf ({ { "Presets/Fervane 5/Gifts/Huge.fx", "preset" } });

    // The central directory's entry declares its size at offset 24.
    auto* bytes = static_cast<unsigned char*> (archive.getData());
    for (size_t pos = 0; pos + 28 < archive.getSize(); ++pos)
        if (bytes[pos] == 'P' && bytes[pos + 1] == 'K' && bytes[pos + 2] == 1 && bytes[pos + 3] == 2)
            for (size_t i = 0; i < 4; ++i)
                bytes[pos + 24 + i] = i == 3 ? 0xff : 0x00;
    service.standIn.addFile ("content/huge.zip", archive);

    LibraryManager library;
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    ASSERT_TRUE (library.downloadUrl (service.address ("content/huge.zip")));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toasts.get().size() == 1; }));

    EXPECT_EQ (toasts.get()[0], "Install Failed: the archive unpacks to more than 2 GB");
    EXPECT_FALSE (UserDataFolder().getChildFile ("Presets/Fervane 5/Gifts/Huge.fx").exists());
    EXPECT_FALSE (API_Adaptor::getLocalFileForURL (service.address ("content/huge.zip")).exists());
}

namespace
{
/** A loaded library whose "Warm Keys" pack (id 11) has been merged from the service's reply, with a
    third preset name that belongs to another pack. */
void prepareWarmKeys (LibraryManager& library)
{
    ASSERT_TRUE (library.waitUntilLoaded (30000));
    library.getPackById ("Fervane 5", 11);
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            const juce::ScopedLock sl (library.libraryLock);
            return library.packs.getChildWithName ("Fervane 5")
                       .getChildWithProperty ("id", 11)
                       .getChildWithName ("presets")
                       .getNumChildren()
                   == 2;
        }));
    const juce::ScopedLock sl (library.libraryLock);
    library.packs.getChildWithName ("Fervane 5")
        .getChildWithProperty ("id", 11)
        .getChildWithName ("presets")
        .appendChild (juce::ValueTree ("preset", { { "name", "Crunch Bus" } }), nullptr);
}
} // namespace

// A pack download fetches each preset of the pack (not namesakes of other packs) into the pack's folder,
// its progress stepping through i / n.
TEST (LibraryDownloads, PackDownloadFetchesThePacksPresets)
{
    StandInService service;
    LibraryManager library;
    prepareWarmKeys (library);

    library.downloadPack ("Fervane 5", 11);
    std::set<float> seen;
    const auto folder = UserPresetsFolder().getChildFile ("Fervane 5/Warm Keys");
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&]
        {
            seen.insert (library.getDownloadProgress());
            return ! library.isDownloadingPack (11);
        },
        30000));

    EXPECT_TRUE (folder.getChildFile ("Warm Drive.fx").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Soft Glow.fx").existsAsFile());
    EXPECT_EQ (UserPresetsFolder().findChildFiles (juce::File::findFiles, true, "Crunch*").size(), 0);
    EXPECT_FLOAT_EQ (library.getDownloadProgress(), 2.0f / 3.0f);
    for (const auto value : seen)
        EXPECT_TRUE (value == 0.0f || value == 1.0f / 3.0f || value == 2.0f / 3.0f) << value;
    EXPECT_EQ (service.standIn.getRequests ("presets/get_preset/").size(), 3);
}

// How a pack download ended, read back by its pack: done when every preset of the pack arrived, otherwise
// failed with what went wrong; another pack's id reads none, and so does a download stopped by hand.
TEST (LibraryDownloads, APackDownloadSaysHowItEnded)
{
    using Outcome = PackDownloader::Outcome;
    StandInService service;
    LibraryManager library;
    prepareWarmKeys (library);
    const auto folder = UserPresetsFolder().getChildFile ("Fervane 5/Warm Keys");

    struct Case
    {
        const char* what;
        std::function<void()> serviceAnswers;
        Outcome outcome;
        const char* reason;
    };
    const auto failing = [&service] (const char* endpoint, const juce::String& onlyPreset = {})
    {
        return [&service, endpoint, onlyPreset]
        {
            service.standIn.setHandler (endpoint,
                                        [&service, onlyPreset] (const ServiceStandIn::Request& request)
                                        {
                                            if (onlyPreset.isEmpty() || request.field ("preset_name") == onlyPreset)
                                                return ServiceStandIn::Reply::json ("", 500);
                                            return service.standIn.getCatalogue().answer (request);
                                        });
        };
    };
    const Case cases[] = {
        { "every preset arrives", [] {}, Outcome::done, "" },
        { "one preset file is missing", failing ("presets/download_preset/", "Soft Glow"), Outcome::failed,
          "1 of 2 presets did not arrive" },
        { "no preset file comes", failing ("presets/download_preset/"), Outcome::failed,
          "none of its presets arrived" },
        { "the service does not answer", failing ("presets/get_preset/"), Outcome::failed,
          "the service did not answer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        service.standIn.setHandler ("presets/download_preset/", {});
        service.standIn.setHandler ("presets/get_preset/", {});
        c.serviceAnswers();

        library.downloadPack ("Fervane 5", 11);
        EXPECT_EQ (library.getPackDownloadResult (11).outcome, Outcome::running);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! library.isDownloadingPack (11); }, 30000));
        const auto result = library.getPackDownloadResult (11);
        EXPECT_EQ (result.outcome, c.outcome);
        EXPECT_EQ (result.reason, juce::String (c.reason));
        EXPECT_EQ (library.getPackDownloadResult (12).outcome, Outcome::none);
    }

    service.standIn.hold();
    library.downloadPack ("Fervane 5", 11);
    ASSERT_TRUE (library.cancelPackDownload());
    service.standIn.release();
    EXPECT_EQ (library.getPackDownloadResult (11).outcome, Outcome::none) << "stopped by hand";
}

// Cancelling a pack download while the service keeps it waiting ends the download at once (the
// download's own wait of a second is not used up) and sends nothing more.
TEST (LibraryDownloads, CancellingAPackDownloadEndsIt)
{
    StandInService service;
    LibraryManager library;
    prepareWarmKeys (library);

    service.standIn.hold();
    library.downloadPack ("Fervane 5", 11);
    EXPECT_TRUE (library.isDownloadingPack (11));
    EXPECT_FALSE (library.isDownloadingPack (12));
    ASSERT_TRUE (
        pumpMessageLoopUntil ([&] { return ! service.standIn.getRequests ("presets/get_preset/").isEmpty(); }));

    EXPECT_TRUE (library.cancelPackDownload()) << "the download ended within its second";
    EXPECT_FALSE (library.isDownloadingPack (11));
    service.standIn.release();
    pumpMessageLoop (200);
    EXPECT_EQ (service.standIn.getRequests ("presets/get_preset/").size(), 1);
    EXPECT_EQ (service.standIn.getRequests ("presets/download_preset/").size(), 0);
}
