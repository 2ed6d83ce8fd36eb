#include <gtest/gtest.h>

#include "ServiceStandIn.h"
#include "core/shared/SharedConstants.h"
#include "online/API_Adaptor.h"
#include "support/TestSupport.h"

namespace
{
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A waits-until helper that also lets the client's timer run. */
bool settle (API_Adaptor& client, int timeoutMs = 30000)
{
    return pumpMessageLoopUntil ([&] { return client.getNumUnfinishedDownloads() == 0 && ! client.isThreadRunning(); },
                                 timeoutMs);
}
} // namespace

// Addresses map to files inside their folder only: names are decoded, "_" and "+" become spaces, and
// empty, ".", ".." and drive parts (also escaped ones) are dropped; what would leave the folder, or
// leaves nothing, maps to no file. The browser's mapping is the same function.
TEST (Downloads, AddressesMapInsideTheirFolderOnly)
{
    API_Adaptor::setBaseAddress ("http://127.0.0.1:9/");

    struct Row
    {
        const char* path;
        const char* expected; // relative to the Downloads folder; "" = refused
    };
    const Row rows[] = {
        { "API/Media/My_Pack/Kick_01.wav", "API/Media/My Pack/Kick 01.wav" },
        { "media/My%5FPack/a+b.wav", "media/My Pack/a b.wav" },
        { "../../etc/passwd", "etc/passwd" },
        { "%2e%2e%2f%2e%2e%2fetc/x.wav", "etc/x.wav" },
        { "media/..%2f..%2f..%2fx.wav", "media/x.wav" },
        { "%2Fetc%2Fpasswd", "etc/passwd" },
        { "C:%5CWindows%5Cevil.dll", "Windows/evil.dll" },
        { "media/C:evil.wav", "media/evil.wav" },
        { "....//x.wav", "x.wav" },
        { "a/%01/b.wav", "a/b.wav" },
        { "", "" },
        { "..%2f..", "" },
    };

    const auto root = UserDownloadsFolder();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const juce::URL url ("http://127.0.0.1:9/" + juce::String (row.path));
        const auto file = API_Adaptor::getLocalFileForURL (url);
        const auto expected = juce::String (row.expected);
        EXPECT_EQ (file, expected.isEmpty() ? juce::File() : root.getChildFile (expected));
        EXPECT_TRUE (file == juce::File() || file.isAChildOf (root));
        EXPECT_EQ (resolveDownloadCachePath (url), file);
    }

    // Preset addresses map to Presets / product / preset, whatever their other fields, and stay inside.
    const auto preset = [] (const juce::String& product, const juce::String& name)
    {
        return API_Adaptor::getLocalFileForURL (API_Adaptor::makeAddress ("presets/download_preset/")
                                                    .withParameter ("preset_name", name)
                                                    .withParameter ("product_name", product)
                                                    .withParameter ("other", "x"));
    };
    EXPECT_EQ (preset ("Fervane 5", "Warm Drive"), UserPresetsFolder().getChildFile ("Fervane 5/Warm Drive.fx"));
    EXPECT_TRUE (preset ("../../etc", "../../passwd").isAChildOf (UserPresetsFolder()));
    EXPECT_TRUE (preset ("/etc", "C:\\x").isAChildOf (UserPresetsFolder()));
    EXPECT_EQ (preset ("", "Warm Drive"), juce::File());
    EXPECT_EQ (preset ("Fervane 5", ".."), juce::File());

    // A preview maps to the full file of the same name when the library has it.
    const auto preview = juce::URL ("http://127.0.0.1:9/media/Kick_01_p.mp3");
    const auto full = root.getChildFile ("media/Kick 01.wav");
    ASSERT_TRUE (full.getParentDirectory().createDirectory() && full.replaceWithText ("wav"));
    EXPECT_EQ (API_Adaptor::getLocalFileForURL (preview, true), full);
    EXPECT_EQ (API_Adaptor::getLocalFileForURL (preview, false), root.getChildFile ("media/Kick 01 p.mp3"));
}

// A download arrives under its temporary name, lands under its mapped name and is reported as a
// "file:" reply with its full path; while it runs, the final and the temporary name count as
// downloading. An existing preset is replaced only once the new one is complete.
TEST (Downloads, FilesArriveUnderTemporaryNamesAndReplacePresets)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    server.hold();
    client.downloadFile (juce::URL (server.getBaseAddress() + "media/clips/Kick_01.wav"));
    const auto target = UserDownloadsFolder().getChildFile ("media/clips/Kick 01.wav");
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_TRUE (client.isDownloading (target));
    EXPECT_TRUE (client.isDownloading (target.getSiblingFile ("Kick 01.wav.tmp")));
    EXPECT_FALSE (client.isDownloading (target.getSiblingFile ("Kick 02.wav")));
    server.release();

    ASSERT_TRUE (settle (client));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_GT (target.getSize(), 44);
    EXPECT_FALSE (target.getSiblingFile ("Kick 01.wav.tmp").exists());
    const auto reply = client.getLastResponse();
    EXPECT_EQ (reply.text, target.getFullPathName());
    EXPECT_TRUE (reply.url.toString (false).startsWith ("file"));

    // Any other existing file is not downloaded again.
    server.clearRequests();
    client.downloadFile (juce::URL (server.getBaseAddress() + "media/clips/Kick_01.wav"));
    ASSERT_TRUE (settle (client));
    EXPECT_TRUE (server.getRequests().isEmpty());

    // An existing preset keeps its content until the new one is complete.
    const auto preset = UserPresetsFolder().getChildFile ("Fervane 5/Warm Keys/Warm Drive.fx");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory() && preset.replaceWithText ("old"));
    server.hold();
    client.downloadPreset ("Warm Drive", "Fervane 5", "Warm Keys");
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_TRUE (client.isDownloading (preset.getSiblingFile ("Warm Drive.fx.tmp")));
    EXPECT_EQ (preset.loadFileAsString(), "old");
    server.release();
    ASSERT_TRUE (settle (client));
    EXPECT_TRUE (preset.loadFileAsString().contains ("Warm Drive"));
    EXPECT_FALSE (preset.getSiblingFile ("Warm Drive.fx.tmp").exists());
}

// Failed downloads leave nothing and report nothing: an HTTP error page, an empty body, a link that is
// not http(s) or plain http off the loopback host, and a file that cannot be moved into place.
TEST (Downloads, FailuresLeaveNothingBehind)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    server.addFile ("media/missing.wav", bytesOf ("<html>not found</html>"), "text/html", 404);
    server.addFile ("media/broken.wav", bytesOf ("<html>error</html>"), "text/html", 500);
    server.addFile ("media/empty.wav", {}, "audio/wav", 200);
    server.addFile ("media/dir.wav", bytesOf ("RIFF"), "audio/wav", 200);

    const auto folder = UserDownloadsFolder().getChildFile ("media");
    const auto directoryInTheWay = folder.getChildFile ("dir.wav");
    ASSERT_TRUE (directoryInTheWay.getChildFile ("keep").createDirectory());

    for (const auto* name : { "missing.wav", "broken.wav", "empty.wav", "dir.wav" })
        client.downloadFile (juce::URL (server.getBaseAddress() + "media/" + name));
    ASSERT_TRUE (settle (client));
    EXPECT_EQ (server.getRequests().size(), 4);

    for (const auto* name : { "missing.wav", "broken.wav", "empty.wav" })
    {
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
        EXPECT_FALSE (folder.getChildFile (juce::String (name) + ".tmp").exists()) << name;
    }
    EXPECT_TRUE (directoryInTheWay.getChildFile ("keep").isDirectory());
    EXPECT_FALSE (folder.getChildFile ("dir.wav.tmp").exists());
    EXPECT_EQ (client.getNumResponses(), 0);

    server.clearRequests();
    client.downloadFile (juce::URL ("file:///etc/passwd"));
    client.downloadFile (juce::URL ("http://example.invalid/media/a.wav"));
    client.downloadFile (juce::URL ("ftp://127.0.0.1/media/a.wav"));
    client.downloadFile (juce::String());
    EXPECT_EQ (client.getNumUnfinishedDownloads(), 0);
    EXPECT_EQ (client.getNumQueuedRequests(), 0);
}

// At most 32 downloads run at once; a 33rd waits for a free slot instead of being dropped, and the
// count of unfinished downloads includes it.
TEST (Downloads, AThirtyThirdDownloadWaitsForASlot)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;

    constexpr int count = API_Adaptor::maxDownloads + 1;
    for (int i = 0; i < count; ++i)
        server.addFile ("media/f" + juce::String (i) + ".wav", bytesOf ("file " + juce::String (i)), "audio/wav");

    server.hold();
    for (int i = 0; i < count; ++i)
        client.downloadFile (juce::URL (server.getBaseAddress() + "media/f" + juce::String (i) + ".wav"));

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return server.getRequests().size() == API_Adaptor::maxDownloads; }));
    pumpMessageLoop (400);
    EXPECT_EQ (server.getRequests().size(), API_Adaptor::maxDownloads);
    EXPECT_EQ (client.getNumUnfinishedDownloads(), count);
    EXPECT_TRUE (client.isDownloading());

    server.release();
    ASSERT_TRUE (settle (client));
    EXPECT_EQ (server.getRequests().size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ (UserDownloadsFolder().getChildFile ("media/f" + juce::String (i) + ".wav").loadFileAsString(),
                   "file " + juce::String (i));
}

// Destroying a client cancels its running downloads: no file, no temporary file, within the time-out.
TEST (Downloads, DestroyingTheClientCancelsDownloads)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    auto client = std::make_unique<API_Adaptor>();

    server.hold();
    client->downloadFile (juce::URL (server.getBaseAddress() + "media/clips/Kick_01.wav"));
    ASSERT_TRUE (server.waitForRequests (1));

    const auto start = juce::Time::getMillisecondCounter();
    client.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1500u);
    server.release();
    EXPECT_FALSE (UserDownloadsFolder().getChildFile ("media/clips/Kick 01.wav").exists());
}

// A download longer than the client's limit (as the service announces it) fails and leaves nothing; one
// of exactly the limit arrives.
TEST (Downloads, ADownloadOverTheLimitLeavesNothing)
{
    ServiceStandIn server;
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    API_Adaptor client;
    EXPECT_EQ (client.maxDownloadBytes.load(), (juce::int64) 2 << 30);
    client.maxDownloadBytes = 1000;

    server.addFile ("media/over.wav", juce::MemoryBlock (1001, true), "audio/wav");
    server.addFile ("media/limit.wav", juce::MemoryBlock (1000, true), "audio/wav");
    client.downloadFile (juce::URL (server.getBaseAddress() + "media/over.wav"));
    client.downloadFile (juce::URL (server.getBaseAddress() + "media/limit.wav"));
    ASSERT_TRUE (settle (client));

    const auto folder = UserDownloadsFolder().getChildFile ("media");
    EXPECT_FALSE (folder.getChildFile ("over.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("over.wav.tmp").exists());
    EXPECT_EQ (folder.getChildFile ("limit.wav").getSize(), 1000);
}
