/*
 * Follows the path from a modulator's output to a parameter: process() fills a state, applyLinks()
 * takes that state's block value, scales it by each link's depth and adds it to the target's sum,
 * which the tests read with takeBlockSum(). Modulators and states sit in two lists matched by
 * index, so syncStates() has to run before a block is processed. Further tests cover link counts,
 * the choice of current state, the display queue with its history and published values, the
 * factory, the blank editor and the icons. Most use ConstantMod, whose fixed output makes the sums
 * easy to work out.
 */
#include <gtest/gtest.h>

#include "core/ConstantMod.h"
#include "core/modulation/AutoMod.h"
#include "core/modulation/CurveMod.h"
#include "core/modulation/ModulatorFactory.h"
#include "editors/BlankModUI.h"
#include "support/TestSupport.h"
#include "ui/StyleSheet.h"

namespace
{
using ModList = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;
using StateList = juce::ReferenceCountedArray<AutoMod::ModState, juce::CriticalSection>;

// Links refer to the parameter by address, so the caller must store the result in a variable
// before linking it and keep it there while its links are in use.
MidiParam makeTarget()
{
    return MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
}

void runBlock (ModList& mods, StateList& states, int numSamples)
{
    // The index pairs each modulator with its state, so the state list must be at least as long as
    // the modulator list. The length is set before process() because the block value is read at
    // the end of that length.
    for (int i = 0; i < mods.size(); ++i)
    {
        states[i]->numSamples = numSamples;
        mods[i]->process (states[i].get());
    }
    // Runs after the loop because it reads the outputs that all modulators have just written.
    AutoMod::applyLinks (mods, states, numSamples);
}
} // namespace

TEST (AutoMod, SwitchesStartAsDocumentedAndAreIntegerOnOff)
{
    AutoMod mod;
    EXPECT_EQ (mod.getSyncParam().getCurrentValue(), 0.0f);
    EXPECT_EQ (mod.getRangeParam().getCurrentValue(), 1.0f);
    EXPECT_EQ (mod.getLoopModeParam().getCurrentValue(), 1.0f);

    for (auto* p : { &mod.getSyncParam(), &mod.getRangeParam(), &mod.getLoopModeParam() })
    {
        SCOPED_TRACE (p->getParameterID());
        EXPECT_TRUE (p->getValueObject()->isInteger());
        // Positions between the ends snap to a whole value: 0.7 becomes 1 and 0.2 becomes 0, so a
        // switch never rests in between.
        p->setNormalisedValue (0.7f, false);
        EXPECT_EQ (p->getCurrentValue(), 1.0f);
        p->setNormalisedValue (0.2f, false);
        EXPECT_EQ (p->getCurrentValue(), 0.0f);
    }
    EXPECT_EQ (mod.getModType(), 0);
    EXPECT_TRUE (mod.isEnabled());
    // One slot stays unused, so a queue of 100 holds at most 99 waiting values; the publish test
    // reaches that limit.
    EXPECT_EQ (mod.getDisplayQueue().getTotalSize(), 100);
}

TEST (AutoMod, EachNewModulatorTurnsTheHueByATenth)
{
    AutoMod first;
    // The count is shared by all modulators in the process, and other tests raise it too, so only
    // the difference is checked.
    const float countAfterFirst = AutoMod::getConstructedCount();
    AutoMod second;
    EXPECT_EQ (AutoMod::getConstructedCount(), countAfterFirst + 1.0f);

    // Hue is a circle from 0 to 1. Going from 0.95 to 0.05 gives -0.9, and adding 1 turns that
    // into the real step of 0.1.
    float step = second.getColour().getHue() - first.getColour().getHue();
    if (step < 0.0f)
        step += 1.0f;
    // The tolerance is needed because a colour stores 8 bits per channel, so hue, saturation and
    // brightness do not come back exactly.
    EXPECT_NEAR (step, 0.1f, 0.01f);
    EXPECT_NEAR (first.getColour().getSaturation(), 0.9f, 0.02f);
    EXPECT_NEAR (first.getColour().getBrightness(), 0.9f, 0.02f);
}

TEST (AutoMod, PublishWritesTheBlockValueOnlyForARegisteredActiveState)
{
    // The same call is made three times with one condition changed each time: state unregistered,
    // registered but inactive, registered and active. Only the last one may queue a value and make
    // the state current.
    ConstantMod mod (0.25f);
    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    state->numSamples = 64;

    mod.process (state.get());
    EXPECT_EQ (mod.getDisplayQueue().getNumReady(), 0) << "no registered state: no display value";
    EXPECT_EQ (mod.getCurrentState(), nullptr);

    mod.addState (state.get());
    state->active = false;
    mod.process (state.get());
    EXPECT_EQ (mod.getDisplayQueue().getNumReady(), 0) << "inactive state";

    state->active = true;
    mod.process (state.get());
    ASSERT_EQ (mod.getDisplayQueue().getNumReady(), 1);
    EXPECT_EQ (mod.getCurrentState(), state);
    float v = 0.0f;
    // Reading removes the value, so the loop below starts from an empty queue; of its 120 values
    // 99 fit and 21 are dropped.
    mod.getDisplayQueue().readSamples (&v, 1);
    EXPECT_EQ (v, 0.25f);

    // A full queue (99 values) drops the next value and stays as it is.
    for (int i = 0; i < 120; ++i)
        mod.process (state.get());
    EXPECT_EQ (mod.getDisplayQueue().getNumReady(), 99);

    mod.publish (nullptr);
    // The removed state is the current one, so the modulator must also stop reporting it as
    // current.
    mod.removeState (state.get());
    EXPECT_EQ (mod.getCurrentState(), nullptr);
}

TEST (AutoMod, BlockValueIsTheCurrentBlocksLastSampleAndStorageNeverShrinks)
{
    AutoMod::ModState state;
    // The address is kept to detect a reallocation later: as long as it stays the same, the
    // storage has not moved.
    const float* storage = state.outputBuffer.getRawDataPointer();
    ASSERT_NE (storage, nullptr) << "storage reserved at construction";

    // A long block leaves 1.0 at its end; the next, shorter block writes 0.5 into its own length.
    auto* out = state.prepareOutput (1024);
    std::fill (out, out + 1024, 1.0f);
    // After this, index 255 holds 0.5 while index 1023 still holds 1.0 from the longer block. The
    // block value must be taken at numSamples - 1, not at the end of the buffer.
    state.numSamples = 256;
    std::fill (out, out + 256, 0.5f);
    EXPECT_EQ (state.getBlockOutput(), 0.5f);

    // A type that resizes to its block length keeps the storage.
    state.outputBuffer.resize (16);
    // Growing from 16 samples to the largest block must reuse the reserved storage, so that no
    // memory is allocated while audio runs.
    state.prepareOutput (AutoMod::maxBlockSamples);
    EXPECT_EQ (state.outputBuffer.getRawDataPointer(), storage) << "no reallocation within the reserve";
    state.outputBuffer.resize (16);
    // The last sample of a 32-sample block would be index 31, outside a buffer of 16, so the
    // result has to be 0 and not a read past the end.
    state.numSamples = 32;
    EXPECT_EQ (state.getBlockOutput(), 0.0f) << "a buffer shorter than the block contributes 0";
}

TEST (AutoMod, ApplyLinksAddsEachLinksShareIntoTheTargetsSum)
{
    struct Case
    {
        const char* name;
        float outA, depthA;
        float outB, depthB;
        int typeB;
        bool enabledB;
        float expectedSum;
    };
    // Each sum is outA x depthA + outB x depthB, for instance 0.5 x 0.5 + 1.0 x -0.25 = 0. The
    // blank and audio rows leave out b's share although it is enabled; AudioMod delivers its share
    // per sample through processAudio() instead.
    const Case cases[] = {
        { "two modulators add", 0.5f, 0.5f, 1.0f, -0.25f, AutoMod::adsrType, true, 0.0f },
        { "equal and opposite", 0.8f, 0.5f, 0.8f, -0.5f, AutoMod::adsrType, true, 0.0f },
        { "second disabled", 0.5f, 1.0f, 1.0f, 1.0f, AutoMod::adsrType, false, 0.5f },
        { "blank type ignored", 0.5f, 1.0f, 1.0f, 1.0f, AutoMod::blankType, true, 0.5f },
        { "audio type ignored", 0.5f, 1.0f, 1.0f, 1.0f, AutoMod::audioType, true, 0.5f },
        { "inverted depth", -1.0f, 0.3f, 0.0f, 1.0f, AutoMod::adsrType, true, -0.3f },
        { "depth zero", 1.0f, 0.0f, 0.5f, 0.5f, AutoMod::adsrType, true, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto target = makeTarget();
        ModList mods;
        StateList states;
        auto* a = new ConstantMod (c.outA);
        auto* b = new ConstantMod (c.outB, c.typeB);
        // The list holds a reference to each modulator, so the plain pointers a and b stay valid
        // as long as the list keeps them.
        mods.add (a);
        mods.add (b);
        // Creates one state per modulator; runBlock() would have nothing to pair them with
        // otherwise.
        AutoMod::syncStates (states, mods);
        a->addLink (&target, c.depthA);
        b->addLink (&target, c.depthB);
        b->setEnabled (c.enabledB);

        runBlock (mods, states, 128);
        EXPECT_NEAR (target.getValueObject()->takeBlockSum(), c.expectedSum, 1.0e-6f);
    }
}

TEST (AutoMod, DepthZeroLeavesGlowAloneAndEmptyOutputAddsNothing)
{
    auto target = makeTarget();
    // Kept for comparison: a link at depth 0 must not tint the parameter, as it does not modulate
    // it.
    const auto glow = target.glowColour;
    ModList mods;
    StateList states;
    auto* mod = new ConstantMod (1.0f);
    mods.add (mod);
    AutoMod::syncStates (states, mods);
    mod->addLink (&target, 0.0f);
    runBlock (mods, states, 64);
    EXPECT_EQ (target.glowColour, glow);
    EXPECT_EQ (target.getValueObject()->takeBlockSum(), 0.0f);

    // A modulator that wrote nothing: the block value is 0, though the link is live.
    AutoMod::ModState::Ptr fresh (new AutoMod::ModState());
    // Swaps in a state that no modulator has written to. applyLinks() is then called directly,
    // because runBlock() would fill the state first.
    states.set (0, fresh);
    // With the depth at 1, a sum of 0 can only come from the empty output and not from the link.
    mod->setLinkDepth (0, 1.0f);
    AutoMod::applyLinks (mods, states, 64);
    EXPECT_EQ (target.getValueObject()->takeBlockSum(), 0.0f);

    // A live link with output moves the glow towards the modulator's colour.
    runBlock (mods, states, 64);
    EXPECT_NE (target.glowColour, glow);
}

TEST (AutoMod, LinksToDeadParametersAreSkipped)
{
    ModList mods;
    StateList states;
    auto* mod = new ConstantMod (1.0f);
    mods.add (mod);
    AutoMod::syncStates (states, mods);
    {
        // The parameter lives only inside this block, so the link outlives its target when the
        // block ends.
        auto target = makeTarget();
        mod->addLink (&target, 1.0f);
    }
    runBlock (mods, states, 32);
    // The dead link stays in the list and only its target reads as null, so code that walks the
    // links must check the target before using it.
    ASSERT_EQ (mod->getNumLinks(), 1);
    EXPECT_EQ (mod->getLinks()[0].target.get(), nullptr);
}

TEST (AutoMod, SyncStatesGrowsWithRegisteredStatesAndTrimsFromTheEnd)
{
    ModList mods;
    StateList states;
    for (int i = 0; i < 3; ++i)
        mods.add (new AutoMod());
    // Put in the list by hand before the sync, so it stands for a state that was there already and
    // was never registered with mods[0].
    AutoMod::ModState::Ptr existing (new AutoMod::ModState());
    states.add (existing);

    // Grows the list from one state to three. Each new state is registered with the modulator at
    // its own index.
    AutoMod::syncStates (states, mods);
    ASSERT_EQ (states.size(), 3);
    EXPECT_EQ (states[0], existing);
    EXPECT_FALSE (mods[0]->isStateRegistered (existing.get())) << "existing states are not re-registered";
    EXPECT_TRUE (mods[1]->isStateRegistered (states[1].get()));
    EXPECT_TRUE (mods[2]->isStateRegistered (states[2].get()));

    // The surplus is cut by count from the end, so the first state keeps its place beside the
    // first modulator.
    mods.removeLast (2);
    AutoMod::syncStates (states, mods);
    EXPECT_EQ (states.size(), 1);
    EXPECT_EQ (states[0], existing);
}

TEST (AutoMod, LinkCountsFollowEveryAdditionAndRemoval)
{
    auto p = makeTarget();
    auto q = makeTarget();
    AutoMod mod;
    // The count is atomic and lives in the parameter's value object, so it has to be kept in step
    // by each operation that adds or removes links.
    auto count = [] (MidiParam& m) { return m.getValueObject()->linkCount.load(); };

    mod.addLink (&p, 0.5f);
    mod.addLink (&q, 2.0f);
    mod.addLink (&p, -0.5f);
    EXPECT_EQ (count (p), 2);
    EXPECT_EQ (count (q), 1);
    // The link was added with depth 2.0, which is above the upper limit of 1.
    EXPECT_EQ (mod.getLinks()[1].depth, 1.0f) << "depth clamped";

    // Removes both links to p in one call and returns how many went, which leaves the link to q at
    // index 0.
    EXPECT_EQ (mod.removeLinksWhere ([&p] (const AutoMod::ModLink& l) { return l.target.get() == &p; }), 2);
    EXPECT_EQ (count (p), 0);
    EXPECT_TRUE (mod.removeLink (0));
    // The list is now empty, so the index is out of range: the call must report failure and leave
    // q's count at 0 instead of lowering it again.
    EXPECT_FALSE (mod.removeLink (0));
    EXPECT_EQ (count (q), 0);

    // Gives loadState() a link to drop. If the count did not follow, p would still look modulated
    // with no link behind it.
    mod.addLink (&p, 0.1f);
    mod.loadState (juce::ValueTree ("mod0"));
    EXPECT_EQ (mod.getNumLinks(), 0) << "loading a state empties the links";
    EXPECT_EQ (count (p), 0);
    EXPECT_FALSE (p.getValueObject()->hasModLinks());
}

TEST (AutoMod, TriggerMakesARegisteredStateCurrent)
{
    AutoMod mod;
    AutoMod::ModState::Ptr a (new AutoMod::ModState()), b (new AutoMod::ModState());
    mod.addState (a.get());
    mod.addState (b.get());
    // Adding the same state a second time must not create a second entry, hence two states and not
    // three.
    mod.addState (a.get());
    EXPECT_EQ (mod.getNumStates(), 2);
    mod.trigger (a.get(), false);
    EXPECT_EQ (mod.getCurrentState(), a);
    mod.trigger (b.get(), true);
    EXPECT_EQ (mod.getCurrentState(), b);
    // Without a state there is nothing to make current, so the last triggered one remains.
    mod.trigger (nullptr, true);
    EXPECT_EQ (mod.getCurrentState(), b);
}

TEST (AutoMod, FactoryMakesSlotTypesAndRefusesOthers)
{
    for (int t : { 0, 1, 2, 3, 4, 6, 8 })
    {
        SCOPED_TRACE (t);
        EXPECT_NE (createModulator (t), nullptr);
    }
    // 5 and 7 lie inside the range of types and have icons, but the factory makes no modulator for
    // them. The others are outside the range. Callers must be ready for a null result.
    for (int t : { 5, 7, -1, 9, 1000 })
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (createModulator (t), nullptr);
    }
}

TEST (AutoMod, BlankEditorOffersSixTypesInAGrid)
{
    AutoMod::Ptr mod (new AutoMod());
    // The caller owns the editor that createEditor() returns, so it is put in a smart pointer at
    // once.
    std::unique_ptr<juce::Component> editor (mod->createEditor());
    auto* blank = dynamic_cast<BlankModUI*> (editor.get());
    ASSERT_NE (blank, nullptr);
    EXPECT_EQ (blank->getModulator(), mod.get());

    blank->setSize (300, 100);
    ASSERT_EQ (blank->getNumTypeButtons(), 6);
    EXPECT_EQ (blank->getTypeButton (0)->getBounds(), juce::Rectangle<int> (74, 0, 48, 48));
    juce::StringArray texts;
    for (int i = 0; i < 6; ++i)
        texts.add (blank->getTypeButton (i)->getButtonText());
    EXPECT_EQ (texts, juce::StringArray ({ "adsr", "lfo", "Audio", "env fol", "Seq", "Curve" }));
    // The ids run in the order of the labels above: adsr 3, lfo 1, Audio 8, env fol 2, Seq 4,
    // Curve 6. A change of order in one list needs the same change in the other.
    EXPECT_EQ (juce::Array<int> (BlankModUI::typeIds, BlankModUI::numTypes), juce::Array<int> ({ 3, 1, 8, 2, 4, 6 }));

    // Outside a rack there is no slot to turn into a modulator: a button does nothing.
    for (int i = 0; i < 6; ++i)
        blank->getTypeButton (i)->triggerClick();
    // triggerClick() only posts the click, so the message loop must run before the type is
    // checked; otherwise the test would pass without any button having acted.
    pumpMessageLoop (20);
    EXPECT_EQ (mod->getModType(), AutoMod::blankType);
}

TEST (AutoMod, TypeIconsComeFromTheLookByType)
{
    AutoMod first; // brings up the shared data, which installs the program's look-and-feel
    // -1 and 9 are the values just outside the valid types 0 to 8; they must give an empty path
    // and not read past a table.
    for (int type : { -1, 9, 100 })
        EXPECT_TRUE (AutoMod::getTypeIcon (type).isEmpty()) << type;
    auto* look = StyleSheet::getInstalled();
    if (look == nullptr)
        GTEST_SKIP() << "no program look-and-feel installed";

    // Points at the look's own icons so that the comparison follows whatever shapes are installed.
    // Types 2 and 6 share one icon.
    const std::pair<int, juce::DrawablePath*> expected[] = {
        { 0, &look->plusIcon },
        { 1, &look->sineIcon },
        { 2, &look->envelopeFollowerIcon },
        { 3, &look->adsrIcon },
        { 4, &look->barsIcon },
        { 5, &look->powerOnIcon },
        { 6, &look->envelopeFollowerIcon },
        { 7, &look->powerOffIcon },
        { 8, &look->speakerIcon },
    };
    for (const auto& [type, icon] : expected)
    {
        SCOPED_TRACE (type);
        EXPECT_FALSE (AutoMod::getTypeIcon (type).isEmpty());
        EXPECT_EQ (AutoMod::getTypeIcon (type).toString(), icon->getPath().toString());
    }
}

TEST (AutoMod, SwitchIconsComeFromTheLook)
{
    CurveMod curve; // brings up the shared data, which installs the program's look-and-feel
    auto* look = StyleSheet::getInstalled();
    if (look == nullptr)
        GTEST_SKIP() << "no program look-and-feel installed";

    const auto pathOf = [] (const juce::Path& p) { return p.toString(); };
    auto* sync = curve.getSyncParam().getValueObject();
    // The sync switch shows the same shape off and on, so both fields are compared with one icon.
    EXPECT_EQ (pathOf (sync->mainIcon.path), pathOf (look->metronomeIcon.getPath()));
    EXPECT_EQ (pathOf (sync->onIcon.path), pathOf (look->metronomeIcon.getPath()));

    // For the loop switch only the on icon is compared with the look; the off icon just has to
    // exist.
    auto* loop = curve.getLoopModeParam().getValueObject();
    EXPECT_FALSE (loop->mainIcon.path.isEmpty());
    EXPECT_EQ (pathOf (loop->onIcon.path), pathOf (look->cycleLimeIcon.getPath()));
}

// The collapsed rack container draws this trace: the newest 70 block values, oldest first, read from the
// display queue only once more than two wait.
TEST (AutoMod, DisplayHistoryKeepsTheNewestSeventyOldestFirst)
{
    AutoMod mod;
    // A new modulator already returns the full length, filled with zeros, so a caller can draw it
    // without checking the size.
    auto history = mod.getDisplayHistory();
    ASSERT_EQ (history.size(), AutoMod::displayHistorySize);
    for (auto v : history)
        EXPECT_EQ (v, 0.0f);

    auto& queue = mod.getDisplayQueue();
    EXPECT_EQ (queue.getTotalSize(), 100);
    queue.writeSample (1.0f);
    queue.writeSample (2.0f);
    EXPECT_EQ (mod.getDisplayHistory().getLast(), 0.0f) << "two waiting values are left for later";
    // The third value passes the threshold, and the next call takes all three at once, leaving the
    // queue empty.
    queue.writeSample (3.0f);
    history = mod.getDisplayHistory();
    EXPECT_EQ (queue.getNumReady(), 0);
    // The newest value belongs at the last index, 69. The three values fill 67 to 69 and index 66
    // still holds the initial zero.
    EXPECT_EQ (history[67], 1.0f);
    EXPECT_EQ (history[68], 2.0f);
    EXPECT_EQ (history[69], 3.0f);
    EXPECT_EQ (history[66], 0.0f);

    // More waiting than the ring holds: the oldest surplus is dropped unread, and the ring wraps.
    for (int i = 0; i < 99; ++i)
        queue.writeSample ((float) (100 + i));
    // 99 values wait and 70 fit, so the first 29 are skipped: the trace runs from 100 + 29 = 129
    // to 198.
    history = mod.getDisplayHistory();
    ASSERT_EQ (history.size(), 70);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (history[i], (float) (129 + i)) << i;
}

// Editors read the values a block published, not the state the audio thread is writing.
TEST (AutoMod, DisplayValuesAreWhatTheLastBlockPublished)
{
    ConstantMod mod (0.25f, AutoMod::adsrType);
    EXPECT_EQ (mod.getDisplayValues().output, 0.0f) << "no current state yet";

    AutoMod::ModState::Ptr state (new AutoMod::ModState());
    mod.addState (state.get());
    state->numSamples = 64;
    // The fields get different values, so a mix-up between two of them in the published copy would
    // be noticed.
    state->stage = 2;
    state->stageTimeMs = 12.5f;
    state->phase = 0.75;
    state->followerLevel = 0.4f;
    state->followerPeak = 0.6f;
    state->inputLevel = 0.3f;
    state->sampleCounter = 4096;
    // Publishes a copy of the state as it is now, which the changes below must not reach.
    mod.process (state.get());

    // What the audio thread goes on to write is not seen until the next publish.
    state->stage = 4;
    state->phase = 0.1;
    const auto shown = mod.getDisplayValues();
    EXPECT_FLOAT_EQ (shown.output, 0.25f);
    EXPECT_EQ (shown.stage, 2);
    EXPECT_FLOAT_EQ (shown.stageTimeMs, 12.5f);
    EXPECT_DOUBLE_EQ (shown.phase, 0.75);
    EXPECT_FLOAT_EQ (shown.followerLevel, 0.4f);
    // The follower's displayed input comes from followerPeak, 0.6, and not from inputLevel, which
    // is published separately as 0.3.
    EXPECT_FLOAT_EQ (shown.followerInput, 0.6f);
    EXPECT_FLOAT_EQ (shown.inputLevel, 0.3f);
    EXPECT_EQ (shown.sampleCounter, 4096);
}

TEST (AutoMod, CustomNameIsEmptyUntilSetAndAnnouncesAChange)
{
    AutoMod mod;
    EXPECT_TRUE (mod.getCustomName().isEmpty());

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    mod.addChangeListener (&counter);
    mod.setCustomName ("Wobble");
    // Change messages are delivered later through the message loop, so the test waits for the
    // count instead of reading it straight after the call.
    EXPECT_TRUE (pumpMessageLoopUntil ([&counter] { return counter.count == 1; }));
    mod.setCustomName ("Wobble");
    // Gives an unwanted second message time to arrive before the count is checked.
    pumpMessageLoop (30);
    EXPECT_EQ (counter.count, 1) << "the same name again changes nothing";
    EXPECT_EQ (mod.getCustomName(), "Wobble");
    // The listener is a local declared after the modulator and is destroyed first, so it must be
    // taken off the list before the test ends.
    mod.removeChangeListener (&counter);
}

// A modulator made current at construction hands over to the state that runs it, so editors read the
// running state's published values (the constructor's state is kept alive, so the audio thread never
// frees it).
TEST (AutoMod, TheRunningStateBecomesCurrentForEveryType)
{
    // These are the types the factory can make, apart from the blank type 0.
    for (int type : { 1, 2, 3, 4, 6, 8 })
    {
        SCOPED_TRACE (type);
        auto mod = createModulator (type);
        ASSERT_NE (mod, nullptr);
        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        // Registration has to come first, since publish() makes a state current only if the
        // modulator knows it.
        mod->addState (state.get());
        state->numSamples = 64;
        mod->process (state.get());
        // Called directly, so the check does not depend on whether a type publishes from within
        // its own process().
        mod->publish (state.get());
        EXPECT_EQ (mod->getCurrentState(), state);
    }
}
