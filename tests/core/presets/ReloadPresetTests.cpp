#include "core/ServiceTestHelpers.h"
#include "core/shared/DisplayMessage.h"

using namespace servicetest;

namespace
{
juce::MemoryBlock presetFileBytes (const juce::ValueTree& tree)
{
    const auto text = tree.createXml()->toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** Starts from empty preset folders: run directly, the program runs its tests in one process, and a
    copy an earlier test downloaded (dated within the same second on a file system that counts whole
    seconds) would be as new as the one this test writes. */
class ReloadPresetTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        userProductFolder().deleteRecursively();
        machineProductFolder().deleteRecursively();
        PresetCatalogue::forgetLastRequest();
    }

    /** The service's "Warm Pad" (pack "Keys"), marked "fresh". */
    void serveFreshWarmPad()
    {
        server.getCatalogue().addPreset (
            { 301, "Warm Pad", product, "Keys", "warm", 2.0, presetFileBytes (makePresetTree ("Warm Pad", "fresh")) });
    }

    /** A local "Keys/Warm Pad.fx" marked "stale"; it carries a version, so its load asks the service for
        nothing. */
    juce::File writeVersionedStaleWarmPad (juce::Time modified = {})
    {
        return writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                            makePresetTree ("Warm Pad", "stale", { { "product_version", "1.0" } }), modified);
    }

    /** p as the master with the stale "Warm Pad" loaded, and nothing asked of the service; false when that
        never came about. */
    bool loadStaleWarmPad (PresetProcessor& p)
    {
        p.setAsMasterProcessor (true);
        if (! pumpMessageLoopUntil ([&] { return ! p.isBusy(); }))
            return false;
        p.loadPreset ("Warm Pad", true);
        return pumpMessageLoopUntil ([&] { return loadedMarker (p) == "stale" && ! p.isBusy(); })
               && downloadsOnceIdle (p) == 0;
    }

    /** The downloads the processor asked for, counted once its client has none left to send. */
    int downloadsOnceIdle (PresetProcessor& p)
    {
        EXPECT_TRUE (pumpMessageLoopUntil ([&] { return ! p.isBusy() && ! p.api.isDownloading(); }, 30000));
        return requestsTo ("presets/download_preset/");
    }
};

/** Collects the toasts raised while it lives (message thread). */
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

    juce::String joined() const
    {
        const juce::ScopedLock sl (lock);
        return texts.joinIntoString (" | ");
    }

    juce::CriticalSection lock;
    juce::StringArray texts;
    DisplayMessageSink previous;
};

void signOut()
{
    MySharedData::getInstance()->getUserData().setProperty ("email", MySharedData::signedOutEmail, nullptr);
}
} // namespace

// The refresh button's reload: the service's copy replaces the local one, the processor starts from
// empty trees and loads it; without a current preset nothing is asked.
TEST_F (ReloadPresetTest, ReloadReplacesTheLocalCopyWithTheServicesFile)
{
    const auto local = writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                                    makePresetTree ("Warm Pad", "stale"));
    serveFreshWarmPad();
    signIn ("pat@example.com", 7);

    {
        PresetProcessor idle;
        idle.setAsMasterProcessor (true);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! idle.isBusy(); }));
        idle.reloadCurrentPreset();
        pumpMessageLoop (300);
        EXPECT_EQ (requestsTo ("presets/download_preset/"), 0) << "no current preset: nothing to reload";
    }

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p.isBusy(); }));
    p.loadPreset ("Warm Pad", true);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "stale" && ! p.isBusy(); }));
    p.getMeta().setProperty ("tags", "left over", nullptr);

    // The local copy carries no version, so the load also asked for a newer one, which lands as a
    // second copy: the reload must ask again and must not fall back on either local copy.
    ASSERT_TRUE (pumpMessageLoopUntil (
        [&] { return p.findPresetFile (product, "Warm Pad").loadFileAsString().contains ("fresh"); }, 30000));
    ASSERT_EQ (downloadsOnceIdle (p), 1);

    p.reloadCurrentPreset();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "fresh" && ! p.isBusy(); }, 30000));
    EXPECT_FALSE (p.getMeta().hasProperty ("tags")) << "the fresh copy loads onto empty metadata";
    EXPECT_EQ (downloadsOnceIdle (p), 2) << "the service's own copy, just loaded, asks for no newer one";
    EXPECT_EQ (p.getPresetName(), "Warm Pad");
    const auto fresh = p.findPresetFile (product, "Warm Pad");
    ASSERT_TRUE (fresh.existsAsFile()) << "the downloaded copy takes the local one's place";
    EXPECT_TRUE (fresh.loadFileAsString().contains ("fresh"));
    // The fresh copy landed beside the pack's old one (the service's file names no pack): no fresh copy
    // replaced that one, so it stays, and it is not what loads.
    EXPECT_TRUE (local.loadFileAsString().contains ("stale"));
    EXPECT_NE (fresh, local);
}

// The background update's download lands while the message thread is busy, and the reload comes
// before its reply is handled: that late reply neither ends the refresh nor moves the refresh's copy
// (in place a moment before its own landing) into a pack folder, and the refresh's copy loads. The
// copy's move is a race: it showed in about 3 of 100 runs with 8 programs side by side.
TEST_F (ReloadPresetTest, AReloadBeforeTheBackgroundUpdatesReplyIsHandledStillLoadsTheFreshCopy)
{
    writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                 makePresetTree ("Warm Pad", "stale"));
    serveFreshWarmPad();

    PresetProcessor p;
    p.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p.isBusy(); }));

    server.hold();
    p.loadPreset ("Warm Pad", true);
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "stale" && ! p.isBusy(); }))
        << "loaded: " << loadedMarker (p) << ", busy: " << p.isBusy();
    ASSERT_TRUE (server.waitForRequests (1));

    // The update lands without the message loop running: its reply stays queued behind the reload.
    server.release();
    const auto landed = [&] { return p.findPresetFile (product, "Warm Pad").loadFileAsString().contains ("fresh"); };
    for (int waited = 0; ! landed() && waited < 30000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_TRUE (landed());
    juce::Thread::sleep (300);

    // Signed in only now: the account request a signed-in start makes would queue ahead of the update.
    signIn ("pat@example.com", 7);
    p.reloadCurrentPreset();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "fresh" && ! p.isBusy(); }, 30000));
    EXPECT_EQ (downloadsOnceIdle (p), 2);
    EXPECT_EQ (p.getPresetName(), "Warm Pad");
}

// The refresh loads the copy that came, not whichever copy of the name reads as newest: a local copy
// dated later (another machine's clock, or the same second where times count whole seconds) loses.
// That copy is the service's own, so no newer one is asked for.
TEST_F (ReloadPresetTest, ARefreshLoadsTheCopyThatCameWhateverTheLocalCopysDate)
{
    const struct
    {
        const char* label;
        juce::RelativeTime localAge;
    } rows[] = {
        { "local copy older", juce::RelativeTime::hours (1) },
        { "local copy dated later", juce::RelativeTime::hours (-1) },
    };

    signIn ("pat@example.com", 7);
    serveFreshWarmPad();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        userProductFolder().deleteRecursively();
        server.clearRequests();
        const auto local = writeVersionedStaleWarmPad (juce::Time::getCurrentTime() - row.localAge);
        ToastRecorder toasts;
        PresetProcessor p;
        ASSERT_TRUE (loadStaleWarmPad (p));

        p.reloadCurrentPreset();

        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toasts.joined().contains ("Refreshed"); }, 30000))
            << "toasts: " << toasts.joined();
        EXPECT_EQ (downloadsOnceIdle (p), 1);
        EXPECT_EQ (loadedMarker (p), "fresh");
        EXPECT_TRUE (local.loadFileAsString().contains ("stale")) << "the pack's copy is not replaced";
    }
}

// A refresh that gets no fresh copy (nobody signed in, a preset the service does not know, no
// connection, a reply that is no preset) leaves the musician's file byte for byte and the loaded
// preset as they were, and says why.
TEST_F (ReloadPresetTest, ARefreshWithoutAFreshCopyKeepsTheFileAndSaysWhy)
{
    struct Row
    {
        const char* label;
        bool signedIn;
        bool reachable;
        const char* serviceCopy; // nullptr: the service does not know the preset
        const char* says;
    };
    // Rows with a service copy come last: the stand-in replaces its entry but never forgets it.
    const Row rows[] = {
        { "unknown to the service", true, true, nullptr, "does not know" },
        { "service unreachable", true, false, nullptr, "could not be reached" },
        { "signed out", false, true, "<Preset name=\"My Crunch\"><asset/><TestSynth marker=\"server\"/></Preset>",
          "Sign in" },
        { "reply is no preset", true, true, "<html>Service maintenance</html>", "damaged" },
        { "reply is not XML", true, true, "Service maintenance", "damaged" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        const auto mine = writePreset (
            userProductFolder().getChildFile ("User/My Crunch.fx"),
            makePresetTree ("My Crunch", "mine", { { "pack", "User" }, { "product_version", "1.0" } }));
        const auto original = mine.loadFileAsString();

        if (row.serviceCopy != nullptr)
            server.getCatalogue().addPreset ({ 401, "My Crunch", product, "User", "", 0.0,
                                               juce::MemoryBlock (row.serviceCopy, std::strlen (row.serviceCopy)) });
        API_Adaptor::setBaseAddress (row.reachable ? server.getBaseAddress() : juce::String ("http://127.0.0.1:9/"));
        if (row.signedIn)
            signIn ("pat@example.com", 7);
        else
            signOut();
        const auto requestsBefore = requestsTo ("presets/download_preset/");

        {
            ToastRecorder toasts;
            PresetProcessor p;
            p.setAsMasterProcessor (true);
            ASSERT_TRUE (pumpMessageLoopUntil ([&] { return ! p.isBusy(); }));
            p.loadPreset ("My Crunch", true);
            ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "mine" && ! p.isBusy(); }));

            p.reloadCurrentPreset();

            ASSERT_TRUE (pumpMessageLoopUntil ([&] { return toasts.joined().contains (row.says); }, 30000))
                << "toasts: " << toasts.joined();
            EXPECT_TRUE (toasts.joined().contains ("\"My Crunch\"")) << toasts.joined();
            // Late replies (the load's own update included) have their chance to do harm.
            pumpMessageLoopUntil ([&] { return ! p.isBusy() && ! p.api.isDownloading(); });
            pumpMessageLoop (300);

            EXPECT_EQ (p.getPresetName(), "My Crunch") << "the preset box keeps the name";
            EXPECT_EQ (loadedMarker (p), "mine");
        }

        ASSERT_TRUE (mine.existsAsFile());
        EXPECT_EQ (mine.loadFileAsString(), original);
        EXPECT_EQ (PresetFiles::findFilesNamed (UserPresetsFolder(), "My Crunch.fx").size(), 1);

        if (! row.signedIn)
        {
            EXPECT_EQ (requestsTo ("presets/download_preset/"), requestsBefore) << "nothing is asked";
        }
        userProductFolder().deleteRecursively();
    }
}

// A refresh whose copy is gone by the time its landing is handled (deleted meanwhile, by the musician or
// another program) ends and says so: the refresh button is not left waiting for a copy that never comes,
// and a second press asks the service again.
TEST_F (ReloadPresetTest, ARefreshWhoseCopyVanishedBeforeItLoadedEndsAndSaysSo)
{
    signIn ("pat@example.com", 7);
    serveFreshWarmPad();
    const auto local = writeVersionedStaleWarmPad();
    ToastRecorder toasts;
    PresetProcessor p;
    ASSERT_TRUE (loadStaleWarmPad (p));

    // The download is held at the service until the message thread stops taking messages: a copy that landed
    // at once could have its landing handled while the request was being waited for.
    server.hold ("presets/download_preset/");
    p.reloadCurrentPreset();
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("presets/download_preset/") == 1; }));
    server.release();
    // The message thread is held while the copy lands, then the copy goes before its landing is handled.
    const auto landed = userProductFolder().getChildFile ("Warm Pad.fx");
    for (int i = 0; i < 3000 && (p.api.isDownloading() || ! landed.existsAsFile()); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (landed.existsAsFile());
    ASSERT_TRUE (landed.deleteFile());

    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return toasts.joined().contains ("Warm Pad"); }))
        << "toasts: " << toasts.joined();
    EXPECT_EQ (loadedMarker (p), "stale");
    EXPECT_TRUE (local.loadFileAsString().contains ("stale")) << "the musician's copy stays";

    p.reloadCurrentPreset();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return requestsTo ("presets/download_preset/") == 2; }))
        << "a second press asks again";
    pumpMessageLoopUntil ([&] { return ! p.isBusy() && ! p.api.isDownloading(); });
}
