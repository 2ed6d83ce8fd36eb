/*
 * Puts the LFO, sequencer and curve modulators through the same checks, driven by one table that
 * pairs a type number with a builder. The block test renders a long and a short block into one
 * state and compares the value left there with a single run of the same total length in a second
 * state. The factory test reuses the table to check that a type number yields a modulator
 * reporting that number.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/TempoModTestHelpers.h"
#include "core/modulation/CurveMod.h"
#include "core/modulation/ModulatorFactory.h"
#include "core/modulation/SeqMod.h"
#include "core/modulation/WaveGenMod.h"

namespace
{
struct TypeCase
{
    const char* name;
    int type;
    std::function<AutoMod::Ptr()> make;
};

const TypeCase typeCases[] = {
    { "lfo", AutoMod::waveGenType,
      []
      {
          auto m = new WaveGenMod();
          setUnits (m->freqParam, 7.0f);
          return AutoMod::Ptr (m);
      } },
    { "seq", AutoMod::sequencerType,
      []
      {
          // The points climb from -1 in steps of 1/64, so the output differs between the ends of
          // the two blocks; a flat sequence could not reveal a stale value.
          auto m = new SeqMod();
          juce::Array<float> points;
          for (int i = 0; i < 128; ++i)
              points.add (-1.0f + (float) i / 64.0f);
          m->getSteps().setPoints (points);
          setUnits (m->lengthParam, 0.125f);
          return AutoMod::Ptr (m);
      } },
    { "curve", AutoMod::curveType,
      []
      {
          auto m = new CurveMod();
          setUnits (m->lengthParam, 0.125f);
          return AutoMod::Ptr (m);
      } },
};
} // namespace

TEST (TempoModulators, BlockValueIsThisBlocksLastSample)
{
    // A long block and then a short one: the value links read (sample numSamples - 1) must be the short
    // block's own, the same as one continuous run gives at that point.
    TempoModFixture clock (48000.0f);
    for (const auto& c : typeCases)
    {
        SCOPED_TRACE (c.name);
        auto mod = c.make();
        AutoMod::ModState::Ptr split (new AutoMod::ModState()), whole (new AutoMod::ModState());

        TempoModFixture::runBlock (*mod, *split, 2048);
        // Taken before the short block runs: this is what a read at the previous block's last
        // index would return.
        const float staleLast = split->outputBuffer[2047];
        TempoModFixture::runBlock (*mod, *split, 100);

        const auto reference = TempoModFixture::runBlock (*mod, *whole, 2148);
        // 2048 + 100 samples put the short block's last sample at index 2147 of the continuous
        // run.
        EXPECT_NEAR (split->getBlockOutput(), reference[2147], 1.0e-4f);
        EXPECT_GT (std::abs (split->getBlockOutput() - staleLast), 1.0e-3f);
        EXPECT_EQ (split->sampleCounter, 2148);
    }
}

TEST (TempoModulators, FactoryMakesEachType)
{
    for (const auto& c : typeCases)
    {
        SCOPED_TRACE (c.name);
        auto mod = createModulator (c.type);
        ASSERT_NE (mod, nullptr);
        EXPECT_EQ (mod->getModType(), c.type);
        EXPECT_EQ (mod->getModType(), c.make()->getModType());
    }
    // The type number alone does not prove which class was built, so the casts check that too.
    EXPECT_NE (dynamic_cast<WaveGenMod*> (createModulator (AutoMod::waveGenType).get()), nullptr);
    EXPECT_NE (dynamic_cast<SeqMod*> (createModulator (AutoMod::sequencerType).get()), nullptr);
    EXPECT_NE (dynamic_cast<CurveMod*> (createModulator (AutoMod::curveType).get()), nullptr);
}
