/*
 * Drives a MetaMod directly, without a processor, by attaching one state, setting a block length
 * and copying out the buffer that process fills. The tests check the knob's initial setup, then
 * that its percentage comes out as a constant signal.
 */
#include <gtest/gtest.h>

#include "core/MetaMod.h"
#include "core/MySharedData.h"

namespace
{
struct Macro
{
    // Members are initialised before this body runs, so mod and state already exist here.
    Macro() { mod->addState (state.get()); }

    std::vector<float> run (int numSamples)
    {
        state->numSamples = numSamples;
        mod->process (state.get());
        // Returns a copy, so a later run cannot change a result already taken.
        return { state->outputBuffer.begin(), state->outputBuffer.end() };
    }

    // Declared first, so it is acquired before mod and state are built and released after them.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::ReferenceCountedObjectPtr<MetaMod> mod{ new MetaMod() };
    AutoMod::ModState::Ptr state{ new AutoMod::ModState() };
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
    EXPECT_NEAR (m.mod->meta.convertFrom0to1 (m.mod->meta.skewProportion (m.mod->meta.getDefaultValue())), 0.0f,
                 1.0e-5f);
}

TEST (MetaMod, OutputsTheKnobInEverySampleOfTheBlock)
{
    struct Row
    {
        float percent, expected;
        int numSamples;
    };
    // Expected output is percent / 100, so -100 gives -1.0.
    const Row rows[] = { { 50.0f, 0.5f, 512 }, { -100.0f, -1.0f, 64 }, { 100.0f, 1.0f, 1 }, { 0.0f, 0.0f, 300 } };

    Macro m;
    m.run (2048); // a longer block first: every later block is exactly its own length
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.percent) + " % over " + juce::String (row.numSamples));
        m.mod->meta.setCurrentValue (row.percent);
        const auto out = m.run (row.numSamples);
        // Without this check an empty block would pass, as the loop below would compare nothing.
        ASSERT_EQ ((int)out.size(), row.numSamples);
        for (const float v : out)
            ASSERT_FLOAT_EQ (v, row.expected);
    }
}
