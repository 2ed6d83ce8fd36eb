/*
 * Exercises how a processor's state is saved to and restored from the binary blob a plug-in host
 * stores. The helpers build a JUCE ValueTree, serialise it and pass it to setStateInformation; a
 * test then usually waits in settle() before reading parameters, since part of a restore may run
 * in a job. The tests look in turn at the blob's layout, the rules for reading it, corrupt input,
 * and the timing of jobs, messages and threads. Setting the holdRestore key in a state node parks
 * the job midway, so a test can save, destroy or restore again at a known point.
 */
#include <gtest/gtest.h>

#include "core/StateTestProcessor.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock stateOf (InternalPlugin& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Reads the bytes back with JUCE's own reader and not through a processor, so layout checks do not
// depend on the restore code under test.
juce::ValueTree parse (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// Gives the same binary form a host would hand back, which lets a test feed in trees that no
// processor wrote.
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

// The host entry point takes an int length, hence the cast from the block's size_t.
void setState (InternalPlugin& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A node of processor "State Test" with Drive at driveValue and some extra keys. */
juce::ValueTree nodeWithDrive (const juce::String& type, double driveValue)
{
    juce::ValueTree node (type);
    // Drive is the one child made here; a test that needs further keys, such as holdRestore or
    // extraValue, adds them to the returned node, which shares its data with the caller's copy.
    juce::ValueTree drive ("Drive");
    drive.setProperty ("value", driveValue, nullptr);
    node.appendChild (drive, nullptr);
    return node;
}

// Wraps a node in the root a host blob has. The node becomes a child of that root, and since a
// ValueTree has one parent at a time, it must not still belong to another tree.
juce::ValueTree hostTree (const juce::ValueTree& node)
{
    juce::ValueTree state ("state");
    state.appendChild (node, nullptr);
    return state;
}

// A missing Drive or value gives -1, which lies outside the normalised range 0 to 1 and so cannot
// pass for a stored value.
double driveIn (const juce::ValueTree& node)
{
    return (double) node.getChildWithName ("Drive").getProperty ("value", -1.0);
}
} // namespace

//==============================================================================
TEST (HostState, RoundTripOnAFreshProcessorRestoresParametersStripsAndExtraState)
{
    StateTestProcessor a;
    a.drive.setNormalisedValue (0.7f, false);
    a.tone.setNormalisedValue (0.2f, false);
    // The one value here whose current value has another scale: 0.4 normalised is read back as 40
    // below.
    a.mixParam.setNormalisedValue (0.4f, false);
    a.enabledParam.setNormalisedValue (0.0f, false);
    a.in.volume.setNormalisedValue (0.3f, false);
    a.out.pan.setNormalisedValue (0.25f, false);
    a.extra = 17;
    a.getMeta().setProperty ("name", "My Preset", nullptr);
    a.getMeta().setProperty ("pack", "Core", nullptr);

    const auto block = stateOf (a);
    const auto tree = parse (block);

    // Layout: the metadata as properties, the node as the only child (no "asset" in the metadata).
    EXPECT_EQ (tree.getType().toString(), "state");
    EXPECT_EQ (tree["name"].toString(), "My Preset");
    EXPECT_EQ (tree["pack"].toString(), "Core");
    ASSERT_EQ (tree.getNumChildren(), 1);
    const auto node = tree.getChild (0);
    EXPECT_EQ (node.getType().toString(), "StateTest");
    // Enabled has to be the node's first child, so the check goes by index and not by name.
    EXPECT_EQ (node.getChild (0).getType().toString(), "intPlugEnabled");
    EXPECT_TRUE (node.getChildWithName ("inNode").isValid());
    EXPECT_TRUE (node.getChildWithName ("outNode").isValid());
    EXPECT_EQ ((int) node["extraValue"], 17);
    // The node repeats the preset name from the metadata under its own key, so the name is stored
    // in two places in the blob.
    EXPECT_EQ (node["loaded_preset"].toString(), "My Preset");
    // Kind 1 and 2 parameters live in the settings, not in the node.
    EXPECT_FALSE (node.getChildWithName ("Width").isValid());
    EXPECT_FALSE (node.getChildWithName ("Ceiling").isValid());

    // A second, untouched processor, so the values found in it can only have come from the blob.
    StateTestProcessor b;
    setState (b, block);
    ASSERT_TRUE (b.settle());

    EXPECT_FLOAT_EQ (b.drive.getCurrentValue(), 0.7f);
    EXPECT_FLOAT_EQ (b.tone.getCurrentValue(), 0.2f);
    EXPECT_FLOAT_EQ (b.mixParam.getCurrentValue(), 40.0f);
    // Compared with what a itself reports, so the check does not rest on how a normalised 0.3 or
    // 0.25 maps to a volume or pan.
    EXPECT_FLOAT_EQ (b.in.volume.getCurrentValue(), a.in.volume.getCurrentValue());
    EXPECT_FLOAT_EQ (b.out.pan.getCurrentValue(), a.out.pan.getCurrentValue());
    // A sub-processor takes its Enabled from the node although it is a settings parameter.
    EXPECT_EQ (b.enabledParam.getCurrentValue(), 0.0f);
    EXPECT_EQ (b.extra.load(), 17);
    EXPECT_EQ (b.getMeta()["name"].toString(), "My Preset");
}

// Enabled is written first and comes back with a host's session on the master too (a project saved with
// the effect off reloads with it off); a preset load leaves the master's power switch alone.
TEST (HostState, TheMasterTakesItsEnabledFromTheStateAndAnAssetGoesFirst)
{
    StateTestProcessor a;
    a.enabledParam.setNormalisedValue (0.0f, false);
    // Metadata children are written to the root ahead of the state node, so with an asset present
    // the node moves from index 0 to index 1. Code that looks for the node has to go by its type
    // and not by its position.
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 42, nullptr);
    a.getMeta().appendChild (asset, nullptr);

    const auto tree = parse (stateOf (a));
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "asset");
    EXPECT_EQ ((int) tree.getChild (0)["id"], 42);
    EXPECT_EQ (tree.getChild (1).getType().toString(), "StateTest");

    StateTestProcessor master ("State Test", true);
    // The master is settled before the state arrives, so its own start-up work cannot overwrite
    // what the restore sets.
    ASSERT_TRUE (master.settle());
    setState (master, blobOf (tree));
    ASSERT_TRUE (master.settle());
    EXPECT_EQ (master.enabledParam.getCurrentValue(), 0.0f);
    EXPECT_EQ ((int) master.getMeta().getChildWithName ("asset")["id"], 42);

    // Power is switched on by hand and the same tree, which says off, is loaded as a preset. Still
    // reading 1 afterwards shows that this path skipped the stored value, where setState above
    // applied it.
    master.enabledParam.setNormalisedValue (1.0f, false);
    master.loadStateNow (tree);
    ASSERT_TRUE (master.settle());
    EXPECT_EQ (master.enabledParam.getCurrentValue(), 1.0f);
}

// The identifier is the processor's name with other characters dropped, not replaced: "a-b_c!9"
// loses the hyphen and the exclamation mark and becomes "ab_c9". Case is kept.
TEST (HostState, StateIdentifierKeepsLettersDigitsAndUnderscore)
{
    const struct
    {
        const char* name;
        const char* type;
    } cases[] = {
        { "Fervane 5", "Fervane5" }, { "Tovarel EQ", "TovarelEQ" }, { "a-b_c!9", "ab_c9" }, { "Zephral", "Zephral" }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateTestProcessor p (c.name);
        EXPECT_EQ (p.getStateIdentifier().toString(), c.type);
        // The written node must carry exactly this identifier, because a restore finds its node by
        // that type.
        EXPECT_EQ (p.writeStateNode().getType().toString(), c.type);
    }
}

TEST (HostState, OtherReadersRulesMornickAliasAndBase64State)
{
    // Only a "Zephral" takes a "Mornick" child as its node.
    for (const auto* name : { "Zephral", "Other" })
    {
        SCOPED_TRACE (name);
        StateTestProcessor p (name);
        setState (p, blobOf (hostTree (nodeWithDrive ("Mornick", 0.6))));
        ASSERT_TRUE (p.settle());
        // Any other name ignores the child, so Drive stays at the fresh processor's 0.
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), juce::String (name) == "Zephral" ? 0.6f : 0.0f);
    }

    // Encodes the bare node, without the "state" root around it. MemoryBlock's Base64 text is
    // JUCE's own form, which starts with the byte count, so it has to be decoded with MemoryBlock
    // too.
    const auto encode = [] (const juce::ValueTree& node) { return blobOf (node).toBase64Encoding(); };

    {
        SCOPED_TRACE ("Base64 state property only");
        StateTestProcessor p;
        juce::ValueTree state ("state");
        state.setProperty ("state", encode (nodeWithDrive ("StateTest", 0.45)), nullptr);
        setState (p, blobOf (state));
        ASSERT_TRUE (p.settle());
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.45f);
    }
    {
        SCOPED_TRACE ("child wins over the property");
        StateTestProcessor p;
        auto state = hostTree (nodeWithDrive ("StateTest", 0.3));
        // The two sources carry different values, 0.3 in the child and 0.9 in the property, so the
        // result tells which one was read.
        state.setProperty ("state", encode (nodeWithDrive ("StateTest", 0.9)), nullptr);
        setState (p, blobOf (state));
        ASSERT_TRUE (p.settle());
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.3f);
    }
    {
        SCOPED_TRACE ("a property that is not a tree restores nothing");
        StateTestProcessor p;
        // A value that is neither the default 0 nor the 0.1 in the broken node, so both a reset
        // and a partial restore would show.
        p.drive.setNormalisedValue (0.8f, false);
        juce::ValueTree state ("state");
        auto broken = blobOf (nodeWithDrive ("StateTest", 0.1));
        // The node's stream ends with Drive's eight-byte double and a one-byte child count.
        // Cutting three bytes removes that count and the last two bytes of the number, while the
        // Base64 text itself still decodes.
        broken.setSize (broken.getSize() - 3);
        state.setProperty ("state", broken.toBase64Encoding(), nullptr);
        setState (p, blobOf (state));
        ASSERT_TRUE (p.settle());
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.8f);
    }
}

// Width and Ceiling are both in the node at 0.75 in both runs. The presence of a "session" child
// alone decides whether Width is taken, and Ceiling stays at 0 either way.
TEST (HostState, SessionChildRestoresSettingsParametersAndReachesTheHook)
{
    for (const bool withSession : { false, true })
    {
        SCOPED_TRACE (withSession ? "with session" : "without session");
        StateTestProcessor p;
        auto node = nodeWithDrive ("StateTest", 0.5);
        juce::ValueTree width ("Width");
        width.setProperty ("value", 0.75, nullptr);
        node.appendChild (width, nullptr);
        juce::ValueTree ceiling ("Ceiling");
        ceiling.setProperty ("value", 0.75, nullptr);
        node.appendChild (ceiling, nullptr);
        if (withSession)
        {
            juce::ValueTree session ("session");
            session.setProperty ("a", 1, nullptr);
            session.setProperty ("b", 2, nullptr);
            node.appendChild (session, nullptr);
        }

        setState (p, blobOf (hostTree (node)));
        ASSERT_TRUE (p.settle());
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.5f);
        EXPECT_FLOAT_EQ (p.width.getCurrentValue(), withSession ? 0.75f : 0.0f);
        EXPECT_FLOAT_EQ (p.ceiling.getCurrentValue(), 0.0f); // kind 2 never comes from a state
        // With a session the hook sees its two keys, a and b; without one the count stays at -1,
        // which is distinct from an empty session's 0.
        EXPECT_EQ (p.sessionKeys.load(), withSession ? 2 : -1);
    }
}

// Stored counts are limited to 1 to 64, so 0 and -5 give 1 and 100000 gives 64. A missing key
// gives 4, and a number stored as text is converted first, so "12" gives 12.
TEST (HostState, ModulatorCountIsClampedToASaneRange)
{
    const struct
    {
        const char* label;
        juce::var stored;
        int expected;
    } cases[] = { { "absent", juce::var(), 4 }, { "0", 0, 1 },       { "-5", -5, 1 }, { "3", 3, 3 }, { "64", 64, 64 },
                  { "100000", 100000, 64 },     { "text", "12", 12 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::ValueTree node ("StateTest");
        // A void entry stands for a node without the key, so nothing is set for it.
        if (! c.stored.isVoid())
            node.setProperty ("numOfMods", c.stored, nullptr);
        EXPECT_EQ (InternalPlugin::readModCount (node), c.expected);
    }
}

//==============================================================================
TEST (HostStateCorrupt, EveryTruncationIsRejectedAndTheWholeBlobAccepted)
{
    StateTestProcessor a;
    a.getMeta().setProperty ("name", "Warm", nullptr);
    juce::ValueTree asset ("asset");
    // A list with an int, a string and a double, inside a child, makes the cuts below fall within
    // nested values and counts as well as in plain strings.
    asset.setProperty ("list", juce::Array<juce::var> { 1, "two", 3.0 }, nullptr);
    a.getMeta().appendChild (asset, nullptr);
    const auto block = stateOf (a);

    EXPECT_TRUE (InternalPlugin::isWellFormedTreeStream (block.getData(), block.getSize()));
    // The stream has no total length or checksum, so a cut can only be noticed by following the
    // counts and sizes inside it. The loop starts at 0, so empty input has to be rejected too.
    for (size_t n = 0; n < block.getSize(); ++n)
    {
        SCOPED_TRACE ("first " + juce::String ((int) n) + " of " + juce::String ((int) block.getSize()) + " bytes");
        EXPECT_FALSE (InternalPlugin::isWellFormedTreeStream (block.getData(), n));
    }
}

// A blob that fails the check counts as a state with nothing in it: the metadata is emptied, while
// parameters and extra state keep their values and no restore is queued.
TEST (HostStateCorrupt, ACorruptBlobClearsTheMetadataAndLeavesEveryParameter)
{
    StateTestProcessor source;
    source.drive.setNormalisedValue (0.1f, false);
    const auto good = stateOf (source);

    // Works on a copy, so the good blob stays intact for the other cases.
    const auto withByte = [&good] (size_t index, juce::uint8 value)
    {
        auto copy = good;
        static_cast<juce::uint8*> (copy.getData())[index] = value;
        return copy;
    };
    const auto truncated = [&good] (size_t size)
    {
        auto copy = good;
        copy.setSize (size);
        return copy;
    };
    // Says it holds 2147483647 properties but ends after the first one's name. It has to be
    // refused because the data runs out, without a loop or an allocation sized by that count.
    juce::MemoryBlock hugeCount;
    {
        // The inner scope ends the stream before the block is used; its destructor trims the block
        // to the bytes really written.
        juce::MemoryOutputStream out (hugeCount, false);
        out.writeString ("state");
        out.writeCompressedInt (0x7fffffff);
        out.writeString ("name");
    }

    // For the changed byte, "state" and its terminating zero fill bytes 0 to 5, so byte 6 is the
    // size byte of the root's property count. Its low seven bits give the number of bytes that
    // follow: 0x85 means five, more than the four a compressed int can have.
    const struct
    {
        const char* label;
        juce::MemoryBlock blob;
    } cases[] = { { "empty", {} },
                  { "garbage", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07", 7) },
                  { "first byte only", truncated (1) },
                  { "half", truncated (good.getSize() / 2) },
                  { "all but the last byte", truncated (good.getSize() - 1) },
                  { "root property count of five bytes", withByte (6, 0x85) },
                  { "two billion properties", hugeCount } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StateTestProcessor p;
        // These values differ from the 0.1 that the good blob holds for Drive, so a truncated copy
        // that was applied in part would be seen.
        p.drive.setNormalisedValue (0.9f, false);
        p.tone.setNormalisedValue (0.3f, false);
        p.extra = 5;
        p.getMeta().setProperty ("name", "Warm", nullptr);
        p.getMeta().setProperty ("pack", "Core", nullptr);
        p.getMeta().setProperty ("owned", true, nullptr);

        setState (p, c.blob);
        // Checked before settle(), which could otherwise hide a restore that was queued and then
        // finished.
        EXPECT_FALSE (p.isRestorePending());
        ASSERT_TRUE (p.settle());

        EXPECT_EQ (p.getMeta().getNumProperties(), 0);
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.9f);
        EXPECT_FLOAT_EQ (p.tone.getCurrentValue(), 0.3f);
        EXPECT_EQ (p.extra.load(), 5);
    }
}

//==============================================================================
TEST (HostStateRestore, ThePresetNamedDefaultIsMarkedOwned)
{
    // The match is exact, so "default" in lower case does not count. Either source is enough: the
    // name in the root's metadata or loaded_preset in the node.
    const struct
    {
        const char* metaName;
        const char* loadedPreset;
        bool owned;
    } cases[] = { { "Default", "", true }, { "default", "", false }, { "Other", "", false }, { "", "Default", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("name '") + c.metaName + "', loaded_preset '" + c.loadedPreset + "'");
        StateTestProcessor p;
        auto node = nodeWithDrive ("StateTest", 0.5);
        // The key is added only when the case gives a name, so the other cases test a node without
        // it.
        if (*c.loadedPreset != 0)
            node.setProperty ("loaded_preset", c.loadedPreset, nullptr);
        auto state = hostTree (node);
        if (*c.metaName != 0)
            state.setProperty ("name", c.metaName, nullptr);

        setState (p, blobOf (state));
        ASSERT_TRUE (p.settle());
        EXPECT_EQ ((bool) p.getMeta().getProperty ("owned", false), c.owned);
    }
}

TEST (HostStateRestore, AnInterruptedRestoreSendsNoMessageAndTheNextOnlyItsOwn)
{
    StateTestProcessor p;
    // Declared after the processor and so destroyed before it, which is why it must be removed as
    // a listener at the end of the test.
    ChangeCounter counter;
    p.addChangeListener (&counter);

    // The held job waits after its modulators were restored: anything it announced on the way
    // would arrive while the loop runs here.
    auto held = nodeWithDrive ("StateTest", 0.2);
    held.setProperty ("holdRestore", true, nullptr);
    // The held restore carries 11 and the next one 22, so the final extra value shows which of the
    // two took effect.
    held.setProperty ("extraValue", 11, nullptr);
    setState (p, blobOf (hostTree (held)));
    ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p.holding.load(); }));
    ASSERT_TRUE (pumpMessageLoopUntil ([&counter] { return counter.count > 0; }));
    pumpMessageLoop (50); // room for anything more to arrive
    EXPECT_EQ (counter.count, 1) << "only the state tree's redirection, nothing from the unfinished restore";

    // The next restore stops the held one and sends what a restore on its own sends: its state tree's
    // redirection and its completion, which the broadcaster may deliver as one.
    counter.count = 0;
    auto next = nodeWithDrive ("StateTest", 0.9);
    next.setProperty ("extraValue", 22, nullptr);
    setState (p, blobOf (hostTree (next)));
    ASSERT_TRUE (p.settle());
    ASSERT_TRUE (pumpMessageLoopUntil ([&counter] { return counter.count > 0; }));
    pumpMessageLoop (50); // room for a third message to arrive

    EXPECT_GE (counter.count, 1);
    EXPECT_LE (counter.count, 2);
    EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.9f);
    EXPECT_EQ (p.extra.load(), 22);
    p.removeChangeListener (&counter);
}

// Between a load and its completion the live parameters cannot be relied on, so a save has to hand
// out the state that was just loaded. It must also leave the running job alone, or the load would
// be lost.
TEST (HostStateRestore, ASaveRightAfterALoadGetsTheNewStateAndDoesNotStopIt)
{
    StateTestProcessor source;
    source.drive.setNormalisedValue (0.8f, false);
    source.extra = 5;
    const auto loaded = stateOf (source);

    {
        SCOPED_TRACE ("save before the restore has started");
        StateTestProcessor p;
        // Drive starts at 0.2, so a saved 0.8 can only have come from the loaded state.
        p.drive.setNormalisedValue (0.2f, false);
        setState (p, loaded);
        const auto saved = parse (stateOf (p)).getChildWithName ("StateTest");
        // The parameter is a float and the stored value a double: 0.8f widens to about
        // 0.800000012, which is within the 1e-6 allowed but not equal to 0.8.
        EXPECT_NEAR (driveIn (saved), 0.8, 1e-6);
        EXPECT_EQ ((int) saved["extraValue"], 5);
        ASSERT_TRUE (p.settle());
        EXPECT_FLOAT_EQ (p.drive.getCurrentValue(), 0.8f);
        // Once restored, saves write the live values again.
        p.drive.setNormalisedValue (0.4f, false);
        EXPECT_NEAR (driveIn (parse (stateOf (p)).getChildWithName ("StateTest")), 0.4, 1e-6);
    }
    {
        SCOPED_TRACE ("save while the restore runs");
        StateTestProcessor p;
        auto held = parse (loaded);
        // The child returned here shares its data with held, so the key ends up in the blob
        // written next.
        held.getChildWithName ("StateTest").setProperty ("holdRestore", true, nullptr);
        setState (p, blobOf (held));
        ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p.holding.load(); }));

        ChangeCounter counter;
        p.addChangeListener (&counter);
        const auto saved = parse (stateOf (p)).getChildWithName ("StateTest");
        EXPECT_NEAR (driveIn (saved), 0.8, 1e-6);
        // The job is still parked in its hook after the save, which shows that the save neither
        // waited for it nor stopped it.
        EXPECT_TRUE (p.isLoading());

        // Lets the parked hook go on; the restore then has to finish as if no save had happened.
        p.release = true;
        ASSERT_TRUE (p.settle());
        EXPECT_EQ (counter.count, 1);
        EXPECT_EQ (p.extra.load(), 5);
        p.removeChangeListener (&counter);
    }
}

// The destructor has to end a job by asking it to stop and waiting for it, wherever that job
// happens to be. Three places are tried: blocked in the subclass's hook, waiting on the audio
// side, and in the settings load.
TEST (HostStateRestore, DestroyingAProcessorDuringAJobEndsItWithoutAKill)
{
    {
        SCOPED_TRACE ("inside the processor's own restore hook");
        // The flag lives outside the processor because it is read after the processor has gone. It
        // starts false, so a stop that never reports also fails the test.
        bool clean = false;
        auto p = std::make_unique<StateTestProcessor>();
        p->stopWasClean = &clean;
        auto node = nodeWithDrive ("StateTest", 0.5);
        node.setProperty ("holdRestore", true, nullptr);
        setState (*p, blobOf (hostTree (node)));
        ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p->holding.load(); }));
        p.reset();
        EXPECT_TRUE (clean);
    }
    {
        SCOPED_TRACE ("while a master waits for its output to fade");
        bool clean = false;
        auto p = std::make_unique<StateTestProcessor> ("State Test", true);
        p->stopWasClean = &clean;
        ASSERT_TRUE (p->settle());
        p->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Forty blocks of 256 samples are 10240 samples, about 213 ms at 48 kHz.
        for (int i = 0; i < 40; ++i) // the output level ramp rises to 0 dB
            p->processBlock (buffer, midi);

        // No more blocks: the level stays up, so the job keeps waiting for the fade.
        setState (*p, blobOf (hostTree (nodeWithDrive ("StateTest", 0.5))));
        ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p->isLoading(); }));
        p.reset();
        EXPECT_TRUE (clean);
    }
    {
        SCOPED_TRACE ("during the settings load");
        bool clean = false;
        auto p = std::make_unique<StateTestProcessor> ("State Test", true);
        p->stopWasClean = &clean;
        // Destroyed straight after the start, with no settle() between, so the destructor can meet
        // the load at any stage.
        p->startSettingsLoad();
        p.reset();
        EXPECT_TRUE (clean);
    }
}

TEST (HostStateRestore, AMergeAndResetKeepTheMetadataRules)
{
    StateTestProcessor p;
    p.getMeta().setProperty ("old", 1, nullptr);
    // A leftover child named "state" in the metadata, which the merge below has to remove along
    // with the old property.
    p.getMeta().appendChild (juce::ValueTree ("state"), nullptr);

    juce::ValueTree incoming ("state");
    incoming.setProperty ("name", "Bright", nullptr);
    juce::ValueTree asset ("asset");
    asset.setProperty ("id", 7, nullptr);
    incoming.appendChild (asset, nullptr);

    // A merge replaces the metadata instead of adding to it: "old" goes, and the asset becomes
    // child 0.
    p.mergeHostMeta (incoming);
    EXPECT_FALSE (p.getMeta().hasProperty ("old"));
    EXPECT_EQ (p.getMeta()["name"].toString(), "Bright");
    EXPECT_EQ ((int) p.getMeta().getChild (0)["id"], 7);
    EXPECT_FALSE (p.getMeta().getChildWithName ("state").isValid());

    // While a job holds the lock, the merge is dropped.
    {
        const juce::ScopedLock sl (p.getLoadSaveLock());
        // The merge must come from another thread, because a JUCE CriticalSection is re-entrant
        // and would let this one straight in. Joining while the lock is held also shows that the
        // merge does not wait for it; if it did, the test would hang here.
        std::thread other ([&p] { p.mergeHostMeta (juce::ValueTree ("state")); });
        other.join();
    }
    EXPECT_EQ (p.getMeta()["name"].toString(), "Bright");

    p.resetMetaAndState();
    EXPECT_EQ (p.getMeta().getType().toString(), "meta");
    EXPECT_EQ (p.getMeta().getNumProperties() + p.getMeta().getNumChildren(), 0);
    EXPECT_EQ (p.getStateTree().getType().toString(), "state");
}

// A host merges a restore's metadata on its own thread while the message thread reads the loaded preset's
// name (the preset box, the service's replies): each read is a whole name. The name follows every writer of
// the metadata, on any thread, and the asset's own name is not the preset's.
TEST (HostStateRestore, ThePresetNameReadsWholeWhileAHostMergesOnItsThread)
{
    StateTestProcessor p;
    const juce::StringArray names { "Bright",
                                    "A preset name long enough that its text is stored apart from the variant" };

    // Set by the host thread after its last merge, so the reading loop below overlaps the whole
    // run of merges.
    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                juce::ValueTree incoming ("state");
                incoming.setProperty ("name", names[i % 2], nullptr);
                p.mergeHostMeta (incoming);
            }
            done.store (true);
        });

    int reads = 0, torn = 0;
    while (! done.load())
    {
        const auto name = p.getPresetName();
        // An empty name is accepted, since the first reads may come before the first merge.
        // Anything else must equal one of the two names in full.
        if (name.isNotEmpty() && ! names.contains (name))
            ++torn;
        ++reads;
    }
    host.join();
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    // The last pass has i = 1999, which is odd, so the final name is names[1].
    EXPECT_EQ (p.getPresetName(), names[1]);

    p.getMeta().setProperty ("name", "Typed", nullptr);
    // The asset gets a name of its own, which must not be picked up as the preset's.
    p.getMeta().getOrCreateChildWithName ("asset", nullptr).setProperty ("name", "Pack", nullptr);
    EXPECT_EQ (p.getPresetName(), "Typed");

    p.resetMetaAndState();
    EXPECT_EQ (p.getPresetName(), "");
    // With no name in the metadata after the reset, the state tree's loaded_preset is used
    // instead.
    p.getStateTree().setProperty ("loaded_preset", "From The Session", nullptr);
    EXPECT_EQ (p.getPresetName(), "From The Session");
}

// The state node a restore keeps is the room's own, not a child of the tree it came in: the host's thread
// drops its blob's tree when its restore returns (telling that tree's children they lost their parent) while
// the message thread replaces the state node (a reset before a preset load), and the reverse.
TEST (HostStateRestore, TheKeptStateNodeIsNoChildOfTheTreeItCameIn)
{
    StateTestProcessor source;
    source.drive.setNormalisedValue (0.7f, false);
    const auto block = stateOf (source);

    StateTestProcessor p;
    setState (p, block);
    EXPECT_FALSE (p.getStateTree().getParent().isValid());

    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
            // Each pass parses the block into a new tree and drops it on return, which gives the
            // message thread's resets many chances to overlap with that.
            for (int i = 0; i < 200; ++i)
                setState (p, block);
            done.store (true);
        });
    while (! done.load())
        p.resetMetaAndState();
    // The result is read only when both loops are over; before that a reset or a restore could
    // still be under way.
    host.join();
    ASSERT_TRUE (p.settle());
    EXPECT_FLOAT_EQ (p.drive.getValue(), 0.7f);
}

// A host keeps its own copy of each parameter's value: after a restore of the master it hears the
// restored values (a sub-processor's parameters are not the host's, so it stays silent).
TEST (HostStateRestore, TheHostHearsTheRestoredValues)
{
    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            values[index] = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Keeps the last value for each parameter index, so being told twice about one parameter
        // does no harm.
        std::map<int, float> values;
    };

    for (bool master : { true, false })
    {
        SCOPED_TRACE (master ? "master" : "sub-processor");
        StateTestProcessor source;
        source.drive.setNormalisedValue (0.7f, false);
        source.tone.setNormalisedValue (0.2f, false);
        const auto block = stateOf (source);

        StateTestProcessor p ("State Test", master);
        ASSERT_TRUE (p.settle());
        Heard heard;
        // Added after the processor has settled, so values set while it started up are not taken
        // for restored ones.
        p.addListener (&heard);
        setState (p, block);
        ASSERT_TRUE (p.settle());
        p.removeListener (&heard);

        // Makes sure the restore really took place; without this the sub-processor's silence below
        // would prove nothing.
        ASSERT_FLOAT_EQ (p.drive.getValue(), 0.7f);
        const int driveIndex = p.param ("Drive")->getParameterIndex();
        const int toneIndex = p.param ("Tone")->getParameterIndex();
        if (master)
        {
            // Asserted before the lookup, because operator[] on a map would insert a 0 for a
            // missing index.
            ASSERT_EQ (heard.values.count (driveIndex), 1u);
            EXPECT_FLOAT_EQ (heard.values[driveIndex], 0.7f);
            ASSERT_EQ (heard.values.count (toneIndex), 1u);
            EXPECT_FLOAT_EQ (heard.values[toneIndex], 0.2f);
        }
        else
        {
            EXPECT_TRUE (heard.values.empty());
        }
    }
}

// The host hears of a restore once, on the thread that set the values it reads: inside its own
// setStateInformation on its own thread (the VST3 wrapper on Linux serves our posted calls on a thread of
// its own, and a call from there would meet the host preparing or closing the plug-in), or on the message
// thread when the load/save job set them. The values are in place when it hears.
TEST (HostStateRestore, TheHostHearsOfARestoreOnceOnTheThreadThatSetItsValues)
{
    struct Heard : juce::AudioProcessorListener
    {
        explicit Heard (StateTestProcessor& processor) : p (processor) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
        {
            // The callback may run on the host's thread or the message thread while the test
            // reads, so the lists are guarded. Thread and Drive value are stored together, so
            // equal positions in the two lists belong to the same call.
            const std::lock_guard<std::mutex> lock (mutex);
            threads.push_back (std::this_thread::get_id());
            drives.push_back (p.drive.getValue());
        }
        // Returns a copy made under the lock, so the caller can look at it while further calls
        // arrive.
        std::vector<std::thread::id> heardOn()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return threads;
        }
        StateTestProcessor& p;
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        std::vector<float> drives;
    };

    enum class Caller
    {
        hostThread,
        messageThread,
        presetFromAWorker
    };
    const struct
    {
        const char* name;
        Caller caller;
        bool heardBeforeReturn;
    } cases[] = { { "a host's restore on its own thread", Caller::hostThread, true },
                  { "a host's restore on the message thread", Caller::messageThread, true },
                  { "a load from another thread, done by the job", Caller::presetFromAWorker, false } };

    const auto messageThread = std::this_thread::get_id();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StateTestProcessor p ("State Test", true);
        ASSERT_TRUE (p.settle());
        Heard heard (p);
        p.addListener (&heard);

        // The job waits in loadExtraState until released, so the rest of the restore is still to come.
        auto node = nodeWithDrive ("StateTest", 0.6);
        node.setProperty ("holdRestore", true, nullptr);
        const auto block = blobOf (hostTree (node));

        std::thread::id caller = messageThread;
        size_t heardAtReturn = 0;
        const auto restore = [&]
        {
            // The node can go under a new root here because the temporary one used to build the
            // block has already been destroyed and released it.
            if (c.caller == Caller::presetFromAWorker)
                p.LoadStateNode (hostTree (node));
            else
                setState (p, block);
            // Counted on the calling thread as soon as the call returns, before the message loop
            // runs again, so it holds only what was heard inside the call.
            heardAtReturn = heard.heardOn().size();
        };
        if (c.caller == Caller::messageThread)
        {
            restore();
        }
        else
        {
            std::thread other ([&] { restore(); });
            // The id has to be taken before join(); a joined std::thread no longer has one.
            caller = other.get_id();
            other.join();
        }

        ASSERT_TRUE (pumpMessageLoopUntil ([&p] { return p.holding.load(); }));
        EXPECT_EQ (heardAtReturn, c.heardBeforeReturn ? 1u : 0u);
        p.release = true;
        ASSERT_TRUE (p.settle());
        // Runs the loop a little longer, so that a second, late notification would arrive and be
        // counted.
        pumpMessageLoop (50);
        p.removeListener (&heard);

        const auto threads = heard.heardOn();
        ASSERT_EQ (threads.size(), 1u) << "the host heard of one restore " << threads.size() << " times";
        // A notification given inside the call belongs to the calling thread. One that came after
        // the return has to be on the message thread, even though a worker asked for the load.
        EXPECT_EQ (threads[0], c.heardBeforeReturn ? caller : messageThread);
        EXPECT_FLOAT_EQ (heard.drives[0], 0.6f);
    }
}

// The rack follows the modulator-list broadcaster; the processor's own one means presets and state. Edits
// reach only the list's; a restore sends one message on each when it completes.
TEST (HostStateRestore, ListEditsAndRestoresReachTheModulatorListBroadcaster)
{
    StateTestProcessor source;
    source.addMod (AutoMod::waveGenType);
    source.addMod (AutoMod::adsrType);
    const auto saved = stateOf (source);

    StateTestProcessor p;
    ChangeCounter own, list;
    p.addChangeListener (&own);
    p.getModListBroadcaster().addChangeListener (&list);

    // Gives p a modulator of its own that is not in the saved state, so the restore has something
    // to replace.
    p.addMod (AutoMod::sequencerType);
    ASSERT_TRUE (pumpMessageLoopUntil ([&list] { return list.count > 0; }));
    pumpMessageLoop (30);
    EXPECT_EQ (list.count, 1);
    EXPECT_EQ (own.count, 0) << "a list edit is not a preset or state change";

    list.count = own.count = 0;
    setState (p, saved);
    ASSERT_TRUE (p.settle());
    pumpMessageLoop (50);
    EXPECT_GE (own.count, 1) << "the completion (the state tree's redirection may come first)";
    EXPECT_EQ (list.count, 1);
    {
        // The list is read under its own lock, which keeps it from changing between the size check
        // and the access by index.
        const juce::ScopedLock sl (p.mods.getLock());
        // The source added two modulators and the first of them sits at index 1, so index 0 was
        // already filled: one and two make three. Had p kept its sequencer next to the restored
        // ones, the count would be higher.
        ASSERT_EQ (p.mods.size(), 3);
        EXPECT_EQ (p.mods[1]->getModType(), AutoMod::waveGenType);
    }

    // Both counters are destroyed before p, so they must be removed from its broadcasters first.
    p.removeChangeListener (&own);
    p.getModListBroadcaster().removeChangeListener (&list);
}
