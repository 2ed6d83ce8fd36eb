/*
 * Checks how settings travel between a processor, the data shared by the instances in the process,
 * and the file on disk. A typical test loads a processor, changes it, destroys it, then looks at
 * the file or at a freshly loaded processor. Destroying the processor triggers the write, so the
 * scopes and reset() calls are part of the tests. Loading completes only while the message loop is
 * pumped, which lets some tests act before the settings arrive.
 */
#include <gtest/gtest.h>

#include "core/shared/SharedConstants.h"
#include "core/StateTestProcessor.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
// Names the processors, the settings tree's type and the file alike, so the helpers below look at
// the file these processors write.
const char* const pluginName = "Settings Test";

juce::File settingsFile()
{
    return UserSettingsFolder().getChildFile (juce::String (pluginName) + ".settings");
}

juce::ValueTree readSettingsFile()
{
    juce::FileInputStream in (settingsFile());
    // An unopened file gives an invalid tree, whose properties read as empty strings. A check for
    // "" alone therefore can't tell an empty slot from a missing file.
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

/** A master processor whose settings have loaded. */
std::unique_ptr<StateTestProcessor> makeLoadedMaster()
{
    auto p = std::make_unique<StateTestProcessor> (pluginName, true);
    pumpMessageLoopUntil ([&p] { return p->getSettingsTree().hasProperty ("pluginName") && ! p->isLoading(); });
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
    // returning void.
    EXPECT_TRUE (p->settle());
    return p;
}
} // namespace

//==============================================================================
TEST (PluginSettings, FirstStartHasEmptySlotsAndTheMasterWritesTheFileWhenItCloses)
{
    {
        // Holding the shared data keeps it alive past p.reset(), so the file read below can't have
        // come from its destruction.
        auto keep = MySharedData::getInstance();
        auto p = makeLoadedMaster();
        ASSERT_EQ (p->getSettingsTree().getType().toString(), pluginName);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (p->getQuickLaunchPresetName (i), "") << "slot " << i;
        EXPECT_FALSE (p->armToRecord.load());
        EXPECT_FALSE (settingsFile().exists());

        p->setQuickLaunchPreset (0, "Warm");
        p->setQuickLaunchPreset (3, "Bright");
        p->armToRecord = true;
        p->liveParam.setNormalisedValue (1.0f, false);
        p.reset();

        // Written by the processor while the shared data still lives.
        const auto stored = readSettingsFile();
        // Guards the checks that follow: with no file, the one for the empty favorite9 would pass
        // anyway.
        ASSERT_TRUE (stored.isValid());
        EXPECT_EQ (stored["pluginName"].toString(), pluginName);
        EXPECT_EQ (stored["favorite0"].toString(), "Warm");
        EXPECT_EQ (stored["favorite3"].toString(), "Bright");
        EXPECT_EQ (stored["favorite9"].toString(), "");
        EXPECT_TRUE ((bool) stored["armToRec"]);
        EXPECT_DOUBLE_EQ ((double) stored.getChildWithName ("Live")["value"], 1.0);
    }

    // A new lifetime of the shared data reads the file again.
    ASSERT_EQ (MySharedData::getInstanceIfExists(), nullptr);
    // With the old shared data gone, these values can reach the new processor only through the
    // file.
    auto p = makeLoadedMaster();
    EXPECT_EQ (p->getQuickLaunchPresetName (0), "Warm");
    EXPECT_EQ (p->getQuickLaunchPresetName (3), "Bright");
    EXPECT_TRUE (p->armToRecord.load());
    EXPECT_EQ (p->liveParam.getCurrentValue(), 1.0f);
    EXPECT_EQ (p->enabledParam.midiMode, MidiParam::momentaryMode); // Live mode followed the value
}

TEST (PluginSettings, TwoInstancesShareOneTreeAndTheLastClosedWritesItsSlots)
{
    auto keep = MySharedData::getInstance();
    auto a = makeLoadedMaster();
    auto b = makeLoadedMaster();
    // ValueTree's == compares identity, not content: both processors must refer to the same
    // underlying node.
    EXPECT_TRUE (a->getSettingsTree() == b->getSettingsTree());

    // Each instance keeps its own slots until it closes. B sets slot 0 after A does, yet the file
    // holds "From A" once A closes and "From B" only after B has closed too.
    a->setQuickLaunchPreset (0, "From A");
    b->setQuickLaunchPreset (0, "From B");
    a->setQuickLaunchPreset (1, "Only A");
    // An emptied slot must be written as well. If it were skipped, the "Only A" stored when A
    // closed would still be in the file at the end.
    b->setQuickLaunchPreset (1, "");

    a.reset();
    EXPECT_EQ (readSettingsFile()["favorite0"].toString(), "From A");
    b.reset();
    EXPECT_EQ (readSettingsFile()["favorite0"].toString(), "From B");
    EXPECT_EQ (readSettingsFile()["favorite1"].toString(), "");
}

TEST (PluginSettings, AMidiMapAndInversionSurviveARestart)
{
    {
        auto p = makeLoadedMaster();
        auto* drive = p->param ("Drive");
        ASSERT_NE (drive, nullptr);
        // Controller 21 on channel 2; both must come back after the restart. The controller value
        // 64 isn't checked.
        drive->addMidiMapping (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (2, 21, 64), ""));
        drive->setInverted (true);
    }

    ASSERT_EQ (MySharedData::getInstanceIfExists(), nullptr);
    auto p = makeLoadedMaster();
    auto* drive = p->param ("Drive");
    ASSERT_NE (drive, nullptr);
    const auto maps = drive->getMidiMappings();
    ASSERT_EQ (maps.size(), 1);
    EXPECT_TRUE (maps[0].message.isController());
    EXPECT_EQ (maps[0].message.getControllerNumber(), 21);
    EXPECT_EQ (maps[0].message.getChannel(), 2);
    EXPECT_TRUE (drive->isInverted());
    // The mapping must return to its own parameter alone, not spread to others.
    EXPECT_EQ (p->param ("Tone")->getMidiMappings().size(), 0);
}

TEST (PluginSettings, ValueOnlyParameterComesFromTheSettingsNotFromAState)
{
    {
        auto p = makeLoadedMaster();
        // The stored 0.8 and 0.6 differ from the 0.1 used in the state below, so each final value
        // shows which source won.
        p->ceiling.setNormalisedValue (0.8f, false);
        p->width.setNormalisedValue (0.6f, false);
    }

    // The host restores a state right after creating the plug-in, before the settings load ran.
    auto p = std::make_unique<StateTestProcessor> (pluginName, true);
    // Builds the state by hand as state > SettingsTest > one child per parameter, each with value
    // 0.1. It carries nothing from a saved session, which is the case the Width check needs.
    juce::ValueTree node ("SettingsTest");
    for (const auto* id : { "Drive", "Ceiling", "Width" })
    {
        juce::ValueTree child (id);
        child.setProperty ("value", 0.1, nullptr);
        node.appendChild (child, nullptr);
    }
    juce::ValueTree state ("state");
    state.appendChild (node, nullptr);
    juce::MemoryBlock blob;
    {
        // The inner scope matters: the stream trims the block to the bytes written when it is
        // destroyed, and getSize() is used right after.
        juce::MemoryOutputStream out (blob, false);
        state.writeToStream (out);
    }
    p->setStateInformation (blob.getData(), (int) blob.getSize());

    pumpMessageLoopUntil ([&p] { return p->getSettingsTree().hasProperty ("pluginName") && ! p->isLoading(); });
    ASSERT_TRUE (p->settle());

    EXPECT_FLOAT_EQ (p->drive.getCurrentValue(), 0.1f);   // from the state
    EXPECT_FLOAT_EQ (p->ceiling.getCurrentValue(), 0.8f); // kind 2: from the settings
    EXPECT_FLOAT_EQ (p->width.getCurrentValue(), 0.6f);   // kind 1 without a session: from the settings
}

TEST (PluginSettings, AFailedWriteKeepsTheOldFile)
{
    {
        auto p = makeLoadedMaster();
        p->setQuickLaunchPreset (0, "Kept");
    }
    ASSERT_TRUE (settingsFile().existsAsFile());
    // Kept as raw bytes, so that a truncated or partly rewritten file is noticed even if it still
    // parses.
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));

    {
        auto p = makeLoadedMaster();
        p->setQuickLaunchPreset (0, "Lost");
        // Far more than the file-size limit below lets any write produce.
        p->getSettingsTree().setProperty ("bulk", juce::String::repeatedString ("x", 1 << 16), nullptr);

        // Exceeding the file-size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write call fails with an error instead, which is the case under
        // test.
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        // Only the soft limit is lowered, since an unprivileged process can't raise a hard limit
        // again. If the old file had 1000 bytes, the cap would be 5096, well below the 65536
        // characters of "bulk".
        limited.rlim_cur = (rlim_t) before.getSize() + 4096;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

        // The write happens in this destructor, so the limit must be in force here. It applies to
        // the whole process and is lifted straight afterwards.
        p.reset();
        setrlimit (RLIMIT_FSIZE, &previous);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_TRUE (after == before);
    EXPECT_EQ (readSettingsFile()["favorite0"].toString(), "Kept");
}

// Enabled's setting is where a new instance starts; a session restore brings back the session's own
// value whatever other instances did meanwhile, whether the host restores before or after the new
// instance's settings have loaded.
TEST (PluginSettings, ASessionBringsBackItsEnabledWhateverOtherInstancesDid)
{
    juce::MemoryBlock session;
    {
        auto saved = makeLoadedMaster();
        saved->enabledParam.setNormalisedValue (1.0f, false);
        // Captures the session while Enabled is 1; closing the processor then stores the setting,
        // which the next lambda changes to 0.
        saved->getStateInformation (session);
    }
    // The change reaches the settings when `other` is destroyed at the end of the lambda.
    const auto switchOffInAnotherInstance = []
    {
        auto other = makeLoadedMaster();
        other->enabledParam.setNormalisedValue (0.0f, false);
    };

    switchOffInAnotherInstance();
    // Confirms the premise: without a session, a new instance starts from the stored 0, so a later
    // 1 can come only from the session.
    EXPECT_EQ (makeLoadedMaster()->enabledParam.getCurrentValue(), 0.0f);

    for (bool settingsLoadedFirst : { true, false })
    {
        SCOPED_TRACE (settingsLoadedFirst ? "settings loaded first" : "restored before the settings load");
        // Needed on each pass, because the previous pass's processor closed with Enabled at 1 and
        // stored that.
        switchOffInAnotherInstance();
        StateTestProcessor p (pluginName, true);
        if (settingsLoadedFirst)
        {
            ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p.getSettingsTree().hasProperty ("pluginName"); }));
            ASSERT_TRUE (p.settle());
            ASSERT_EQ (p.enabledParam.getCurrentValue(), 0.0f);
        }
        p.setStateInformation (session.getData(), (int) session.getSize());
        ASSERT_TRUE (p.settle());
        // In the second pass the settings arrive only around here, after the restore, and their 0
        // must not replace the session's 1. In the first pass the property is already there.
        ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p.getSettingsTree().hasProperty ("pluginName"); }));
        ASSERT_TRUE (p.settle());
        EXPECT_EQ (p.enabledParam.getCurrentValue(), 1.0f);
    }
}

TEST (PluginSettings, ASlotSetBeforeTheSettingsArriveWinsOverTheStoredOne)
{
    {
        auto p = makeLoadedMaster();
        // Three slots, so that the one changed early has an untouched neighbour on either side and
        // the merge is seen to work slot by slot.
        p->setQuickLaunchPreset (0, "Stored 0");
        p->setQuickLaunchPreset (1, "Stored 1");
        p->setQuickLaunchPreset (2, "Stored 2");
    }

    // An editor closed before the stored slots came gave back only the slots changed in it.
    ASSERT_EQ (MySharedData::getInstanceIfExists(), nullptr);
    auto p = std::make_unique<StateTestProcessor> (pluginName, true);
    // The message loop hasn't been pumped since construction, so the stored slots are still on
    // their way when slot 1 is set.
    EXPECT_TRUE (p->areQuickLaunchSlotsPending());
    p->setQuickLaunchPreset (1, "Early");
    pumpMessageLoopUntil ([&p] { return ! p->areQuickLaunchSlotsPending(); }, 30000);
    ASSERT_TRUE (p->settle());
    EXPECT_EQ (p->getQuickLaunchPresetName (0), "Stored 0");
    EXPECT_EQ (p->getQuickLaunchPresetName (1), "Early");
    EXPECT_EQ (p->getQuickLaunchPresetName (2), "Stored 2");
    // The early value must also survive the close, not just win in memory.
    p.reset();
    EXPECT_EQ (readSettingsFile()["favorite1"].toString(), "Early");
}
