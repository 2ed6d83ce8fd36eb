#include "core/ServiceTestHelpers.h"

using namespace servicetest;

namespace
{
using ReloadPresetTest = ServiceTest;

juce::MemoryBlock presetFileBytes (const juce::ValueTree& tree)
{
    const auto text = tree.createXml()->toString();
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

// The refresh button's reload: the local copy goes, the processor starts from empty trees and the
// preset comes back from the service, replacing what was loaded; without a current preset nothing
// is asked.
TEST_F (ReloadPresetTest, ReloadReplacesTheLocalCopyWithTheServicesFile)
{
    const auto local = writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                                    makePresetTree ("Warm Pad", "stale"));
    server.getCatalogue().addPreset (
        { 301, "Warm Pad", product, "Keys", "warm", 2.0, presetFileBytes (makePresetTree ("Warm Pad", "fresh")) });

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
    pumpMessageLoop (200);
    ASSERT_EQ (requestsTo ("presets/download_preset/"), 1);

    p.reloadCurrentPreset();
    EXPECT_FALSE (p.getMeta().hasProperty ("tags")) << "metadata starts empty";

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "fresh" && ! p.isBusy(); }, 30000));
    EXPECT_EQ (requestsTo ("presets/download_preset/"), 2);
    EXPECT_EQ (p.getPresetName(), "Warm Pad");
    const auto fresh = p.findPresetFile (product, "Warm Pad");
    ASSERT_TRUE (fresh.existsAsFile()) << "the downloaded copy takes the local one's place";
    EXPECT_TRUE (fresh.loadFileAsString().contains ("fresh"));
    EXPECT_FALSE (local.existsAsFile() && local.loadFileAsString().contains ("stale"));
}

// The background update's download lands while the message thread is busy, and the reload comes
// before its reply is handled: the late reply of a copy the reload deleted must not use up the
// reload's own request, whose copy then loads.
TEST_F (ReloadPresetTest, AReloadBeforeTheBackgroundUpdatesReplyIsHandledStillLoadsTheFreshCopy)
{
    writePreset (userProductFolder().getChildFile ("Keys").getChildFile ("Warm Pad.fx"),
                 makePresetTree ("Warm Pad", "stale"));
    server.getCatalogue().addPreset (
        { 301, "Warm Pad", product, "Keys", "warm", 2.0, presetFileBytes (makePresetTree ("Warm Pad", "fresh")) });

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

    p.reloadCurrentPreset();

    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return loadedMarker (p) == "fresh" && ! p.isBusy(); }, 30000));
    EXPECT_EQ (requestsTo ("presets/download_preset/"), 2);
    EXPECT_EQ (p.getPresetName(), "Warm Pad");
}
