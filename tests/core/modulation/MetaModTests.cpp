/*
 * Checks the macro knob, a modulator whose output is its own parameter: percent divided by 100,
 * repeated for each sample of the block. The tests set the knob, give the state a block length and
 * call process, which fills that state's output buffer. In the link test, applyLinks then scales
 * the output by the link's depth and adds it to the target parameter.
 */
#include <gtest/gtest.h>

#include "core/modulation/MetaMod.h"
#include "core/shared/MySharedData.h"

namespace
{
// One macro with a registered state. The shared data is declared first, so it exists before the
// modulator is built and is released after it.
struct Macro
{
    Macro() { mod->addState (state.get()); }

    std::vector<float> run (int numSamples)
    {
        // The length must be set before process, which sizes the output by it; the returned copy
        // has the buffer's full size, so a wrong length shows.
        state->numSamples = numSamples;
        mod->process (state.get());
        return { state->outputBuffer.begin(), state->outputBuffer.end() };
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::ReferenceCountedObjectPtr<MetaMod> mod { new MetaMod() };
    AutoMod::ModState::Ptr state { new AutoMod::ModState() };
};
} // namespace

TEST (MetaMod, KnobStartsAtZeroWithItsRangeAndUnits)
{
    Macro m;
    EXPECT_EQ (m.mod->getModType(), MetaMod::typeId);
    EXPECT_EQ (m.mod->meta.getCurrentValue(), 0.0f);
    EXPECT_EQ (m.mod->meta.getMaxRange().start, -100.0f);
    EXPECT_EQ (m.mod->meta.getMaxRange().end, 100.0f);
    EXPECT_EQ (m.mod->meta.getUnits(), "%");
    EXPECT_TRUE (m.mod->meta.perSampleModulation);
    EXPECT_NEAR (m.mod->meta.convertFrom0to1 (m.mod->meta.getDefaultValue()), 0.0f, 1.0e-5f);
}

TEST (MetaMod, OutputsTheKnobInEverySampleOfTheBlock)
{
    struct Row
    {
        float percent, expected;
        int numSamples;
    };
    const Row rows[] = { { 50.0f, 0.5f, 512 }, { -100.0f, -1.0f, 64 }, { 100.0f, 1.0f, 1 }, { 0.0f, 0.0f, 300 } };

    Macro m;
    m.run (2048); // a longer block first: every later block is exactly its own length
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.percent) + " % over " + juce::String (row.numSamples));
        m.mod->meta.setCurrentValue (row.percent);
        const auto out = m.run (row.numSamples);
        ASSERT_EQ ((int) out.size(), row.numSamples);
        for (const float v : out)
            ASSERT_FLOAT_EQ (v, row.expected);
    }
}

TEST (MetaMod, DrivesItsLinksThroughTheBlockPass)
{
    struct Row
    {
        float percent, depth, expectedSum;
    };
    // The expected value is percent / 100 times depth: 50 % at -0.5 gives -0.25.
    const Row rows[] = {
        { 50.0f, 1.0f, 0.5f }, { 50.0f, -0.5f, -0.25f }, { -100.0f, 0.3f, -0.3f }, { 80.0f, 0.0f, 0.0f }
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.percent) + " % at depth " + juce::String (row.depth));
        auto shared = MySharedData::getInstance();
        MidiParam target ("Target", { 0.0f, 1.0f });
        juce::ReferenceCountedArray<AutoMod, juce::CriticalSection> macros;
        juce::ReferenceCountedArray<AutoMod::ModState, juce::CriticalSection> states;

        auto* macro = new MetaMod();
        macros.add (macro);
        // Creates the state that belongs to the new macro; states[0] is used from here on.
        AutoMod::syncStates (states, macros);
        macro->addLink (&target, row.depth);
        macro->meta.setCurrentValue (row.percent);

        // A longer block at another value first: a stale tail of it would show in the shorter block.
        macro->meta.setCurrentValue (25.0f);
        states[0]->numSamples = 1024;
        macro->process (states[0].get());

        macro->meta.setCurrentValue (row.percent);
        states[0]->numSamples = 128;
        macro->process (states[0].get());
        AutoMod::applyLinks (macros, states, 128);

        // The 128 equal samples count as one value, not as their total, so 50 % at depth 1 reads
        // 0.5.
        EXPECT_NEAR (target.getValueObject()->takeBlockSum(), row.expectedSum, 1.0e-6f);
    }
}

// Neither the knob's value nor the link is written to the node.
TEST (MetaMod, KeepsNoStateOfItsOwn)
{
    Macro m;
    MidiParam target ("Target", { 0.0f, 1.0f });
    m.mod->addLink (&target, 0.5f);
    m.mod->meta.setCurrentValue (40.0f);

    juce::ValueTree node ("mod");
    m.mod->saveState (node);
    EXPECT_EQ (node.getNumChildren(), 0);
    EXPECT_EQ (node.getNumProperties(), 0);

    // Even an empty node makes loading remove the existing link.
    m.mod->loadState (node);
    EXPECT_EQ (m.mod->getNumLinks(), 0);
    std::unique_ptr<juce::Component> editor (m.mod->createEditor());
    EXPECT_EQ (editor, nullptr) << "the rack's macro panel draws the knob; a macro has no editor";
}
