#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PresetTestHelpers.h"
#include "ServiceStandIn.h"
#include "core/InternalPlugin.h"
#include "core/parameters/MidiParam.h"
#include "core/shared/SharedConstants.h"
#include "core/presets/PresetFiles.h"
#include "core/modulation/WavetableManager.h"
#include "online/API_Adaptor.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"
#include "ui/FloatingWindows.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

/*  Which thread may touch what: each case here is a data race that ThreadSanitizer reports in a build
    with it (tests/tsan.supp), besides what the case checks in every build. */

// A parameter's change handler runs on the message thread whatever thread changed the value: at once
// there, posted from elsewhere (it sees the new value when it runs).
TEST (ThreadRules, ParameterChangeHandlersRunOnTheMessageThread)
{
    MidiParam p ("Test", juce::NormalisableRange<float> (0.0f, 1.0f));
    std::atomic<int> calls { 0 }, offMessageThread { 0 };
    std::atomic<float> seen { -1.0f };
    p.onChange = [&]
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
        seen = p.getCurrentValue();
        ++calls;
    };

    p.setNormalisedValue (0.25f, false);
    EXPECT_EQ (calls.load(), 1) << "on the message thread: at once";

    std::thread ([&p] { p.setNormalisedValue (0.75f, false); }).join();
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return calls.load() == 2; }));
    EXPECT_EQ (offMessageThread.load(), 0);
    EXPECT_FLOAT_EQ (seen.load(), 0.75f);
}

// "Live" changed from another thread (a host's automation thread, say) switches the processor's live
// mode on the message thread, where the Enabled switch's colour and MIDI mode are read.
TEST (ThreadRules, LiveModeChangesOnTheMessageThread)
{
    TestProcessor p;
    ASSERT_NE (p.enabledParam.midiMode, MidiParam::momentaryMode);

    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            p.liveParam.setNormalisedValue (1.0f, false);
            done = true;
        });
    // The message thread keeps reading the state the live mode sets meanwhile.
    int momentaryReads = 0;
    while (! done.load())
        momentaryReads += p.enabledParam.midiMode == MidiParam::momentaryMode ? 1 : 0;
    host.join();

    EXPECT_NE (p.enabledParam.midiMode, MidiParam::momentaryMode) << "not set off the message thread";
    EXPECT_EQ (momentaryReads, 0);
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return p.enabledParam.midiMode == MidiParam::momentaryMode; }));
    EXPECT_FLOAT_EQ (p.liveParam.getCurrentValue(), 1.0f);
}

// The wavetable render thread draws its noise from a generator of its own: the message thread may use
// the framework's shared one meanwhile.
TEST (ThreadRules, WavetableNoiseKeepsToItsOwnGenerator)
{
    WavetableGrid grid;
    std::atomic<bool> done { false };
    std::thread render (
        [&]
        {
            WavetableManager::renderAlgorithmTable (grid, 5);
            done = true;
        });
    float sum = 0.0f;
    while (! done.load())
        sum += juce::Random::getSystemRandom().nextFloat();
    render.join();
    EXPECT_TRUE (std::isfinite (sum));

    // Noise: the frames are not all alike.
    ASSERT_GT (grid.numFrames, 1);
    const auto* a = grid.getFrame (0, 0);
    const auto* b = grid.getFrame (0, 1);
    bool differ = false;
    for (int i = 0; i < 64 && ! differ; ++i)
        differ = a[i] != b[i];
    EXPECT_TRUE (differ);
}

// A preset download that finishes while the plug-in closes never meets a half-destroyed processor: the
// service client and the rescanner stop before the product's own part goes, so the reply is either
// handled by the whole processor or not at all (never filed under the base's "Plugin").
TEST (ThreadRules, ARepliesArrivingAsTheProcessorGoesFindItWholeOrNotAtAll)
{
    const auto body =
        presettest::makePresetTree ("Closing Time", "downloaded", { { "pack", "Late" } }).createXml()->toString();
    ServiceStandIn server ([body] (const ServiceStandIn::Request&) { return body; });
    API_Adaptor::setBaseAddress (server.getBaseAddress());
    const auto baseFolder = UserPresetsFolder().getChildFile ("Plugin");
    const bool baseFolderWasThere = baseFolder.exists();

    for (int round = 0; round < 4; ++round)
    {
        std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
        auto* p = dynamic_cast<InternalPlugin*> (made.get());
        ASSERT_NE (p, nullptr);
        server.hold();
        p->requestPresetByName ("Closing Time " + juce::String (round));
        ASSERT_TRUE (server.waitForRequests (round + 1));

        std::thread releaser ([&server] { server.release(); });
        made.reset();
        releaser.join();
    }
    pumpMessageLoop (50);
    if (! baseFolderWasThere)
    {
        EXPECT_FALSE (baseFolder.exists());
    }
}

// The same reply, made to arrive at the worst moment: after the product's own destructor has run and
// before the base's, where a window bound to the processor is closed. The download must have been
// stopped with the product's part; handled then, it would be filed under the base's name ("Plugin").
TEST (ThreadRules, AReplyArrivingAfterTheProductsDestructorIsNotHandled)
{
    const auto body =
        presettest::makePresetTree ("Last Orders", "downloaded", { { "pack", "Late" } }).createXml()->toString();
    ServiceStandIn server ([body] (const ServiceStandIn::Request&) { return body; });
    API_Adaptor::setBaseAddress (server.getBaseAddress());

    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    auto* p = dynamic_cast<InternalPlugin*> (made.get());
    ASSERT_NE (p, nullptr);
    const auto productFolder = UserPresetsFolder().getChildFile (p->getName());
    const auto baseFolder = UserPresetsFolder().getChildFile ("Plugin");
    const auto fileName = juce::String ("Last Orders") + PresetFiles::extension;
    const auto landed = [=]
    {
        // Where the reply's handling files it, by the pack it names.
        for (const auto& folder : { productFolder.getChildFile ("Late"), baseFolder.getChildFile ("Late") })
            if (folder.getChildFile (fileName).existsAsFile())
                return true;
        return false;
    };

    server.hold();
    p->requestPresetByName ("Last Orders");
    ASSERT_TRUE (server.waitForRequests (1));

    // Closed by the base's destructor: the reply is let through there and given a few seconds to land
    // (it does not when the client stopped with the product's part, as it must).
    struct ReleasesTheReply : juce::Component
    {
        ReleasesTheReply (ServiceStandIn& s, std::function<bool()> d) : server (s), done (std::move (d)) {}
        ~ReleasesTheReply() override
        {
            server.release();
            const auto end = juce::Time::getMillisecondCounter() + 5000;
            while (! done() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);
        }
        ServiceStandIn& server;
        std::function<bool()> done;
    };
    FloatingWindows::bindToProcessor (new ReleasesTheReply (server, landed), p);
    made.reset();

    EXPECT_FALSE (baseFolder.getChildFile ("Late").getChildFile (fileName).existsAsFile())
        << "filed under the base's name by a processor half taken apart";
    for (const auto& folder : { productFolder, productFolder.getChildFile ("Late"), baseFolder.getChildFile ("Late") })
        folder.getChildFile (fileName).deleteFile();
    baseFolder.getChildFile ("Late").deleteRecursively();
    if (baseFolder.isDirectory() && baseFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        baseFolder.deleteRecursively();
}
