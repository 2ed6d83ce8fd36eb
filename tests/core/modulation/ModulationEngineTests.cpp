/*
 * Checks how modulators change parameter values, first inside a whole test processor driven block
 * by block, later on a bare parameter array. A test places constant modulators in the rack's
 * slots, links them to parameters and runs blocks. A block takes the edited lists over, adds up
 * depth times output for a target and commits the sum onto the host value. An edit therefore needs
 * a later block before the audio side shows it. Modulators that the audio side lets go of wait in
 * a retired list until releaseRetiredModulators() is called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/ConstantMod.h"
#include "core/InternalPlugin.h"
#include "core/modulation/ModulationEngine.h"
#include "core/modulation/ModulatorFactory.h"
#include "support/ConstantAudioMod.h"
#include "support/TestProcessor.h"
#include "support/TestSupport.h"

namespace
{
/** Drive and Tone over wide ranges (so real and normalised values differ) and a whole-number "Steps". */
class ModTestProcessor : public TestProcessor
{
public:
    // The base class is built from setup() before steps exists, so steps can join params only in
    // the body. That puts it behind the parameters the base class adds in its constructor, and in
    // the array before registerParameters() runs.
    ModTestProcessor() : TestProcessor (setup())
    {
        params.add (&steps);
        registerParameters();
        steps.getValueObject()->setInteger (true);
    }
    // Background work is stopped here and not left to the base destructor, because by then
    // settingsLoaded and the onSettingsTreeLoaded() override of this class are already gone.
    ~ModTestProcessor() override { stopBackgroundWork(); }
    void onSettingsTreeLoaded (juce::ValueTree) override { settingsLoaded = true; }

    /** Set on the message thread once the first settings load has put its values (Enabled among them) in. */
    bool settingsLoaded = false;

    MidiParam steps { "Steps", juce::NormalisableRange<float> (0.0f, 8.0f) };

private:
    // Static because it runs while the base class is being initialised, when no member of this
    // class may be used yet.
    static Setup setup()
    {
        Setup s;
        s.name = "Mod Test";
        s.knobs = 2;
        // A normalised Drive of 0.4 reads as 4.0 and a normalised Tone of 0.5 reads as 0, so a
        // test that mixes up the two scales fails.
        s.driveRange = { 0.0f, 10.0f };
        s.toneRange = { -50.0f, 50.0f };
        return s;
    }
};

// Positions in params, not values. Links saved in a state name their target by this position, so
// adding a parameter ahead of Drive would break the tests that use these numbers.
constexpr int driveIndex = 2, toneIndex = 3;

std::unique_ptr<ModTestProcessor> makeMaster()
{
    auto p = std::make_unique<ModTestProcessor>();
    // Modulators run on a master processor; without this call the blocks would leave the linked
    // parameters at their host values.
    p->setAsMasterProcessor (true);
    p->prepareToPlay (48000.0, 256);
    return p;
}

// Runs the blocks on the calling thread, so the committed values can be read as soon as it
// returns. The buffer is cleared for each block because processBlock works in place and would
// otherwise be fed its own output.
void runBlocks (InternalPlugin& p, int count, int numSamples = 256)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// Puts a modulator with a known output into a slot; an index one past the end appends a slot. The
// returned pointer is a reference of the test's own, so the object can still be examined after the
// rack has dropped it.
AutoMod::Ptr placeConstant (InternalPlugin& p, int index, float value, int typeId = AutoMod::waveGenType)
{
    AutoMod::Ptr mod (new ConstantMod (value, typeId));
    p.getModulation().replaceMod (index, mod);
    return mod;
}
} // namespace

//==============================================================================
TEST (ModulationEngine, StartsWithOneBlankSlotWithItsStateAndRunsNoPass)
{
    auto p = makeMaster();
    ASSERT_EQ (p->mods.size(), 1);
    ASSERT_EQ (p->modStates.size(), 1);
    EXPECT_EQ (p->mods[0]->getModType(), AutoMod::blankType);
    EXPECT_TRUE (p->mods[0]->isStateRegistered (p->modStates[0].get()));
    EXPECT_FALSE (p->hasModulation());

    p->drive.setNormalisedValue (0.4f, false);
    // A link on a blank modulator must not count as modulation: no pass runs and Drive stays at 10
    // x 0.4 = 4.0.
    p->mods[0]->addLink (&p->drive, 1.0f);
    runBlocks (*p, 2);
    EXPECT_FALSE (p->getModulation().ranModulatorsThisBlock());
    EXPECT_FLOAT_EQ (p->drive.getCurrentValue(), 4.0f);
}

TEST (ModulationEngine, CommittedValueIsHostValuePlusDepthTimesOutput)
{
    struct Case
    {
        const char* name;
        float output, depth, hostNormalised;
        bool inverted;
        float expectedDrive; // 0..10
    };
    // The expected value is the stored normalised value plus depth x output, clamped to 0..1 and
    // then scaled to 0..10. The first case gives 0.2 + 0.6 x 0.5 = 0.5, so 5.0. The case at the
    // top gives 0.9 + 0.3 = 1.2, is held at 1 and reads 10.0.
    const Case cases[] = {
        { "positive depth", 0.5f, 0.6f, 0.2f, false, 5.0f },
        { "negative depth", 0.5f, -0.4f, 0.5f, false, 3.0f },
        { "negative output", -1.0f, 0.25f, 0.5f, false, 2.5f },
        { "clamped at the top", 1.0f, 0.3f, 0.9f, false, 10.0f },
        { "clamped at the bottom", 1.0f, -0.3f, 0.1f, false, 0.0f },
        // An inverted parameter: the host sees 0.8, the store holds 0.2; the sum adds to the store's value.
        { "inverted parameter", 0.5f, 0.6f, 0.8f, true, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeMaster();
        // Inversion has to be set before the value, so that the host's 0.8 goes into the store as
        // 0.2. Modulation then gives 0.2 + 0.3 = 0.5, while getValue() still reports 0.8.
        p->drive.setInverted (c.inverted);
        p->drive.setNormalisedValue (c.hostNormalised, false);
        auto mod = placeConstant (*p, 0, c.output);
        mod->addLink (&p->drive, c.depth);

        runBlocks (*p, 1);
        EXPECT_NEAR (p->drive.getCurrentValue(), c.expectedDrive, 1.0e-4f);
        EXPECT_NEAR (p->drive.getValue(), c.hostNormalised, 1.0e-6f) << "the host value stays";
        // A sum left behind here would be added again in the next block and the value would drift
        // away from the host value.
        EXPECT_EQ (p->drive.getValueObject()->blockSum.load(), 0.0f) << "the sum is taken by the commit";
    }
}

TEST (ModulationEngine, LinksFromSeveralModulatorsAddUpInOneCommit)
{
    auto p = makeMaster();
    p->tone.setNormalisedValue (0.5f, false);
    auto a = placeConstant (*p, 0, 1.0f);
    // Index 1 is one past the single slot of a new rack, so this appends a second modulator.
    auto b = placeConstant (*p, 1, 1.0f, AutoMod::adsrType);
    a->addLink (p->params[toneIndex], 0.2f);
    b->addLink (p->params[toneIndex], 0.1f);
    runBlocks (*p, 1);
    EXPECT_NEAR (p->tone.getCurrentValue(), 30.0f, 1.0e-3f); // -50 + 100 x 0.8
    // The published amount is the normalised sum of both links, 0.2 + 0.1, not the 30 units Tone
    // has moved.
    EXPECT_NEAR (p->tone.getValueObject()->publishedAmount.load(), 0.3f, 1.0e-6f);
}

TEST (ModulationEngine, ParameterReturnsToItsHostValueWhenModulationGoesAway)
{
    struct Case
    {
        const char* name;
        // Takes away the modulation made by the modulator in slot 1, each case by a different
        // route; afterwards the same checks apply to all of them.
        std::function<void (ModTestProcessor&, AutoMod&)> takeAway;
    };
    const Case cases[] = {
        { "modulator removed", [] (ModTestProcessor& p, AutoMod&) { p.removeMod (1); } },
        { "only modulator removed",
          [] (ModTestProcessor& p, AutoMod&)
          {
              // The first call moves the linked modulator from slot 1 down to slot 0, so the
              // second call takes that one out as well. Neither constant modulator is then left to
              // run, and Drive must find its way back without them.
              p.removeMod (0);
              p.removeMod (0);
          } },
        { "modulator retyped", [] (ModTestProcessor& p, AutoMod&) { p.replaceMod (1, AutoMod::blankType); } },
        { "modulator disabled", [] (ModTestProcessor&, AutoMod& m) { m.setEnabled (false); } },
        { "depth set to 0", [] (ModTestProcessor&, AutoMod& m) { m.setLinkDepth (0, 0.0f); } },
        { "targets reset",
          [] (ModTestProcessor& p, AutoMod& m)
          {
              p.resetModTargets (&m);
              m.setEnabled (false);
          } },
        { "parameter links removed", [] (ModTestProcessor& p, AutoMod&) { p.removeModLinks (driveIndex, 1); } },
        { "list trimmed", [] (ModTestProcessor& p, AutoMod&) { p.setNumMods (1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeMaster();
        p->drive.setNormalisedValue (0.3f, false);
        placeConstant (*p, 0, 0.0f); // keeps the rack modulated when the other one goes
        auto mod = placeConstant (*p, 1, 1.0f);
        mod->addLink (p->params[driveIndex], 0.5f); // the host's parameter keeps its sum as its offset
        runBlocks (*p, 2);
        // Proves that modulation was in effect before it is taken away: 0.3 + 1.0 x 0.5 = 0.8, so
        // Drive reads 8.0. Without these two checks a link that did nothing would pass the rest of
        // the test.
        ASSERT_NE (p->drive.getValueObject()->modulationOffset.load(), 0.0f);
        ASSERT_NEAR (p->drive.getCurrentValue(), 8.0f, 1.0e-4f);

        c.takeAway (*p, *mod);
        runBlocks (*p, 2);
        // Drive is back at 10 x 0.3. The offset is checked on its own below, because a leftover
        // would show up only when the host next moves the parameter.
        EXPECT_NEAR (p->drive.getCurrentValue(), 3.0f, 1.0e-4f);
        EXPECT_EQ (p->drive.getValueObject()->modulationOffset.load(), 0.0f);
        EXPECT_EQ (p->drive.getModulationAmount(), 0.0f);

        // And the host value flow no longer carries an old offset.
        p->drive.setNormalisedValue (0.6f, false);
        EXPECT_NEAR (p->drive.getCurrentValue(), 6.0f, 1.0e-4f);
    }
}

TEST (ModulationEngine, ReturnToHostValueFollowsRangeAndIntegerRules)
{
    auto p = makeMaster();
    // Half of the range 0..8 is the whole number 4, so the exact comparisons in this test are
    // valid.
    p->steps.setNormalisedValue (0.5f, false);
    ASSERT_EQ (p->steps.getCurrentValue(), 4.0f);
    auto mod = placeConstant (*p, 0, 0.3f);
    // The modulated value is 0.5 + 0.3 x 0.3 = 0.59, or 4.72 steps. That is nearer to 5 than to 4,
    // so the change stays visible after rounding; a much smaller depth could round back to 4 and
    // hide it.
    mod->addLink (&p->steps, 0.3f);
    runBlocks (*p, 1);
    EXPECT_NE (p->steps.getCurrentValue(), 4.0f);
    p->removeMod (0);
    runBlocks (*p, 1);
    EXPECT_EQ (p->steps.getCurrentValue(), 4.0f);
}

TEST (ModulationEngine, AudioRateTargetsFollowAndAreClearedWhenTheModulatorGoes)
{
    auto p = makeMaster();
    auto* store = p->tone.getValueObject();
    // Has to be set before addLink(), because it is the link that makes the per-sample arrays for
    // a capable target.
    store->audioRateCapable = true;
    AutoMod::Ptr audio (new ConstantAudioMod (0.5f));
    p->getModulation().replaceMod (0, audio);
    audio->addLink (&p->tone, 0.4f);
    ASSERT_NE (store->getAudioRateBuffer(), nullptr) << "a link makes the arrays on the editing side";

    runBlocks (*p, 1);
    ASSERT_TRUE (store->isRendered());
    // The buffer holds the normalised offset 0.5 x 0.4 = 0.2, not a value in Tone's range of
    // -50..50. Sample 10 stands for the whole block, since the modulator's output is constant.
    EXPECT_NEAR (store->getAudioRateBuffer()[10], 0.2f, 1.0e-6f);
    EXPECT_TRUE (audio->processed.load());

    audio->setEnabled (false);
    runBlocks (*p, 1);
    EXPECT_FALSE (audio->processed.load());
    EXPECT_EQ (store->getAudioRateBuffer()[10], 0.0f) << "a modulator that did not run leaves zeroed buffers";

    // Switching the modulator on again fills the buffer with values other than zero, so the zero
    // found after the removal cannot be left over from the disabled block.
    audio->setEnabled (true);
    runBlocks (*p, 1);
    p->removeMod (0);
    runBlocks (*p, 2);
    EXPECT_FALSE (store->isRendered()) << "no stale per-sample values after the modulator is gone";
    EXPECT_EQ (store->getAudioRateBuffer()[10], 0.0f);
}

//==============================================================================
TEST (ModulationEngine, EditingOperationsKeepOneRegisteredStatePerPosition)
{
    auto p = makeMaster();
    // The meta and midi types and an unknown number are refused with a null pointer, and the
    // refused calls leave the list as it was.
    EXPECT_EQ (p->addMod (AutoMod::metaType), nullptr);
    EXPECT_EQ (p->addMod (AutoMod::midiType), nullptr);
    EXPECT_EQ (p->addMod (42), nullptr);
    EXPECT_EQ (p->mods.size(), 1);

    auto added = p->addMod (AutoMod::blankType);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (InternalPlugin::indexOfMod (p->mods, added.get()), 1);
    EXPECT_EQ (InternalPlugin::indexOfMod (p->mods, nullptr), -1);

    // Growing, shrinking and asking for zero are tried in turn; zero is raised to one slot. The
    // last call brings the rack back to three slots for the replacements below.
    p->setNumMods (5);
    EXPECT_EQ (p->mods.size(), 5);
    p->setNumMods (3);
    EXPECT_EQ (p->mods.size(), 3);
    p->setNumMods (0);
    EXPECT_EQ (p->mods.size(), 1) << "a rack keeps one slot";
    p->setNumMods (3);

    // A state belongs to a position and not to a modulator. Holding on to the pointer shows that
    // two replacements in a row hand over the same object instead of making a new one.
    const auto oldState = p->modStates[1];
    p->replaceMod (1, 1000); // unknown types become blank
    InternalPlugin::replaceMod (p.get(), 1, AutoMod::waveGenType);
    EXPECT_EQ (p->modStates[1], oldState) << "the state stays at its position";

    p->replaceMod (0, AutoMod::midiType);
    const auto movedBlank = p->mods.getLast();
    EXPECT_EQ (movedBlank->getModType(), AutoMod::blankType);

    // Walks the list after all the edits above. The state at a modulator's own index must be
    // registered with it, and a count of exactly one shows that no registration from an earlier
    // position is left.
    for (int i = 0; i < p->mods.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_LT (i, p->modStates.size());
        EXPECT_TRUE (p->mods[i]->isStateRegistered (p->modStates[i].get()));
        EXPECT_EQ (p->mods[i]->getNumStates(), 1);
    }
    // The loop goes by the modulators, so a surplus state at the end would escape it; comparing
    // the sizes catches that.
    EXPECT_EQ (p->modStates.size(), p->mods.size());
}

TEST (ModulationEngine, ReplacingWithTheSameTypeKeepsTheModulatorAndItsLinks)
{
    auto p = makeMaster();
    auto mod = placeConstant (*p, 0, 1.0f);
    mod->addLink (&p->drive, 0.5f);
    // The constant modulator reports waveGenType, so asking for that type by number changes
    // nothing and the link survives. Passing an object to the engine's replaceMod(), as
    // placeConstant() does, swaps the modulator even when the type is equal.
    p->replaceMod (0, AutoMod::waveGenType);
    EXPECT_EQ (p->mods[0], mod);
    EXPECT_EQ (mod->getNumLinks(), 1);
}

TEST (ModulationEngine, LinkCountsFollowRemovalsEverywhere)
{
    auto p = makeMaster();
    // The count is kept in the parameter's store, apart from the modulators' own link lists, so an
    // edit that drops a modulator has to correct both.
    const auto count = [] (MidiParam& m) { return m.getValueObject()->linkCount.load(); };
    auto a = placeConstant (*p, 0, 1.0f);
    auto b = placeConstant (*p, 1, 1.0f);
    auto c = placeConstant (*p, 2, 1.0f);
    // Drive starts with three links and Tone with one. Replacing a leaves Drive 2 and Tone 0,
    // trimming the list drops c and leaves Drive 1, and removing the links by parameter takes b's
    // and leaves 0.
    a->addLink (&p->drive, 0.5f);
    a->addLink (&p->tone, 0.5f);
    b->addLink (&p->drive, 0.5f);
    c->addLink (&p->drive, 0.5f);
    ASSERT_EQ (count (p->drive), 3);

    p->replaceMod (0, AutoMod::adsrType);
    EXPECT_EQ (count (p->drive), 2);
    EXPECT_EQ (count (p->tone), 0);
    EXPECT_EQ (p->mods[0]->getNumLinks(), 0) << "the new modulator starts without links";

    p->setNumMods (2);
    EXPECT_EQ (count (p->drive), 1);

    p->removeModLinks (driveIndex, 1);
    EXPECT_EQ (count (p->drive), 0);
    EXPECT_EQ (b->getNumLinks(), 0);

    b->addLink (&p->tone, 0.1f);
    InternalPlugin::removeParameterLinks (p.get(), toneIndex, 1);
    EXPECT_EQ (count (p->tone), 0);
    b->addLink (&p->tone, 0.1f);
    b->addLink (&p->drive, 0.1f);
    // Both links belong to b, so this shows that the call picks links by their target and does not
    // empty the modulator.
    p->setModLinkAmount (driveIndex, 1);
    EXPECT_EQ (count (p->tone), 1) << "links to other parameters stay";
    EXPECT_EQ (count (p->drive), 0);
}

//==============================================================================
TEST (ModulationEngine, BusyEditingLockDoesNotHoldUpTheAudioThread)
{
    auto p = makeMaster();
    auto first = placeConstant (*p, 0, 0.5f);
    // This block puts the first modulator on the audio side, so there is an old list for the
    // blocks to keep running on later.
    runBlocks (*p, 1);
    ASSERT_TRUE (p->getModulation().isOnAudioSide (first.get()));

    // Another thread holds the editing lock until the block has returned. A processBlock that
    // waited for it would never return, and the test would time out.
    auto second = placeConstant (*p, 0, 0.25f);
    // A handshake between the threads: locked tells the test that the lock is really held, and
    // release tells the holder when to let go. Without the wait for locked the blocks might run
    // before the lock is taken and prove nothing.
    std::atomic<bool> locked { false }, release { false };
    std::thread holder (
        [&]
        {
            // The lock has to be held by another thread, because a juce::CriticalSection is
            // re-entrant and would simply let the test's own thread in again.
            const juce::ScopedLock sl (p->mods.getLock());
            locked = true;
            while (! release.load())
                std::this_thread::yield();
        });
    while (! locked.load())
        std::this_thread::yield();

    // Comparing the count afterwards shows that the three blocks still did their processing and
    // did not merely return early.
    const int callsBefore = p->processCalls.load();
    runBlocks (*p, 3);
    EXPECT_TRUE (p->getModulation().isOnAudioSide (first.get())) << "old lists run while the lock is busy";
    // Bit 0 marks lists that are waiting to be taken over. It has to stay set while the lock is
    // busy, otherwise the later block would not know that there is an edit to fetch.
    EXPECT_EQ (p->pendingModChanges.load() & 1, 1);
    EXPECT_EQ (p->processCalls.load(), callsBefore + 3);

    release = true;
    holder.join();
    // A single block after the lock is free is enough to swap the lists and clear the bit.
    runBlocks (*p, 1);
    EXPECT_TRUE (p->getModulation().isOnAudioSide (second.get()));
    EXPECT_FALSE (p->getModulation().isOnAudioSide (first.get()));
    EXPECT_EQ (p->pendingModChanges.load() & 1, 0);

    // The released modulator is freed on the message thread, not in the block.
    EXPECT_GT (p->getModulation().getNumRetired(), 0);
    p->releaseRetiredModulators();
    EXPECT_EQ (p->getModulation().getNumRetired(), 0);
    // One reference is left, the test's own pointer, so neither the rack, the audio side nor the
    // retired list still holds the modulator.
    EXPECT_EQ (first->getReferenceCount(), 1);
}

TEST (ModulationEngine, EditingWhileTheAudioThreadRunsIsSafe)
{
    auto p = makeMaster();
    // Both are shared between the two threads: stop ends the audio loop, and blocks lets the
    // editing side wait until a number of blocks has been completed.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, 256);
                p->processBlock (buffer, midi);
                ++blocks;
            }
        });

    // The fixed seed gives the same stream of random numbers in each run. How the edits fall
    // between the audio blocks still depends on the thread timing.
    juce::Random random (7);
    for (int i = 0; i < 400; ++i)
    {
        switch (random.nextInt (8))
        {
            case 0: p->addMod (AutoMod::blankType); break;
            case 1:
                // The link is added after the modulator is in its slot, so the audio thread may
                // already be taking it over while its link list changes.
                placeConstant (*p, random.nextInt (p->mods.size()), random.nextFloat())->addLink (&p->drive, 0.5f);
                break;
            // The index may be one past the end, which covers appending, and the type runs from 0
            // to 8.
            case 2: p->replaceMod (random.nextInt (p->mods.size() + 1), random.nextInt (9)); break;
            case 3: p->removeMod (random.nextInt (p->mods.size())); break;
            case 4: p->setNumMods (1 + random.nextInt (6)); break;
            case 5: p->removeModLinks (driveIndex, 2); break;
            case 6:
                if (auto m = p->mods[0])
                {
                    // The depth covers -1 to 1. setLinkDepth() then changes link 0, which need not
                    // be the one just added if the modulator already had links.
                    m->addLink (&p->tone, random.nextFloat() * 2.0f - 1.0f);
                    m->setLinkDepth (0, random.nextFloat());
                }
                break;
            default: p->releaseRetiredModulators(); break;
        }
        if (i % 50 == 0)
            std::this_thread::yield();
    }

    // Let the audio thread take the final lists over before stopping it.
    const int seen = blocks.load();
    while (blocks.load() < seen + 4)
        std::this_thread::yield();
    stop = true;
    audio.join();

    // Values and list sizes are compared after join(), when the audio thread can no longer change
    // them.
    EXPECT_TRUE (std::isfinite (p->drive.getCurrentValue()));
    EXPECT_EQ (p->modStates.size(), p->mods.size());
    p->releaseRetiredModulators();
}

//==============================================================================
TEST (ModulationEngine, ModulatorsAndLinksRoundTripThroughTheState)
{
    auto source = makeMaster();
    // Slot 1 stays blank between the two linked modulators, so the test also shows that an empty
    // slot keeps its position in the saved state.
    source->setNumMods (3);
    auto a = placeConstant (*source, 0, 1.0f, AutoMod::adsrType);
    auto c = placeConstant (*source, 2, 1.0f, AutoMod::waveGenType);
    a->addLink (&source->drive, 0.25f);
    a->addLink (&source->tone, -0.5f);
    c->addLink (&source->tone, 1.0f);

    juce::ValueTree node ("ModTest");
    source->writeModulatorState (node);
    EXPECT_EQ ((int) node.getProperty ("numOfMods"), 3);
    EXPECT_EQ ((int) node.getProperty ("numOfMetaMods"), 0);
    EXPECT_EQ ((int) node.getProperty ("numOfMidiMods"), 0);
    ASSERT_TRUE (node.getChildWithName ("mod0").isValid());
    EXPECT_EQ ((int) node.getChildWithName ("mod0").getProperty ("modType"), AutoMod::adsrType);
    EXPECT_FALSE (node.getChildWithName ("mod1").getChildWithName ("modLinks").isValid()) << "no links, no child";
    // Child 1 is the second link of the first modulator, the one to Tone at -0.5. That number is
    // exact in binary, so it can be compared without a tolerance.
    const auto link0 = node.getChildWithName ("mod0").getChildWithName ("modLinks").getChild (1);
    EXPECT_EQ ((int) link0.getProperty ("paramIndex"), toneIndex);
    EXPECT_EQ ((double) link0.getProperty ("scalar"), -0.5);

    auto target = makeMaster();
    // The state goes into a second processor, so the links must be resolved by index to that
    // processor's own parameters; pointers to the source's parameters would fail the comparisons
    // below.
    target->readModulatorState (node);
    ASSERT_EQ (target->mods.size(), 3);
    EXPECT_EQ (target->mods[0]->getModType(), createModulator (AutoMod::adsrType)->getModType());
    const auto links = target->mods[0]->getLinks();
    ASSERT_EQ (links.size(), 2);
    EXPECT_EQ (links[0].target.get(), target->params[driveIndex]);
    EXPECT_EQ (links[0].depth, 0.25f);
    EXPECT_EQ (links[1].target.get(), target->params[toneIndex]);
    EXPECT_EQ (links[1].depth, -0.5f);
    EXPECT_EQ (target->mods[1]->getNumLinks(), 0);
    EXPECT_EQ (target->mods[2]->getNumLinks(), 1);
    EXPECT_EQ (target->tone.getValueObject()->linkCount.load(), 2) << "restored links are counted";
}

TEST (ModulationEngine, StateReadingClampsCountsAndChecksIndices)
{
    struct Case
    {
        const char* name;
        // A var and not an int, so that a row can also hold a text or, when void, stand for a
        // missing property.
        juce::var numOfMods;
        int expectedMods;
    };
    // A missing count gives 4 slots, while zero, a negative number and a text, which converts to
    // 0, are raised to 1. The upper limit is 64.
    const Case cases[] = {
        { "absent", juce::var(), 4 }, { "zero", 0, 1 },     { "negative", -5, 1 },
        { "huge", 100000, 64 },       { "text", "abc", 1 }, { "plain", 6, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeMaster();
        juce::ValueTree node ("ModTest");
        if (! c.numOfMods.isVoid())
            node.setProperty ("numOfMods", c.numOfMods, nullptr);
        p->readModulatorState (node);
        EXPECT_EQ (p->mods.size(), c.expectedMods);
        EXPECT_EQ (p->modStates.size(), c.expectedMods);
    }

    auto p = makeMaster();
    juce::ValueTree node ("ModTest");
    node.setProperty ("numOfMods", 2, nullptr);
    juce::ValueTree mod1 ("mod1");
    mod1.setProperty ("modType", AutoMod::adsrType, nullptr);
    juce::ValueTree links ("modLinks");
    // The indices -1 and params.size() lie just outside the array at either end. Of the four
    // entries only index 1 may become a link, so one bad entry must not stop the later ones from
    // being read.
    for (int index : { -1, 5, p->params.size(), 1 })
    {
        juce::ValueTree link ("link");
        link.setProperty ("paramIndex", index, nullptr);
        link.setProperty ("scalar", 0.75, nullptr);
        links.appendChild (link, nullptr);
    }
    // A missing property converts to 0, so without a check this entry would turn into a link to
    // parameter 0.
    links.appendChild (juce::ValueTree ("link"), nullptr); // a link whose parameter was gone
    mod1.appendChild (links, nullptr);
    node.appendChild (mod1, nullptr);
    p->readModulatorState (node);
    ASSERT_EQ (p->mods[1]->getNumLinks(), 1);
    EXPECT_EQ (p->mods[1]->getLinks()[0].target.get(), p->params[1]);
    EXPECT_EQ (p->mods[1]->getLinks()[0].depth, 0.75f);
}

TEST (ModulationEngine, LegacyLinkDepthsLinkTheNamedModulators)
{
    auto p = makeMaster();
    juce::ValueTree node ("ModTest");
    node.setProperty ("numOfMods", 3, nullptr);
    juce::ValueTree driveChild (p->drive.getStateKey());
    // The text holds one depth for each modulator position, and a depth of 0 makes no link. Here
    // only the modulator at position 1 is linked, with depth 0.5.
    driveChild.setProperty ("mod_scalars", "0 0.5 0", nullptr);
    node.appendChild (driveChild, nullptr);
    p->readModulatorState (node);
    EXPECT_EQ (p->mods[0]->getNumLinks(), 0);
    ASSERT_EQ (p->mods[1]->getNumLinks(), 1);
    EXPECT_EQ (p->mods[1]->getLinks()[0].depth, 0.5f);
    EXPECT_EQ (p->mods[2]->getNumLinks(), 0);
}

//==============================================================================
namespace
{
/** Records whether the store's gesture flag was set when the host heard a gesture begin. */
struct GestureFlagSpy : juce::AudioProcessorParameter::Listener
{
    explicit GestureFlagSpy (MidiParam& p) : param (p) {}
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override
    {
        // Only the beginning of a gesture is recorded, so the later end cannot overwrite the
        // result.
        if (starting)
            flagAtBegin = param.getValueObject()->isInGesture() ? 1 : 0;
    }
    MidiParam& param;
    // Stays at -1 if no begin was heard, which keeps that failure apart from 0, a begin heard
    // while the flag was not yet set.
    int flagAtBegin = -1;
};
} // namespace

TEST (ModulationEngine, GestureFlagIsSetBeforeTheHostHearsTheBegin)
{
    auto p = makeMaster();
    auto* hosted = p->params[driveIndex];
    GestureFlagSpy spy (*hosted);
    hosted->addListener (&spy);
    MidiParam::setGestureGate (true);
    p->drive.beginGesture();
    // Lets a begin that is delivered through the message loop reach the listener before the
    // gesture is ended.
    pumpMessageLoop (20);
    p->drive.endGesture();
    pumpMessageLoop (20);
    // The spy is destroyed before the processor, so it has to be taken off the parameter first.
    hosted->removeListener (&spy);
    EXPECT_EQ (spy.flagAtBegin, 1);
}

TEST (ModulationEngine, LiveModeEnablesTheEffectExactlyWhileAControlIsHeld)
{
    auto p = makeMaster();
    // The first settings load restores Enabled; let it finish first.
    ASSERT_TRUE (pumpMessageLoopUntil ([&] { return p->settingsLoaded; }));
    MidiParam::setGestureGate (true);
    // The start is Live on and the effect off, so an Enabled value of 1 below can come only from
    // the held controls.
    p->liveParam.setNormalisedValue (1.0f, false);
    p->enabledParam.setNormalisedValue (0.0f, false);

    p->parameterGestureChanged (driveIndex, true);
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 1.0f);
    p->parameterGestureChanged (toneIndex, true);
    // Two controls are held and one is let go. A plain on/off mark would switch the effect off
    // here, so the holds have to be tracked per control or counted.
    p->parameterGestureChanged (driveIndex, false);
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 1.0f) << "one control still held";
    p->parameterGestureChanged (toneIndex, false);
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 0.0f);
    // Gives messages posted by the switching time to arrive. If the change of Enabled counted as a
    // touch, the effect would switch itself on again here.
    pumpMessageLoop (50);
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 0.0f) << "our own gesture on Enabled counts as no touch";

    // Through the host parameters (the listener path), with Live off nothing follows.
    p->liveParam.setNormalisedValue (0.0f, false);
    p->params[driveIndex]->beginChangeGesture();
    EXPECT_EQ (p->enabledParam.getCurrentValue(), 0.0f);
    p->params[driveIndex]->endChangeGesture();
}

//==============================================================================
namespace
{
/** An engine on a bare parameter array: "Level" 0..10, no processor around it. */
struct BareEngine
{
    BareEngine()
    {
        level.perSampleModulation = true; // as a master's parameters
        array.params.add (&level);
        engine.initialise();
    }
    // The engine is the first member to be destroyed and refers to the array, so the array is
    // emptied before that and no longer points at level.
    ~BareEngine() { array.params.clear(); }

    /** One master block with nothing to hear: the passes before and after the effect. */
    void runBlock (bool master = true)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        // The order matters: processModulators() gathers the block's sums, commit() turns them
        // into the parameter values and publish() follows once the values are final.
        engine.processModulators (buffer, { master, false, 0 });
        engine.commit (master);
        engine.publish();
    }

    MidiParam level { "Level", juce::NormalisableRange<float> (0.0f, 10.0f) };
    ObjectWithParamArray array;
    int loadSaveThreadAsks = 0;
    // Declared after array and the counter because it uses both, and members are built in this
    // order. The callback answers false, so edits are treated as not coming from a restore, and
    // counts how often it was asked.
    ModulationEngine engine { array, [this]
                              {
                                  ++loadSaveThreadAsks;
                                  return false;
                              } };
};
} // namespace

TEST (ModulationEngine, RunsOnAParameterArrayOfItsOwn)
{
    BareEngine e;
    e.level.setNormalisedValue (0.2f, false);
    auto first = AutoMod::Ptr (new ConstantMod (0.5f));
    e.engine.replaceMod (0, first);
    first->addLink (&e.level, 0.4f);
    ASSERT_TRUE (e.engine.hasModulation());
    EXPECT_GT (e.loadSaveThreadAsks, 0) << "an edit asks whether it comes from a restore";

    // A block that is not a master's leaves the edited list waiting as well, so the modulator has
    // not reached the audio side and Level stays at 10 x 0.2.
    e.runBlock (false);
    EXPECT_FALSE (e.engine.ranModulatorsThisBlock()) << "only a master runs modulators";
    EXPECT_FALSE (e.engine.isOnAudioSide (first.get()));
    EXPECT_FLOAT_EQ (e.level.getCurrentValue(), 2.0f);

    e.runBlock();
    EXPECT_TRUE (e.engine.ranModulatorsThisBlock());
    EXPECT_TRUE (e.engine.isOnAudioSide (first.get()));
    EXPECT_NEAR (e.level.getCurrentValue(), 4.0f, 1.0e-4f); // 10 x (0.2 + 0.5 x 0.4)
    EXPECT_NEAR (e.level.getValueObject()->publishedAmount.load(), 0.2f, 1.0e-6f);

    // A replacement takes the slot's state, leaves no link behind and is taken over at the next block.
    auto second = AutoMod::Ptr (new ConstantMod (-0.5f));
    // The checks up to the new link run before the next block, so it is the edit itself that
    // clears the links, moves the state and restores the host value.
    e.engine.replaceMod (0, second);
    EXPECT_EQ (first->getNumLinks(), 0);
    EXPECT_EQ (first->getNumStates(), 0);
    EXPECT_EQ (second->getNumStates(), 1);
    EXPECT_FLOAT_EQ (e.level.getCurrentValue(), 2.0f) << "the old modulator's target returns to its host value";
    second->addLink (&e.level, 0.2f);
    e.runBlock();
    EXPECT_TRUE (e.engine.isOnAudioSide (second.get()));
    // The new modulator gives 0.2 - 0.5 x 0.2 = 0.1, so Level reads 1.0; a remainder of the first
    // one would move it away from that.
    EXPECT_NEAR (e.level.getCurrentValue(), 1.0f, 1.0e-4f);

    // The first one's last reference besides the test's waits for the message thread.
    EXPECT_GT (e.engine.getNumRetired(), 0);
    EXPECT_GT (first->getReferenceCount(), 1);
    e.engine.releaseRetiredModulators();
    EXPECT_EQ (e.engine.getNumRetired(), 0);
    EXPECT_EQ (first->getReferenceCount(), 1);
}

TEST (ModulationEngine, ModulatorsTakenOutOffTheMessageThreadAreFreedOnIt)
{
    // A restore edits the list on its own thread while the message thread may be delivering a change
    // message to the parameters of the modulators it takes out: their last references wait for the
    // message thread, whichever edit took them out.
    struct Case
    {
        const char* edit;
        std::function<void (ModulationEngine&)> apply;
        // Index into held of the modulator that this edit removes from the list.
        int takenOut;
    };
    const Case cases[] = {
        { "replace by type", [] (ModulationEngine& m) { m.replaceMod (0, AutoMod::blankType); }, 0 },
        { "replace by object", [] (ModulationEngine& m) { m.replaceMod (1, AutoMod::Ptr (new ConstantMod (0.1f))); },
          1 },
        { "remove", [] (ModulationEngine& m) { m.removeMod (0); }, 0 },
        { "shorten", [] (ModulationEngine& m) { m.setNumMods (1); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.edit);
        BareEngine e;
        // These references keep both modulators alive through the edit, so that their link and
        // reference counts can still be read.
        AutoMod::Ptr held[] = { new ConstantMod (0.5f), new ConstantMod (0.25f) };
        e.engine.replaceMod (0, held[0]);
        e.engine.replaceMod (1, held[1]);
        held[c.takenOut]->addLink (&e.level, 0.4f);
        // Empties the retired list after the setup, so a count above zero further down comes from
        // the edit on the other thread.
        e.engine.releaseRetiredModulators();
        ASSERT_EQ (e.engine.mods.size(), 2);

        std::thread editor ([&] { c.apply (e.engine); });
        // The edit is over before anything is checked. The test is about which thread makes the
        // edit, not about two threads running at once.
        editor.join();
        EXPECT_FALSE (e.engine.mods.contains (held[c.takenOut].get()));
        EXPECT_EQ (held[c.takenOut]->getNumLinks(), 0);
        EXPECT_GT (e.engine.getNumRetired(), 0);
        // No block has run in this test, so the audio side holds nothing; the extra reference is
        // the one kept for the message thread.
        EXPECT_GT (held[c.takenOut]->getReferenceCount(), 1) << "freed on the editing thread";

        e.engine.releaseRetiredModulators();
        EXPECT_EQ (e.engine.getNumRetired(), 0);
        EXPECT_EQ (held[c.takenOut]->getReferenceCount(), 1);

        // On the message thread an edit drops its modulators at once.
        e.engine.replaceMod (0, AutoMod::Ptr (new ConstantMod (0.3f)));
        // The replaced modulator was never taken over by a block, so an edit on this thread has
        // nothing to put aside.
        EXPECT_EQ (e.engine.getNumRetired(), 0);
    }
}
