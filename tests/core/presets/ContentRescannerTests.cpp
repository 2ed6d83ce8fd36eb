#include "core/ServiceTestHelpers.h"

#include "core/ParamTestHelpers.h"
#include "core/presets/PresetScanner.h"

using namespace servicetest;

namespace
{
using Scanner = InternalPlugin::Preset_Scanner;

juce::File desktop()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}
juce::File exportFolder()
{
    return desktop().getChildFile ("pack_installers/Test_Synth");
}

/** The developer account of the stand-in, signed in, with short waits in the rescanner. */
class ContentRescannerTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        Scanner::waitStepMs = 5;
        signIn ("dev@quillmeresoftware.com", 1);
    }

    void TearDown() override { Scanner::waitStepMs = 100; }

    /** Starts a job and pumps the message loop until it has ended. */
    static void runJob (InternalPlugin& p, int mode)
    {
        ASSERT_TRUE (p.startContentRescan (mode));
        ASSERT_NE (p.getContentRescanner(), nullptr);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p.getContentRescanner()->isThreadRunning(); }, 60000));
        pumpMessageLoop (50);
    }

    /** A preset file of the product in a pack folder of a Presets root, naming its pack. */
    static juce::File writePackPreset (const juce::File& presetsRoot, const juce::String& pack,
                                       const juce::String& name, const juce::String& packInFile)
    {
        return writePreset (presetsRoot.getChildFile (product).getChildFile (pack).getChildFile (name + ".fx"),
                            makePresetTree (name, name, { { "pack", packInFile } }));
    }

    juce::StringArray uploadedNames() const
    {
        juce::StringArray names;
        for (const auto& r : server.getRequests ("presets/upload_preset/"))
            names.add (r.field ("name"));
        return names;
    }
};

/** The texts that begin with prefix, in order. */
juce::StringArray startingWith (const juce::StringArray& texts, const juce::String& prefix)
{
    juce::StringArray result;
    for (const auto& t : texts)
        if (t.startsWith (prefix))
            result.add (t);
    return result;
}

/** Every file below a folder, as paths relative to it. */
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}
} // namespace

// Developer jobs start only for an account whose e-mail is a developer identity (ignoring case),
// not for one that merely contains it; the service refuses a re-upload of a catalogue preset from
// anybody else.
TEST_F (ContentRescannerTest, JobsRunOnlyForDeveloperAccounts)
{
    struct Row
    {
        const char* email;
        bool developer;
    };

    const Row rows[] = {
        { "dev@quillmeresoftware.com", true },
        { "DEV@QuillmereSoftware.com", true },
        { "quillmere-dev", true },
        { "dev@quillmeresoftware.com.example.org", false },
        { "notquillmere-dev@example.org", false },
        { MySharedData::signedOutEmail, false },
    };

    desktop().getChildFile ("broken clip list.txt").replaceWithText ("old");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.email);
        signIn (row.email, 1);
        PresetProcessor p;
        EXPECT_EQ (p.startContentRescan (99), row.developer);
        EXPECT_EQ (p.getContentRescanner() != nullptr, row.developer);

        if (row.developer)
        {
            EXPECT_EQ (p.getContentRescanner()->getThreadName(), "QM Content RESCANNER");
            EXPECT_EQ (desktop().getChildFile ("broken clip list.txt").getSize(), 0);
        }
    }

    juce::TemporaryFile file (".fx");
    ASSERT_TRUE (file.getFile().replaceWithText ("<Preset/>"));
    auto preset = makePresetTree ("Warm Pad", "x", { { "id", 301 }, { "pack", "Keys" } });
    API_Adaptor client;

    signIn ("ann@example.com", 7);
    EXPECT_FALSE (client.uploadPreset (preset, file.getFile(), true).tree.getChildWithName ("preset").isValid());
    EXPECT_EQ (requestsTo ("presets/upload_preset/"), 1);
    signIn ("dev@quillmeresoftware.com", 1);
    EXPECT_EQ ((int) client.uploadPreset (preset, file.getFile(), true).tree.getChildWithName ("preset")["id"], 301);
}

// Job 1 walks the preset list as it stands when it starts, with a toast per name; it refreshes,
// re-saves and uploads each name unless it equals the one just handled.
TEST_F (ContentRescannerTest, RefreshAllHandlesEveryNameButAnImmediateRepeat)
{
    struct Row
    {
        juce::StringArray names;
        juce::StringArray toasts;
        juce::StringArray uploads;
    };

    const Row rows[] = {
        { { "Alpha", "Beta", "Alpha" },
          { "REFRESH - Alpha 33.3", "REFRESH - Beta 66.7", "REFRESH - Alpha 100.0" },
          { "Alpha", "Beta", "Alpha" } },
        { { "Alpha", "Alpha", "Beta" },
          { "REFRESH - Alpha 33.3", "REFRESH - Alpha 66.7", "REFRESH - Beta 100.0" },
          { "Alpha", "Beta" } },
    };

    for (const auto* name : { "Alpha", "Beta" })
        writePackPreset (UserPresetsFolder(), "Keys", name, "Keys");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.names.joinIntoString (","));
        server.clearRequests();
        PresetProcessor p;
        p.setAsMasterProcessor (true);
        p.getPresetCatalogue().setPresetNames (row.names);
        ToastRecorder toasts;

        runJob (p, Scanner::refreshAllMode);

        EXPECT_EQ (startingWith (toasts.texts(), "REFRESH"), row.toasts);
        EXPECT_EQ (uploadedNames(), row.uploads);
        EXPECT_TRUE (userProductFolder().getChildFile ("Keys/Alpha.fx").existsAsFile()) << "re-saved into its pack";
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return toasts.texts().contains ("Preset Saved"); }));
    }
}

// Job 2 loads every preset that the service lists for the current preset's pack, which fetches the
// missing ones into the pack's folder, and refreshes each from the service.
TEST_F (ContentRescannerTest, DownloadAllPackPresetsFetchesTheListedPresets)
{
    PresetProcessor p;
    p.setAsMasterProcessor (true);
    p.getMeta().setProperty ("pack", "Keys", nullptr);

    runJob (p, Scanner::downloadPackMode);

    ASSERT_EQ (server.getRequests ("presets/get_pack/").size(), 1);
    EXPECT_EQ (server.getRequests ("presets/get_pack/")[0].field ("pack_name"), "Keys");
    EXPECT_EQ (server.getRequests ("presets/get_pack/")[0].field ("product_name"), product);

    for (const auto* name : { "Warm Pad", "Soft Glow" })
        EXPECT_TRUE (pumpMessageLoopUntil (
            [&] {
                return userProductFolder()
                    .getChildFile ("Keys")
                    .getChildFile (juce::String (name) + ".fx")
                    .existsAsFile();
            }))
            << name;

    juce::StringArray asked;
    for (const auto& r : server.getRequests ("presets/download_preset/"))
        asked.addIfNotAlreadyThere (r.field ("preset_name"));
    asked.sort (false);
    EXPECT_EQ (asked, juce::StringArray ({ "Soft Glow", "Warm Pad" }));
}

// Job 3: a preset is exported with its media under pack_installers/product/pack, mirroring the data
// folder that holds each file, also for a machine-wide preset; presets of "User", of the product
// folder itself, and presets already exported are left alone.
TEST_F (ContentRescannerTest, ExportCopiesPresetAndMediaInsideTheirPackFolder)
{
    writePackPreset (MachinePresetsFolder(), "Keys", "Deep", "Keys");
    writePackPreset (UserPresetsFolder(), "User", "Mine", "User");
    writePreset (userProductFolder().getChildFile ("Loose.fx"), makePresetTree ("Loose", "x"));
    writePackPreset (UserPresetsFolder(), "Grit", "Done", "Grit");

    const auto media = UserDownloadsFolder().getChildFile ("media/clips/Kick 01.wav");
    media.getParentDirectory().createDirectory();
    ASSERT_TRUE (media.replaceWithText ("wave"));

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    auto entry = p.getPresetEntry ("Deep");
    entry.setProperty ("pack", "Keys", nullptr);
    entry.getOrCreateChildWithName ("asset", nullptr)
        .setProperty ("id", 201, nullptr)
        .setProperty ("download_link", server.getBaseAddress() + "media/clips/Kick_01.wav", nullptr);
    p.getPresetEntry ("Done").setProperty ("pack", "Grit", nullptr);

    const auto existing = exportFolder().getChildFile ("Grit/Presets/Test Synth/Grit/Done.fx");
    existing.getParentDirectory().createDirectory();
    ASSERT_TRUE (existing.replaceWithText ("exported before"));

    for (const auto* name : { "Deep", "Mine", "Loose", "Done" })
    {
        p.getMeta().setProperty ("name", name, nullptr);
        runJob (p, Scanner::exportCurrentMode);
    }

    EXPECT_EQ (filesBelow (desktop().getChildFile ("pack_installers")),
               juce::StringArray ({ "Test_Synth/Grit/Presets/Test Synth/Grit/Done.fx",
                                    "Test_Synth/Keys/Downloads/media/clips/Kick 01.wav",
                                    "Test_Synth/Keys/Presets/Test Synth/Keys/Deep.fx" }));
    EXPECT_EQ (existing.loadFileAsString(), "exported before");
    EXPECT_EQ (exportFolder().getChildFile ("Keys/Presets/Test Synth/Keys/Deep.fx").loadFileAsString(),
               MachinePresetsFolder().getChildFile ("Test Synth/Keys/Deep.fx").loadFileAsString());
    EXPECT_EQ (server.getRequests ("presets/upload_preset/").size(), 0);
}

// A preset whose index entry names another pack than its folder is loaded, given its folder's name
// as its pack and re-saved (without upload) before it is copied.
TEST_F (ContentRescannerTest, ExportResavesAPresetWhoseEntryNamesAnotherPack)
{
    writePackPreset (UserPresetsFolder(), "Keys", "Drift", "Old");

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    p.getPresetEntry ("Drift").setProperty ("pack", "Old", nullptr);
    p.getMeta().setProperty ("name", "Drift", nullptr);

    runJob (p, Scanner::exportCurrentMode);

    const auto exported = exportFolder().getChildFile ("Keys/Presets/Test Synth/Keys/Drift.fx");
    ASSERT_TRUE (exported.existsAsFile());
    const auto xml = juce::parseXML (exported);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("pack"), "Keys");
    EXPECT_EQ (p.getMeta()["pack"].toString(), "Keys");
    EXPECT_EQ (server.getRequests ("presets/upload_preset/").size(), 0);
}

// Job 4 exports every pack but "User", with a toast per preset, and packs each exported folder into
// an archive whose entries unpack into the user data folder.
TEST_F (ContentRescannerTest, ExportAllPacksAndArchivesThem)
{
    for (const auto* name : { "Alpha", "Beta" })
        writePackPreset (UserPresetsFolder(), "Keys", name, "Keys");
    writePackPreset (UserPresetsFolder(), "User", "Mine", "User");

    PresetProcessor p;
    p.setAsMasterProcessor (true);

    for (const auto* pack : { "Keys", "User" })
        p.packsTree.getOrCreateChildWithName (pack, nullptr).setProperty ("name", pack, nullptr);
    for (const auto* name : { "Alpha", "Beta" })
        p.getPresetEntry (name).setProperty ("pack", "Keys", nullptr);

    ToastRecorder toasts;
    runJob (p, Scanner::exportAllMode);

    // In the order the library lists the pack's files.
    const auto exports = startingWith (toasts.texts(), "EXPORT");
    ASSERT_EQ (exports.size(), 2);
    EXPECT_TRUE (exports[0].startsWith ("EXPORT - Keys : ") && exports[0].endsWith (" 0.0%")) << exports[0];
    EXPECT_TRUE (exports[1].startsWith ("EXPORT - Keys : ") && exports[1].endsWith (" 50.0%")) << exports[1];
    EXPECT_NE (exports[0].containsWholeWord ("Alpha"), exports[1].containsWholeWord ("Alpha"));
    EXPECT_FALSE (exportFolder().getChildFile ("User").exists());

    const auto archive = exportFolder().getChildFile ("Keys.zip");
    ASSERT_TRUE (archive.existsAsFile());
    juce::ZipFile zip (archive);
    juce::StringArray entries;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        entries.add (zip.getEntry (i)->filename);
    entries.sort (false);
    EXPECT_EQ (entries, juce::StringArray ({ "Presets/Test Synth/Keys/Alpha.fx", "Presets/Test Synth/Keys/Beta.fx" }));
}

// Destroying the processor during a job ends the job within the stop time-out: while a synchronous
// request waits for the service, and while a job waits for loads.
TEST_F (ContentRescannerTest, DestroyingTheProcessorEndsARunningJobInTime)
{
    for (const auto* name : { "Alpha", "Beta", "Gamma" })
        writePackPreset (UserPresetsFolder(), "Keys", name, "Keys");

    {
        auto p = std::make_unique<PresetProcessor>();
        p->setAsMasterProcessor (true);
        p->getMeta().setProperty ("name", "Warm Pad", nullptr);
        // The first settings load holds the load/save lock, which the refresh only tries.
        pumpMessageLoop (200);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p->isBusy(); }));
        server.hold();
        ASSERT_TRUE (p->startContentRescan (Scanner::refreshCurrentMode));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("presets/get_preset/") == 1; }));

        const auto started = juce::Time::getMillisecondCounter();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u) << "while a request waits";
        server.release();
    }

    {
        Scanner::waitStepMs = 100;
        auto p = std::make_unique<PresetProcessor>();
        p->setAsMasterProcessor (true);
        p->getPresetCatalogue().setPresetNames ({ "Alpha", "Beta", "Gamma" });
        ToastRecorder toasts;
        ASSERT_TRUE (p->startContentRescan (Scanner::refreshAllMode));
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return startingWith (toasts.texts(), "REFRESH").size() == 1; }));
        pumpMessageLoop (300);

        const auto started = juce::Time::getMillisecondCounter();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u) << "while a load is waited for";
        EXPECT_LT (startingWith (toasts.texts(), "REFRESH").size(), 3);
    }
}

// A second command while a job runs stops that job before the new one begins.
TEST_F (ContentRescannerTest, ASecondCommandStopsTheRunningJobFirst)
{
    Scanner::waitStepMs = 100;
    for (const auto* name : { "Alpha", "Beta", "Gamma" })
        writePackPreset (UserPresetsFolder(), "Keys", name, "Keys");

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    p.getPresetCatalogue().setPresetNames ({ "Alpha", "Beta", "Gamma" });
    ToastRecorder toasts;
    ASSERT_TRUE (p.startContentRescan (Scanner::refreshAllMode));
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return startingWith (toasts.texts(), "REFRESH").size() == 1; }));

    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (p.startContentRescan (99));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 4000u);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p.getContentRescanner()->isThreadRunning(); }));
    pumpMessageLoop (500);
    EXPECT_EQ (startingWith (toasts.texts(), "REFRESH"), juce::StringArray ({ "REFRESH - Alpha 33.3" }));
    EXPECT_EQ (uploadedNames().size(), 0);
}
