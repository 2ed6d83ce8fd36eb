/*
 * Drives a CreativeFilter band through its control and audio entry points and compares what comes
 * out with reference models stepped sample by sample, or with models whose output is known
 * exactly. A typical test sets targets, prepares the band, hands over a new model pair through a
 * pending flag and then processes blocks in place, so the input is copied before each run.
 * Requests made on the control side become audible only when a later block picks them up, and many
 * checks look at the state on both sides of that block. Fade and ramp lengths are counted in
 * frames, which is why the block sizes here are chosen to end before or after a 10 ms fade or a 5
 * or 50 ms ramp. The later tests add a second thread, the built-in self-test and a reference that
 * steps its smoothers on every sample.
 */
#include "dsp/CreativeFilterUnitTest.h"
#include "dsp/filters/CreativeFilter.h"
#include "dsp/filters/FilterFactory.h"
#include "support/ProgrammeSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace
{
// The four values in the order setFilter takes them. What a slot means depends on type and mode:
// in the shelf rows further down, resonance carries a boost of 24 dB and drive carries the Q of
// 10.
struct Controls
{
    // These equal the targets of a newly constructed band, so an empty Controls describes a band
    // on which nothing has been set.
    float cutoffHz = 1000.0f, resonance = 0.707f, drive = 1.0f, slope = 1.0f;
};

/** A model set up the way the band sets up its models, to compare the band's output against. */
std::unique_ptr<FilterTopology> makeReference (int type, double rate, int blockSize, float side, int mode, Controls c)
{
    auto model = createFilterTopology (type);
    // Always prepared for two channels, even though each reference filters a single one; the
    // channel it plays is told apart by channelSide, 0 for left and 1 for right.
    model->prepare ({ rate, (juce::uint32) blockSize, 2 });
    model->reset();
    // Side and mode go in before setFilter, so the settings are applied with both already in
    // place.
    model->channelSide = side;
    model->setFilterMode (mode);
    model->forceStageUpdate();
    model->setFilter (c.cutoffHz, c.resonance, c.drive, c.slope);
    return model;
}

// Sets targets only. A band that is already prepared ramps towards them while it processes; a test
// that needs settled values from frame 0 calls this before prepare, or calls reset afterwards.
void setControls (CreativeFilter& band, Controls c)
{
    band.setCutoff (c.cutoffHz);
    band.setResonance (c.resonance);
    band.setDrive (c.drive);
    band.setOrder (c.slope);
}

// Filters the buffer in place and takes the channel count from it, so a one-channel buffer sends a
// mono block through process. Callers that need the input afterwards must copy it first.
void processStereo (CreativeFilter& band, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    band.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Performs a complete type change from the control side: record the type, build the pair for it,
// then raise the flag. Nothing is audible until the next processed block takes the pair, and the
// fade starts there.
void handOver (CreativeFilter& band, int type)
{
    band.setType (type);
    band.preparePendingTopologies (type);
    // The flag must come last. The release store publishes the finished pair to a thread that
    // reads the flag with acquire ordering; raised earlier, it could announce a pair that is still
    // being built.
    band.typeChangePending.store (true, std::memory_order_release);
}

// Noise within plus or minus 0.5, repeatable for a given seed. The channels are drawn one after
// the other from the same generator, so they differ from each other, and channel 0 is the same
// whether one or two channels are asked for.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}
} // namespace

//==============================================================================
TEST (CreativeFilter, StartsWithItsDocumentedDefaults)
{
    CreativeFilter band;

    // With no change pending and no fade running, all four type getters agree.
    EXPECT_EQ (toInt (band.getCurrentType()), 13);
    EXPECT_EQ (toInt (band.getPendingType()), 13);
    EXPECT_EQ (toInt (band.getPreviousType()), 13);
    EXPECT_EQ (toInt (band.getEffectiveType()), 13);
    EXPECT_EQ (band.getFilterMode(), FilterMode::Peak);
    EXPECT_FALSE (band.typeChangePending.load());
    // A position of 1 means that no fade is in progress; a hand-over takes it back below 1 until
    // the new pair is heard alone.
    EXPECT_EQ (band.getCrossfadePosition(), 1.0f);
    EXPECT_FALSE (band.hasFadingPair());
    EXPECT_EQ (band.getCutoffSmoother().getTargetValue(), 1000.0f);
    EXPECT_EQ (band.getResonanceSmoother().getTargetValue(), 0.707f);
    EXPECT_EQ (band.getDriveSmoother().getTargetValue(), 1.0f);
    EXPECT_EQ (band.getOrderSmoother().getTargetValue(), 1.0f);
    EXPECT_FALSE (band.inUse.load());
    EXPECT_FALSE (band.active.load());
    EXPECT_FALSE (band.enabled.load());
    EXPECT_TRUE (band.useLeft.load());
    EXPECT_TRUE (band.useRight.load());
    EXPECT_TRUE (band.responseDirty.load());
    EXPECT_EQ (band.colour, juce::Colours::orange);
}

// A prepared band with nothing set filters exactly like a LinearSVF in Peak mode at 1000 Hz, 0.707, 1, 1.
TEST (CreativeFilter, NewBandFiltersWithLinearSvfInPeakMode)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        CreativeFilter band;
        band.prepare ({ rate, 512, 2 });

        // Each channel needs a model of its own, because a model carries filter state from sample
        // to sample and knows which side it is on.
        auto left = makeReference (13, rate, 512, 0.0f, FilterMode::Peak, {});
        auto right = makeReference (13, rate, 512, 1.0f, FilterMode::Peak, {});

        auto buffer = makeNoise (2, 512);
        const juce::AudioBuffer<float> input (buffer);
        processStereo (band, buffer);

        for (int i = 0; i < 512; ++i)
        {
            // The reference advances by one sample with each call, so it has to be called exactly
            // once per frame and in order.
            ASSERT_NEAR (buffer.getSample (0, i), left->processSample (input.getSample (0, i)), 1.0e-6f)
                << "frame " << i;
            ASSERT_NEAR (buffer.getSample (1, i), right->processSample (input.getSample (1, i)), 1.0e-6f)
                << "frame " << i;
        }
    }
}

TEST (CreativeFilter, SettersClampAndRejectWhatTheyMust)
{
    struct Row
    {
        float requestedHz, expectedHz;
    };

    // Values outside 20 to 20000 Hz land on the nearer limit. NaN has no nearer limit and is
    // expected at the lower one, 20 Hz.
    for (auto row : { Row { 5.0f, 20.0f }, Row { 30000.0f, 20000.0f }, Row { 440.0f, 440.0f },
                      Row { std::numeric_limits<float>::quiet_NaN(), 20.0f } })
    {
        SCOPED_TRACE (row.requestedHz);
        CreativeFilter band;
        band.setCutoff (row.requestedHz);
        // The target is read after a reset, so the check does not depend on when a setter's value
        // reaches the smoother.
        band.reset();
        EXPECT_EQ (band.getCutoffSmoother().getTargetValue(), row.expectedHz);
    }

    struct TypeRow
    {
        std::vector<int> requested;
        int expectedPending;
    };

    // The two ends behave differently. A type above the range is ignored and the earlier request
    // stands, so 5 followed by 99 leaves 5 pending, while a negative type is pulled up to 0.
    // Building the models is stricter about the upper end: preparePendingTopologies turns 25 into
    // 18.
    for (const auto& row : { TypeRow { { 99 }, 13 }, TypeRow { { 19 }, 13 }, TypeRow { { 5 }, 5 },
                             TypeRow { { 5, 5 }, 5 }, TypeRow { { 5, 99 }, 5 }, TypeRow { { -3 }, 0 } })
    {
        CreativeFilter band;
        juce::String trace;
        for (int t : row.requested)
        {
            trace << t << " ";
            band.setType (t);
        }
        SCOPED_TRACE (trace.toStdString());
        EXPECT_EQ (toInt (band.getPendingType()), row.expectedPending);
        EXPECT_EQ (toInt (band.getCurrentType()), 13) << "setType alone must not switch the model";
    }
}

TEST (CreativeFilter, ResetAndPrepareSnapEverySmootherToItsTarget)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 512, 2 });
    setControls (band, { 5000.0f, 2.0f, 40.0f, 48.0f });

    // 64 frames at 44100 Hz last about 1.5 ms, less than the cutoff's 5 ms ramp of 220 frames, so
    // the ramp is still under way when the block ends.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processStereo (band, buffer);
    ASSERT_TRUE (band.getCutoffSmoother().isSmoothing()) << "precondition: the targets ramp while processing";

    band.reset();
    for (auto* s : { &band.getCutoffSmoother(), &band.getResonanceSmoother(), &band.getDriveSmoother(),
                     &band.getOrderSmoother() })
    {
        EXPECT_FALSE (s->isSmoothing());
        EXPECT_EQ (s->getCurrentValue(), s->getTargetValue());
    }
    // The applied order is what the audio models were last given. Checking it shows that a reset
    // carries the new slope on to the models and does not merely move the smoother.
    EXPECT_EQ (band.getAppliedOrder(), 48.0f);
}

// Snaps and mode changes asked for by the control thread wait for the audio thread's next block.
TEST (CreativeFilter, ControlRequestsTakeEffectAtTheNextBlock)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 512, 2 });
    band.setCutoff (5000.0f);

    // 32 frames cover only a small part of the cutoff's ramp, which leaves the smoother visibly
    // moving for the snap to act on.
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    processStereo (band, buffer);
    ASSERT_TRUE (band.getCutoffSmoother().isSmoothing());

    // This only leaves a request behind. The smoother belongs to the audio side, so it must still
    // be moving here and may jump to 5000 Hz only inside the next process call.
    band.snapToTargets();
    EXPECT_TRUE (band.getCutoffSmoother().isSmoothing())
        << "the snap must not touch the smoother from the control thread";
    processStereo (band, buffer);
    EXPECT_FALSE (band.getCutoffSmoother().isSmoothing());
    EXPECT_EQ (band.getCutoffSmoother().getCurrentValue(), 5000.0f);

    // A mode change reaches the audio models with the next block: the band now filters as a high-pass.
    band.setFilterMode (FilterMode::HP);
    auto reference = makeReference (13, 44100.0, 512, 0.0f, FilterMode::HP, { 5000.0f, 0.707f, 1.0f, 1.0f });
    // One channel is enough here, so only a reference for side 0 is needed.
    auto noise = makeNoise (1, 256);
    const juce::AudioBuffer<float> input (noise);
    // Clears the filter state left by the earlier blocks, so that band and reference both start
    // from silence with settled controls.
    band.reset();
    processStereo (band, noise);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (noise.getSample (0, i), reference->processSample (input.getSample (0, i)), 1.0e-6f)
            << "frame " << i;
}

// Equality is exact because both entry points should do the same arithmetic. The controls are set
// after prepare, so ramps are compared as well: the slope's 50 ms ramp takes 2205 frames, more
// than the 1536 frames of the three blocks together.
TEST (CreativeFilter, MonoBlockThroughProcessEqualsProcessMono)
{
    CreativeFilter a, b;
    for (auto* band : { &a, &b })
    {
        band->prepare ({ 44100.0, 512, 2 });
        band->setFilterMode (FilterMode::LP);
        setControls (*band, { 300.0f, 2.0f, 0.0f, 24.0f });
    }

    for (int block = 0; block < 3; ++block)
    {
        auto viaProcess = makeNoise (1, 512, (unsigned) block + 7);
        // This copies the samples, so each band filters its own buffer in place.
        auto viaMono = viaProcess;
        processStereo (a, viaProcess);
        b.processMono (viaMono.getWritePointer (0), 512);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (viaProcess.getSample (0, i), viaMono.getSample (0, i)) << "block " << block << " frame " << i;
    }
}

//==============================================================================
// The fade after a hand-over: frame 0 is all old, the new weight rises linearly over 10 ms, both channels use the
// same weight, and afterwards only the new pair is heard; blocks longer than prepared and mono blocks included.
TEST (CreativeFilter, CrossfadeRunsTenMillisecondsLinearlyFromOldToNew)
{
    // fadeFrames is 10 ms at the row's rate, for example 0.01 x 44100 = 441. The block may be
    // longer than the prepared size, or too short to finish the fade.
    struct Row
    {
        double rate;
        int preparedBlock, block;
        bool mono;
        int fadeFrames;
    };

    // The last row's 64 frames end about 15 % of the way into a 441-frame fade, which takes it to
    // the checks for a fade still running. Every other row finishes its fade within the one block.
    for (auto row : { Row { 44100.0, 512, 512, false, 441 }, Row { 48000.0, 512, 1024, false, 480 },
                      Row { 96000.0, 256, 8192, false, 960 }, Row { 44100.0, 512, 8192, true, 441 },
                      Row { 44100.0, 64, 64, false, 441 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (row.rate) + " prepared " + std::to_string (row.preparedBlock)
                      + " block " + std::to_string (row.block) + (row.mono ? " mono" : " stereo"));

        // Old pair: a low-pass at 200 Hz; new pair: the same model at 5000 Hz, so the two are easy to tell apart.
        const Controls oldControls { 200.0f, 0.707f, 0.0f, 12.0f };
        const Controls newControls { 5000.0f, 0.707f, 0.0f, 12.0f };

        CreativeFilter band;
        band.setFilterMode (FilterMode::LP);
        // The controls come before prepare, so the band begins settled on the old settings and no
        // smoothing ramp mixes with the fade.
        setControls (band, oldControls);
        band.prepare ({ row.rate, (juce::uint32) row.preparedBlock, 2 });

        auto oldL = makeReference (13, row.rate, row.preparedBlock, 0.0f, FilterMode::LP, oldControls);
        auto oldR = makeReference (13, row.rate, row.preparedBlock, 1.0f, FilterMode::LP, oldControls);

        const int channels = row.mono ? 1 : 2;
        // Gives the running pair some history. The old references are fed the same 256 frames, so
        // their state matches the band's when the fade begins; a band that restarted or dropped
        // its old pair would differ from the first frames on.
        auto warmUp = makeNoise (channels, 256, 3);
        {
            const juce::AudioBuffer<float> in (warmUp);
            if (row.mono)
                band.processMono (warmUp.getWritePointer (0), 256);
            else
                processStereo (band, warmUp);
            for (int i = 0; i < 256; ++i)
            {
                oldL->processSample (in.getSample (0, i));
                if (! row.mono)
                    oldR->processSample (in.getSample (1, i));
            }
        }

        // Set before the hand-over on purpose. The old pair is expected to fade out with its old
        // settings, and the new pair to begin from cleared state at the new settings, without a
        // ramp from 200 to 5000 Hz.
        setControls (band, newControls);
        handOver (band, 13);
        auto newL = makeReference (13, row.rate, row.preparedBlock, 0.0f, FilterMode::LP, newControls);
        auto newR = makeReference (13, row.rate, row.preparedBlock, 1.0f, FilterMode::LP, newControls);

        auto buffer = makeNoise (channels, row.block, 5);
        const juce::AudioBuffer<float> input (buffer);
        if (row.mono)
            band.processMono (buffer.getWritePointer (0), row.block);
        else
            processStereo (band, buffer);

        // The weight gained per frame, 1/441 at 44100 Hz. Frame 0 gets weight 0, frame 1 about
        // 0.00227, and frame 441 reaches about 1.
        const float step = (float) (1.0 / (0.01 * row.rate));
        float position = 0.0f;
        int mixedFrames = 0;
        for (int i = 0; i < row.block; ++i)
        {
            // The weight used is the one from before the step, which is what makes frame 0 purely
            // old. Past the end it is held at 1, where the old model's share is multiplied by 0.
            const float d = juce::jmin (position, 1.0f);
            position += step;
            if (d < 1.0f)
                ++mixedFrames;

            // Both models process every frame, whatever their weight, because each must have seen
            // all of the input to be in the right state when it is heard.
            const float expected0 = (1.0f - d) * oldL->processSample (input.getSample (0, i))
                                    + d * newL->processSample (input.getSample (0, i));
            ASSERT_NEAR (buffer.getSample (0, i), expected0, 1.0e-5f) << "frame " << i;

            if (! row.mono)
            {
                const float expected1 = (1.0f - d) * oldR->processSample (input.getSample (1, i))
                                        + d * newR->processSample (input.getSample (1, i));
                ASSERT_NEAR (buffer.getSample (1, i), expected1, 1.0e-5f) << "frame " << i;
            }
        }

        // The two extra frames leave room for rounding: adding 1/441 in floats 441 times may end
        // just below 1 and mix one more frame. The tolerance of 1 on the count has the same
        // reason.
        if (row.block >= row.fadeFrames + 2)
        {
            EXPECT_NEAR (mixedFrames, row.fadeFrames, 1);
            EXPECT_EQ (band.getCrossfadePosition(), 1.0f);
            EXPECT_FALSE (band.hasFadingPair()) << "the faded-out pair must be let go once the fade is over";
        }
        else
        {
            EXPECT_LT (band.getCrossfadePosition(), 1.0f);
            EXPECT_TRUE (band.hasFadingPair());
        }
    }
}

TEST (CreativeFilter, OnlyTheLastOfTwoPreparedChangesIsHandedOver)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 512, 2 });

    handOver (band, 0);
    // No block ran in between, so the pair for type 0 is still waiting and this one takes its
    // place. The audio goes from 13 straight to 18 and type 0 is never heard.
    handOver (band, 18);
    EXPECT_EQ (toInt (band.getEffectiveType()), 18);

    // 512 frames are longer than the 441-frame fade, so the change is both taken and finished in
    // this one block. That is why the previous type has already caught up with the current one.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    processStereo (band, buffer);
    EXPECT_EQ (toInt (band.getCurrentType()), 18);
    EXPECT_EQ (toInt (band.getPreviousType()), 18) << "the fade ran from 13 to 18 and is over";
    EXPECT_FALSE (band.hasFadingPair());

    // Raising the flag again without a newly prepared pair changes nothing.
    band.typeChangePending.store (true);
    processStereo (band, buffer);
    EXPECT_EQ (toInt (band.getCurrentType()), 18);
    EXPECT_EQ (band.getCrossfadePosition(), 1.0f);
}

// Types outside 0..18 are clamped before the models are built, so the band's type always names its models.
TEST (CreativeFilter, OutOfRangeTypesAreClampedBeforeTheyReachTheModels)
{
    struct Row
    {
        int requested, expected;
    };

    for (auto row : { Row { -4, 0 }, Row { 25, 18 }, Row { 7, 7 } })
    {
        SCOPED_TRACE (row.requested);
        CreativeFilter band;
        band.prepare ({ 44100.0, 512, 2 });
        // setType is left out so that the clamping seen here is the one done while the pair is
        // built, not the filtering of requests in the setter.
        band.preparePendingTopologies (row.requested);
        band.typeChangePending.store (true);
        // While the flag is up, the effective type is that of the waiting pair, although no block
        // has taken it yet.
        EXPECT_EQ (toInt (band.getEffectiveType()), row.expected);

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processStereo (band, buffer);
        EXPECT_EQ (toInt (band.getCurrentType()), row.expected);
        EXPECT_EQ (band.getParameterName (2),
                   CreativeFilter::getParameterInfoForType (2, row.expected, FilterMode::Peak).name);
    }
}

// A hand-over to the type already running fades like any other (no jump to a cold pair, nothing left pending).
TEST (CreativeFilter, HandOverToTheCurrentTypeFadesInsteadOfClicking)
{
    // The untouched twin gets identical input and no hand-over, so it shows what the running pair
    // would have put out.
    CreativeFilter band, untouched;
    for (auto* b : { &band, &untouched })
    {
        b->setFilterMode (FilterMode::LP);
        setControls (*b, { 400.0f, 0.707f, 0.0f, 24.0f });
        b->prepare ({ 44100.0, 512, 2 });
    }

    juce::AudioBuffer<float> sine = makeSine (2, 1024, 44100.0, 220.0, 0.8f);
    juce::AudioBuffer<float> other (sine);
    processStereo (band, sine);
    processStereo (untouched, other);

    handOver (band, 13);
    auto a = makeSine (2, 64, 44100.0, 220.0, 0.8f);
    auto b = a;
    processStereo (band, a);
    processStereo (untouched, b);

    // The match can be exact because the new pair has weight 0 in this frame.
    EXPECT_EQ (a.getSample (0, 0), b.getSample (0, 0))
        << "the first frame after the hand-over must still be the running pair";
    EXPECT_LT (band.getCrossfadePosition(), 1.0f);

    // The first 64 frames left 377 of the fade's 441 to go, and 512 more frames cover them.
    juce::AudioBuffer<float> rest (2, 512);
    rest.clear();
    processStereo (band, rest);
    EXPECT_EQ (band.getCrossfadePosition(), 1.0f);
    EXPECT_FALSE (band.hasFadingPair());
}

//==============================================================================
namespace
{
/** Halves its input until it meets a non-finite sample; from then on it puts out NaN until it is reset. */
class PoisonableModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec&) override {}
    // The only way out of the poisoned state. Clean output in a later block therefore proves that
    // the band reset its models.
    void reset() override { poisoned = false; }
    float processSample (float x) override
    {
        poisoned = poisoned || ! std::isfinite (x);
        return poisoned ? std::numeric_limits<float>::quiet_NaN() : 0.5f * x;
    }
    // Settings have no effect, so the gain is exactly 0.5 however the band's smoothers stand, and
    // the outputs can be compared with plain equality.
    void setFilter (float, float, float, float) override {}
    void computeCoefficients() override {}
    float getMagnitudeForFrequency (float, float) override { return 0.5f; }

private:
    bool poisoned = false;
};

/** A band whose models of type 5 are PoisonableModels, standing in for a model that blows up. */
class BandWithPoisonableModel : public CreativeFilter
{
    // The band asks this virtual function for its models, so overriding it swaps the model of one
    // type and leaves the rest as they are. The band starts on type 13, so a test has to hand over
    // to type 5 before the replacement is in use.
    std::unique_ptr<FilterTopology> createModel (FilterModelType type) const override
    {
        if (type == FilterModelType::Korg35Filter)
            return std::make_unique<PoisonableModel>();
        return CreativeFilter::createModel (type);
    }
};
} // namespace

// A block whose last output sample is not finite comes out silent, and the models are cleared so the next block
// sounds again (a model left poisoned would silence every block after it).
TEST (CreativeFilter, NonFiniteOutputSilencesTheBlockAndTheBandRecovers)
{
    for (bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        BandWithPoisonableModel band;
        band.prepare ({ 44100.0, 512, 2 });
        handOver (band, 5);

        auto run = [&] (juce::AudioBuffer<float>& b)
        {
            if (mono)
                band.processMono (b.getWritePointer (0), b.getNumSamples());
            else
                processStereo (band, b);
        };

        // Silence long enough to outlast the 441-frame fade. During the fade the ordinary pair of
        // type 13 would still be part of the output and hide the exact gain of 0.5.
        juce::AudioBuffer<float> fade (mono ? 1 : 2, 512);
        fade.clear();
        run (fade);
        ASSERT_FALSE (band.hasFadingPair()) << "precondition: the poisonable pair runs alone";

        const int channels = mono ? 1 : 2;
        auto poisoned = makeNoise (channels, 256);
        // Only channel 0 receives the NaN. Its model then puts out NaN from frame 100 to the end
        // of the block, and in stereo both channels are expected to come out silent even though
        // channel 1 had finite input.
        poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
        run (poisoned);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (peakOf (poisoned, ch), 0.0f) << "channel " << ch;

        auto next = makeNoise (channels, 256, 9);
        const juce::AudioBuffer<float> input (next);
        run (next);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (next.getSample (ch, i), 0.5f * input.getSample (ch, i))
                    << "channel " << ch << " frame " << i;
    }
}

namespace
{
/** Passes its input, except one NaN at the given sample of its life. */
class SpikeModel : public FilterTopology
{
public:
    void prepare (const juce::dsp::ProcessSpec&) override {}
    // Deliberately keeps the count. A reset that set it back to 0 would make the spike appear
    // again in a later block.
    void reset() override {}
    // Each model counts its own samples from its creation, one per frame, and the spike leaves no
    // lasting state behind: the following sample passes unchanged.
    float processSample (float x) override { return count++ == spikeAt ? std::numeric_limits<float>::quiet_NaN() : x; }
    void setFilter (float, float, float, float) override {}
    void computeCoefficients() override {}
    float getMagnitudeForFrequency (float, float) override { return 1.0f; }

    // The first 512 samples are used up by the silent block that carries the fade, which puts the
    // spike at frame 100 of the next block, with finite samples on either side.
    static constexpr int spikeAt = 512 + 100; // in the second block, after the hand-over block
private:
    int count = 0;
};

// Each created model has its own counter, so both channels spike in the same frame.
class BandWithSpikeModel : public CreativeFilter
{
    std::unique_ptr<FilterTopology> createModel (FilterModelType type) const override
    {
        if (type == FilterModelType::Korg35Filter)
            return std::make_unique<SpikeModel>();
        return CreativeFilter::createModel (type);
    }
};
} // namespace

// One non-finite sample anywhere in a block silences the block, not only one at its end.
TEST (CreativeFilter, NonFiniteSampleInsideABlockSilencesTheBlock)
{
    BandWithSpikeModel band;
    band.prepare ({ 44100.0, 512, 2 });
    handOver (band, 5);

    juce::AudioBuffer<float> fade (2, 512);
    fade.clear();
    processStereo (band, fade);
    ASSERT_FALSE (band.hasFadingPair()) << "precondition: the spiking pair runs alone";

    // These are samples 512 to 1023 in the models' lives, so the spike falls inside. The block's
    // last sample is finite, and a check of that sample alone would let the NaN through.
    auto block = makeNoise (2, 512);
    processStereo (band, block);
    EXPECT_EQ (peakOf (block, 0), 0.0f);
    EXPECT_EQ (peakOf (block, 1), 0.0f);

    auto next = makeNoise (2, 512, 5);
    const juce::AudioBuffer<float> input (next);
    processStereo (band, next);
    EXPECT_EQ (peakOf (next, 0), peakOf (input, 0)) << "the model passes its input again";
}

// Some settings are meant to be huge: UnifiedSVF at Res 10 and Slope 96 draws a +159 dB peak, the biquad's shelves
// at +24 dB, Q 10 and eight sections about +100 dB. The band then stays finite and clips at its ceiling (+60 dBFS),
// a level the following stages handle, instead of passing the models' output on.
TEST (CreativeFilter, DesignedHugeGainsStayFiniteAndWithinTheOutputCeiling)
{
    struct Row
    {
        int type, mode;
        Controls controls;
    };
    for (const auto& row : { Row { 3, FilterMode::LP, { 1000.0f, 10.0f, 100.0f, 96.0f } },
                             Row { 6, FilterMode::LS, { 200.0f, 24.0f, 10.0f, 96.0f } },
                             Row { 6, FilterMode::HS, { 5000.0f, 24.0f, 10.0f, 96.0f } } })
    {
        SCOPED_TRACE ("type " + std::to_string (row.type) + ", mode " + std::to_string (row.mode));
        CreativeFilter band;
        band.setFilterMode (row.mode);
        setControls (band, row.controls);
        band.prepare ({ 48000.0, 512, 2 });
        handOver (band, row.type);

        auto peak = 0.0f;
        // 94 blocks of 512 frames are 48128 frames, just over a second at 48000 Hz, including the
        // 10 ms fade from the starting pair.
        for (int blockIndex = 0; blockIndex < 94; ++blockIndex) // 1 s
        {
            // The four-argument makeNoise from the global namespace is named explicitly; the
            // helper at the top of the file takes three arguments and has a fixed level. The seed
            // changes with each block, so the noise does not repeat.
            auto block = ::makeNoise (2, 512, 1.0f, 77 + blockIndex);
            processStereo (band, block);
            ASSERT_TRUE (allFinite (block)) << "block " << blockIndex;
            peak = juce::jmax (peak, peakOf (block, 0), peakOf (block, 1));
        }

        // +60 dBFS is an amplitude of about 1000. The lower bound matters just as much: a band
        // that went silent to stay finite would pass the first check, so the peak must also come
        // within about 6 dB of the ceiling.
        EXPECT_LE (peak, CreativeFilter::outputCeiling);
        EXPECT_GT (peak, 0.5f * CreativeFilter::outputCeiling) << "the band keeps sounding at its ceiling";
    }
}

namespace
{
/** Pink-ish noise (about -3 dB per octave) peaking at -6 dBFS, on both channels. */
juce::AudioBuffer<float> pinkNoise (int numSamples)
{
    // The leading :: is needed. Inside this unnamed namespace the three-argument makeNoise would
    // hide the global one.
    const auto white = ::makeNoise (1, numSamples, 1.0f, 4242);
    juce::AudioBuffer<float> pink (2, numSamples);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto w = (double) white.getSample (0, i);
        // Three one-pole low-passes with different decay times, added together with some of the
        // white noise, approximate the falling slope. The slowest has a factor close to 1, so its
        // sum is kept in double.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        pink.setSample (0, i, (float) (b0 + b1 + b2 + w * 0.1848));
    }
    // Scales the peak to 0.5, about -6 dBFS. Only channel 0 has been filled at this point; it is
    // copied to channel 1 after the scaling, so both end up identical.
    pink.applyGain (0, 0, numSamples, 0.5f / pink.getMagnitude (0, 0, numSamples));
    pink.copyFrom (1, 0, pink, 0, 0, numSamples);
    return pink;
}

/**
    Runs noise through a band of the type and mode, its controls set to the given settings in turn for holdSamples
    each (the band's smoothers carry every change), and returns the output's peak.
*/
float bandPeak (int type, int mode, const std::vector<Controls>& settings, int holdSamples,
                const juce::AudioBuffer<float>& noise)
{
    // 480 frames are 10 ms at 48000 Hz, exactly one fade. Two silent blocks are run before
    // measuring, so rounding at the end of the fade cannot leak the starting model into the peak.
    constexpr int blockSize = 480;
    CreativeFilter band;
    band.setFilterMode (mode);
    setControls (band, settings.front());
    band.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    handOver (band, type);
    juce::AudioBuffer<float> silence (2, blockSize);
    for (int i = 0; i < 2; ++i) // past the hand-over's crossfade
    {
        silence.clear();
        processStereo (band, silence);
    }

    auto peak = 0.0f;
    // Whole blocks only; a remainder shorter than a block is left out.
    for (int start = 0; start + blockSize <= noise.getNumSamples(); start += blockSize)
    {
        // Picks the setting by elapsed time. With 4800 held samples each setting lasts ten blocks
        // and the list is then repeated; a list of one always gives index 0, which is how the same
        // function measures a setting held still. holdSamples should be a multiple of the block
        // size, or changes come late by part of a block.
        setControls (band, settings[(size_t) (start / holdSamples) % settings.size()]);
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, start, blockSize);
        processStereo (band, block);
        // Only channel 0 is measured, although both channels are fed the same noise.
        peak = juce::jmax (peak, peakOf (block, 0));
    }
    return peak;
}
} // namespace

// Resonance and gain moved through the band's smoothers, as a hand or an automation lane moves them: the output
// stays within 6 dB of the louder of the two settings held still. Before, a resonance built at a high Q came out of
// a low Q's band-pass, high-pass or notch tens of decibels louder than either setting lets anything through.
TEST (CreativeFilter, ResonanceAndGainMovesStayNearTheLevelOfTheirSettings)
{
    // Each row flips between Q (or resonance) 10 with one third control and 0.01 with another.
    struct Row
    {
        // The third values go into the drive slot and fourth into the slope slot. Each third value
        // is tied to one end of the resonance flip, so a row can move both together or, with equal
        // values, the resonance alone.
        const char* name;
        int type, mode;
        float cutoffHz, thirdAtHighQ, thirdAtLowQ, fourth;
    };
    const Row rows[] = {
        { "biquad high-pass, Q and gain flipped", 6, FilterMode::HP, 30.0f, 24.0f, -24.0f, 12.0f },
        { "biquad band-pass, Q and gain flipped", 6, FilterMode::BP, 30.0f, 24.0f, -24.0f, 12.0f },
        { "biquad notch, Q and gain flipped", 6, FilterMode::Notch, 30.0f, 24.0f, -24.0f, 12.0f },
        { "biquad band-pass, Q alone at gain 0", 6, FilterMode::BP, 30.0f, 0.0f, 0.0f, 12.0f },
        { "biquad high-pass, Q alone at gain +24", 6, FilterMode::HP, 30.0f, 24.0f, 24.0f, 12.0f },
        { "formant at 200 Hz, resonance", 15, FilterMode::LP, 200.0f, 0.0f, 0.0f, 12.0f },
        { "formant at 30 Hz, the rest at maximum", 15, FilterMode::LP, 30.0f, 100.0f, 100.0f, 96.0f },
    };

    // Six holds of 100 ms, so each of the two settings is visited three times. A hold is twice the
    // slowest ramp, which lets every setting settle before the next flip.
    const auto noise = pinkNoise (6 * 4800);
    for (const auto& row : rows)
    {
        const Controls high { row.cutoffHz, 10.0f, row.thirdAtHighQ, row.fourth };
        const Controls low { row.cutoffHz, 0.01f, row.thirdAtLowQ, row.fourth };
        const auto moving = bandPeak (row.type, row.mode, { high, low }, 4800, noise);

        // The resonance's 5 ms ramp outruns the gain's 50 ms one, so the band passes the other two corners too.
        auto held = 0.0f;
        // Takes the loudest of the four combinations of resonance and third control, each held
        // still over the same noise. For a row that moves the resonance alone, two of the four are
        // the same.
        for (auto q : { 10.0f, 0.01f })
            for (auto third : { row.thirdAtHighQ, row.thirdAtLowQ })
                held = juce::jmax (
                    held, bandPeak (row.type, row.mode, { { row.cutoffHz, q, third, row.fourth } }, 4800, noise));
        // 6 dB is a factor of about 2 in amplitude: if the loudest held setting peaks at 1.5, the
        // moving one may reach about 3.
        EXPECT_LE (toDb (moving), toDb (held) + 6.0)
            << row.name << ": " << toDb (moving) << " dBFS moving, " << toDb (held) << " dBFS held";
    }
}

// The display follows the targets at once (a slope change included), while the audio models ride the 50 ms ramp.
TEST (CreativeFilter, SlopeChangeReachesTheDisplayInTheSameBlock)
{
    CreativeFilter band;
    band.setFilterMode (FilterMode::LP);
    // Set before prepare, so the audio models begin settled at a slope of 12 and only the change
    // to 96 below causes a ramp.
    setControls (band, { 1000.0f, 0.707f, 0.0f, 12.0f });
    band.prepare ({ 44100.0, 512, 2 });

    juce::AudioBuffer<float> zeros (2, 512);
    zeros.clear();
    processStereo (band, zeros);
    // Measured a decade above the cutoff, where low-passes of different slopes lie far apart, so
    // the factor of 10 demanded below is easy to meet once the display has the new slope.
    const float mag12 = band.getMagnitudeForFrequency (10000.0f, 44100.0f);

    band.setOrder (96.0f);
    EXPECT_TRUE (band.responseDirty.load());
    processStereo (band, zeros);
    const float mag96 = band.getMagnitudeForFrequency (10000.0f, 44100.0f);

    EXPECT_LT (mag96, 0.1f * mag12);
    // The ramp from 12 to 96 takes 2205 frames and only 512 have passed, so the audio side is less
    // than a quarter of the way there when the display already shows the final slope.
    EXPECT_TRUE (band.getOrderSmoother().isSmoothing()) << "the audio models follow the slope ramp";
    EXPECT_LT (band.getAppliedOrder(), 96.0f);

    // Eight more blocks, 4096 frames, run past the end of the ramp. The displayed value must not
    // move at all meanwhile, which shows that it does not follow the smoother.
    for (int block = 0; block < 8; ++block)
    {
        processStereo (band, zeros);
        EXPECT_EQ (band.getMagnitudeForFrequency (10000.0f, 44100.0f), mag96) << "block " << block;
    }
}

TEST (CreativeFilter, DisplayIsRebuiltOnlyForARealSampleRateChange)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 512, 2 });
    // The return value is not needed. The display is queried before each reading of its rate, so a
    // rebuild that waits for a query has had its chance to happen.
    band.getMagnitudeForFrequency (1000.0f, 44100.0f);
    EXPECT_EQ (band.getDisplaySampleRate(), 44100.0);

    band.prepare ({ 48000.0, 512, 2 });
    band.getMagnitudeForFrequency (1000.0f, 48000.0f);
    EXPECT_EQ (band.getDisplaySampleRate(), 48000.0);

    // A difference of 0.3 Hz does not count as a new rate, so the display stays at the 48000 Hz it
    // was built for.
    band.prepare ({ 48000.3, 512, 2 });
    band.getMagnitudeForFrequency (1000.0f, 48000.0f);
    EXPECT_EQ (band.getDisplaySampleRate(), 48000.0);
}

// Descriptions come from each type's own rows, for the pending type while a change is pending.
TEST (CreativeFilter, ParameterInfoFollowsTheEffectiveTypeAndMode)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 512, 2 });

    struct Row
    {
        int type, mode, index;
        const char* name;
        float min, max, defaultValue, skewCentre;
        const char* unit;
    };

    // Neighbouring rows show what the description depends on: type 11 names index 3 Slope in one
    // mode and Shape in another, and type 1's Drive differs between modes 1 and 5 only in its skew
    // centre. Types 25 and -1 still get a real description, while an index outside the four
    // parameters gives an empty name and the range 0 to 1.
    const Row rows[] = {
        { 13, 1, 2, "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%" },
        { 13, 7, 1, "Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB" },
        { 1, 1, 2, "Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%" },
        { 1, 5, 2, "Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%" },
        { 6, 1, 0, "Freq", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz" },
        { 9, 1, 0, "Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz" },
        { 11, 1, 3, "Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB" },
        { 11, 11, 3, "Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%" },
        { 3, 9, 1, "Res", 0.01f, 10.0f, 0.707f, 2.0f, "" },
        { 25, 1, 2, "Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%" },
        { -1, 1, 2, "Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%" },
        { 13, 1, 4, "", 0.0f, 1.0f, 0.0f, -1.0f, "" },
        { 13, 1, -1, "", 0.0f, 1.0f, 0.0f, -1.0f, "" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE ("type " + std::to_string (r.type) + " mode " + std::to_string (r.mode) + " index "
                      + std::to_string (r.index));
        // Needs no band: the description is worked out from index, type and mode alone.
        const auto info = CreativeFilter::getParameterInfoForType (r.index, r.type, r.mode);
        EXPECT_EQ (info.name, r.name);
        EXPECT_EQ (info.min, r.min);
        EXPECT_EQ (info.max, r.max);
        EXPECT_EQ (info.defaultValue, r.defaultValue);
        EXPECT_EQ (info.skewCentre, r.skewCentre);
        EXPECT_EQ (info.unit, r.unit);
    }

    band.setFilterMode (FilterMode::LP);
    EXPECT_EQ (band.getParameterName (2), "Spread");
    band.setType (1);
    EXPECT_EQ (band.getParameterName (2), "Spread") << "a type not yet prepared is not the band's";
    // Building the pair and raising the flag are both done before the name is read again. From
    // then on the band describes type 1, although no audio has run and type 13 is still the one
    // sounding.
    band.preparePendingTopologies (1);
    band.typeChangePending.store (true);
    EXPECT_EQ (band.getParameterName (2), "Drive");
    // The mode counts at once for descriptions, even with a type change still waiting.
    band.setFilterMode (FilterMode::Peak);
    EXPECT_EQ (band.getParameterInfo (1).name, "Boost");
}

//==============================================================================
// One thread switches types and modes as the editor does while another processes audio as the EQ does.
TEST (CreativeFilter, SurvivesTypeAndModeSwitchingWhileAudioRuns)
{
    CreativeFilter band;
    band.prepare ({ 44100.0, 256, 2 });

    std::atomic<bool> stop { false };
    std::atomic<int> nonFiniteBlocks { 0 };
    // Lets the main thread see that audio is moving on, so it can wait for a number of finished
    // blocks instead of for a length of time.
    std::atomic<int> blocks { 0 };

    std::thread audio (
        [&]
        {
            juce::ScopedNoDenormals noDenormals;
            auto stereo = makeSine (2, 256, 44100.0, 330.0, 0.5f);
            // 700 samples are more than the 256 prepared, so the mono path also has to deal with
            // oversized blocks during the switching.
            std::vector<float> mono (700);
            int n = 0;

            while (! stop.load())
            {
                // Steps from 200 to 5100 Hz over 50 blocks and starts again, so the cutoff is
                // given a new target for every block while the other thread changes resonance and
                // slope.
                band.setCutoff (200.0f + (float) (n % 50) * 100.0f); // the EQ sets the targets every block

                if (n % 3 == 2)
                {
                    for (size_t i = 0; i < mono.size(); ++i)
                        mono[i] = 0.5f * std::sin (0.05f * (float) i);
                    band.processMono (mono.data(), (int) mono.size());
                    for (auto v : mono)
                        if (! std::isfinite (v))
                        {
                            // Counts blocks, not samples, so the loop stops at the first bad one.
                            ++nonFiniteBlocks;
                            break;
                        }
                }
                else
                {
                    // The previous pass overwrote the buffer with filtered output, so the sine is
                    // written afresh before each block.
                    fillSine (stereo, 44100.0, 330.0, 0.5f);
                    processStereo (band, stereo);
                    if (! allFinite (stereo))
                        ++nonFiniteBlocks;
                }
                ++n;
                ++blocks;
            }
        });

    const int modes[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 };
    int lastType = 13;

    for (int i = 0; i < 400; ++i)
    {
        const int type = (i % 23) - 2; // includes -2, -1, 19 and 20
        band.setType (type);
        band.setFilterMode (modes[i % 10]);
        band.setResonance (0.5f + (float) (i % 5));
        band.setOrder (12.0f * (float) (1 + i % 8));
        band.snapToTargets();
        band.preparePendingTopologies (type);
        band.typeChangePending.store (true, std::memory_order_release);
        // Follows the clamping done when the pair is built, not that of setType, which ignores
        // types above the range. A request of 20 ends as the highest type. The last round, i =
        // 399, asks for 399 % 23 - 2 = 6.
        lastType = juce::jlimit (0, numFilterTypes - 1, type);

        // These checks must not return early from the test: leaving the function while the audio
        // thread is still joinable would terminate the program. For that reason EXPECT is used
        // here and not ASSERT.
        for (float f : { 50.0f, 1000.0f, 15000.0f })
            EXPECT_TRUE (std::isfinite (band.getMagnitudeForFrequency (f, 44100.0f)));
        EXPECT_FALSE (band.getParameterName (0).isEmpty());

        // Every other change waits until the audio thread has taken it; the rest replace an untaken pair.
        if (i % 2 == 0)
            while (band.typeChangePending.load())
                std::this_thread::yield();
    }

    // The last round has an odd index and did not wait, so its pair may still be untaken here.
    while (band.typeChangePending.load())
        std::this_thread::yield();
    const int blocksAtEnd = blocks.load();
    // Eight further blocks of at least 256 frames are 2048 frames or more, well past the 441 a
    // fade needs. Without this wait the closing checks could find the last fade still running.
    while (blocks.load() < blocksAtEnd + 8)
        std::this_thread::yield();

    stop = true;
    // Joining comes before the closing checks, so the band's audio state is read only after its
    // thread has ended and its writes are visible.
    audio.join();

    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (toInt (band.getCurrentType()), lastType);
    EXPECT_EQ (band.getCrossfadePosition(), 1.0f);
    EXPECT_FALSE (band.hasFadingPair());
}

//==============================================================================
// The built-in self-test, restricted to one type's response checks, still runs every named check and passes.
TEST (CreativeFilterSelfTest, OnlyTypeLimitsThePerTypeChecks)
{
    auto& selfTest = getCreativeFilterUnitTest();
    ASSERT_EQ (selfTest.getName(), "CreativeFilter");
    ASSERT_EQ (selfTest.getCategory(), "Zephral");
    ASSERT_TRUE (juce::UnitTest::getTestsInCategory ("Zephral").contains (&selfTest));

    // Drops the self-test's log lines; the outcomes are read from the runner's results afterwards.
    struct QuietRunner : juce::UnitTestRunner
    {
        void logMessage (const juce::String&) override {}
    };

    // This is shared state outside the test. It has to go back to -1 after the run, or a later run
    // of the self-test in the same process would stay limited to type 3.
    selfTestOnlyType = 3;
    QuietRunner runner;
    // Failures are collected as results instead of stopping in an assertion, so each can be
    // reported with its own name and messages.
    runner.setAssertOnFailure (false);
    runner.runTests ({ &selfTest });
    selfTestOnlyType = -1;

    juce::StringArray names;
    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* r = runner.getResult (i);
        names.add (r->subcategoryName);
        EXPECT_EQ (r->failures, 0) << r->subcategoryName << ": " << r->messages.joinIntoString ("; ");
    }

    // The first two names are checks that belong to no single type and must run despite the limit;
    // the UnifiedSVF ones are the checks of the selected type. The loop below makes sure that
    // checks of other types stayed out.
    EXPECT_TRUE (names.contains ("default construction"));
    EXPECT_TRUE (names.contains ("display filter tracks slope changes immediately"));
    EXPECT_TRUE (names.contains ("UnifiedSVF mode=0 cutoff=1000"));
    EXPECT_TRUE (names.contains ("UnifiedSVF mode=1 cutoff=1000"));
    for (const auto& n : names)
        EXPECT_FALSE (n.startsWith ("CleanSVF") || n.startsWith ("Ladder") || n.endsWith ("basic sanity")) << n;
}

//==============================================================================
namespace
{
/** A band as it ran before settled smoothers were skipped, kept as the reference: the two models stepped through
    the smoothers on every sample (passing on steps above the thresholds, the exact targets at a ramp's end), then
    the band's clip. */
struct SmoothedEveryStepBand
{
    // Both models are of type 13, so the comparison holds only for a band that stays on its
    // starting type.
    SmoothedEveryStepBand (double rate, int mode, Controls c)
        : left (makeReference (13, rate, 512, 0.0f, mode, c)), right (makeReference (13, rate, 512, 1.0f, mode, c))
    {
        // Ramp lengths in samples: cutoff and resonance take 5 ms, drive and order 50 ms. At 96000
        // Hz that is 480 and 4800 steps. They must match the band's own ramps, or the two outputs
        // drift apart during every move.
        cutoff.reset ((int) std::floor (rate * 0.005));
        resonance.reset ((int) std::floor (rate * 0.005));
        drive.reset ((int) std::floor (rate * 0.05));
        order.reset ((int) std::floor (rate * 0.05));
        cutoff.setCurrentAndTargetValue (c.cutoffHz);
        resonance.setCurrentAndTargetValue (c.resonance);
        drive.setCurrentAndTargetValue (c.drive);
        order.setCurrentAndTargetValue (c.slope);
        // Also fills applied, which the thresholds in process are measured against.
        apply (c, true);
    }

    // True until the last of the four has arrived, so the end of a move is the end of its longest
    // ramp.
    bool ramping() const
    {
        return cutoff.isSmoothing() || resonance.isSmoothing() || drive.isSmoothing() || order.isSmoothing();
    }

    void apply (Controls v, bool rederive)
    {
        // Remembers what the models were last given, not where the smoothers are. Steps too small
        // to be passed on therefore add up: at 0.004 per sample, the third one exceeds the
        // threshold of 0.01.
        applied = v;
        for (auto* m : { left.get(), right.get() })
        {
            if (rederive)
                m->forceStageUpdate();
            m->setFilter (v.cutoffHz, v.resonance, v.drive, v.slope);
        }
    }

    void process (juce::AudioBuffer<float>& buffer, Controls targets)
    {
        // Called for every block, also with unchanged targets. A linear smoother ignores a target
        // it already has, so a running ramp goes on and is not restarted.
        cutoff.setTargetValue (targets.cutoffHz);
        resonance.setTargetValue (targets.resonance);
        drive.setTargetValue (targets.drive);
        order.setTargetValue (targets.slope);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Must be read before the values are fetched, because fetching advances the smoothers.
            // Only the comparison of before and after reveals the one sample in which the last
            // ramp ends.
            const bool wasRamping = ramping();
            const Controls next { cutoff.getNextValue(), resonance.getNextValue(), drive.getNextValue(),
                                  order.getNextValue() };
            // The final step can be smaller than every threshold and would then never reach the
            // models, leaving them slightly off target. At the end of a ramp the exact values are
            // therefore applied whatever their size.
            if (wasRamping && ! ramping())
                apply (next, true);
            else if (std::abs (next.cutoffHz - applied.cutoffHz) > 1.0f
                     || std::abs (next.resonance - applied.resonance) > 0.01f
                     || std::abs (next.drive - applied.drive) > 0.01f || std::abs (next.slope - applied.slope) > 0.01f)
                apply (next, false);
            buffer.setSample (0, i, left->processSample (buffer.getSample (0, i)));
            buffer.setSample (1, i, right->processSample (buffer.getSample (1, i)));
        }
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::clip (buffer.getWritePointer (ch), buffer.getReadPointer (ch),
                                               -CreativeFilter::outputCeiling, CreativeFilter::outputCeiling,
                                               buffer.getNumSamples());
    }

    std::unique_ptr<FilterTopology> left, right;
    juce::LinearSmoothedValue<float> cutoff { 1000.0f }, resonance { 0.707f }, drive { 1.0f }, order { 1.0f };
    Controls applied;
};
} // namespace

// Settled, the band runs its models on their own over the block; moving, it steps the smoothers per sample as
// before. Against the band that stepped them on every sample: programme through a peak band, with cutoff and gain
// jumps, a move every block (as a modulation does), and the settled stretches between them.
TEST (CreativeFilter, SettledBlocksGiveWhatSteppingEverySampleGave)
{
    constexpr double rate = 96000.0;
    constexpr int block = 128;
    // In Peak mode the resonance slot holds the gain in dB, so this is a 6 dB boost at 3000 Hz,
    // and the -9 set further down turns it into a cut.
    Controls controls { 3000.0f, 6.0f, 0.0f, 12.0f };
    CreativeFilter band;
    band.setFilterMode (FilterMode::Peak);
    setControls (band, controls);
    band.prepare ({ rate, (juce::uint32) block, 2 });
    SmoothedEveryStepBand reference (rate, FilterMode::Peak, controls);

    const auto programme = ProgrammeSignal::make (rate, -18.0f);
    juce::AudioBuffer<float> a (2, block), b (2, block);
    float largest = 0.0f;
    // 96000 / 128 gives exactly 750 blocks. The jumps at blocks 100 and 200 are each followed by a
    // long settled stretch, as a 480-frame ramp is over in under four blocks.
    for (int start = 0, n = 0; start + block <= (int) rate; start += block, ++n)
    {
        if (n == 100)
            controls.cutoffHz = 800.0f;
        if (n == 200)
            controls.resonance = -9.0f;
        // A new target arrives every 128 frames while a ramp needs 480, so the smoothers do not
        // settle for these 100 blocks. Cutoff swings between 500 and 3500 Hz and gain between -4
        // and 4 dB; afterwards the last values stay and the band settles again.
        if (n >= 400 && n < 500)
        {
            controls.cutoffHz = 2000.0f + 1500.0f * std::sin ((float) n * 0.3f);
            controls.resonance = 4.0f * std::cos ((float) n * 0.3f);
        }
        setControls (band, controls);

        for (int ch = 0; ch < 2; ++ch)
        {
            a.copyFrom (ch, 0, programme, ch, start, block);
            b.copyFrom (ch, 0, programme, ch, start, block);
        }
        processStereo (band, a);
        reference.process (b, controls);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    }
    // The largest single difference over both channels and all blocks, so one wrong sample at a
    // change between settled and moving is enough to fail.
    EXPECT_LE (largest, 1.0e-5f);
}
