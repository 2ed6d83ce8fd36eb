/*
 * Feeds short sample buffers to an audio-rate modulator and compares what reaches a linked
 * parameter with values worked out separately. AudioModRig ties one modulator to one target: its
 * run() prepares the target's buffer, processes the block and copies out the contributions, in
 * that order. For settings without memory the reference is expectedOutput(); the tests of
 * follower, hold, display range, source choice and long blocks use signals whose result can be
 * computed by hand. The remaining tests cover starting values, disabled and empty blocks, and
 * saving and loading the state.
 */
#include <gtest/gtest.h>

#include "core/modulation/AudioMod.h"
#include "core/shared/MySharedData.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

/** The processor's sources: input on channel 0, sidechain on channel 2. */
juce::Array<AudioMod::Source> processorSources()
{
    // The third field is the buffer channel. The test buffers have at most two channels, so source
    // 1, which names channel 2, depends on the modulator falling back to the last channel present.
    juce::Array<AudioMod::Source> sources;
    sources.add ({ "input", "Input", 0 });
    sources.add ({ "sidechain", "Sidechain", 2 });
    return sources;
}

/** A parameter that accepts audio-rate modulation, as the channel strip's volume does. */
struct AudioRateTarget
{
    AudioRateTarget()
    {
        auto* store = param.getValueObject();
        // This flag lets the modulator write here. A parameter with allocated arrays but without
        // the flag is left alone, which the depth test checks with blockRateOnly.
        store->audioRateCapable = true;
        store->allocateAudioRateArrays();
        // The middle of the range leaves 0.5 of travel each way, so contributions of either sign
        // show up before the rendered value is limited to 0..1.
        param.setNormalisedValue (0.5f, false);
    }

    // Has to come before each block. The disabled test expects zeros after an earlier run filled
    // the buffer, so old contributions must not survive into the next block.
    void prepare (int numSamples) { param.getValueObject()->prepareAudioRateBuffer (numSamples); }
    float sample (int i) { return param.getValueObject()->getAudioRateBuffer()[i]; }

    MidiParam param { "Target", { 0.0f, 1.0f } };
};

/** An audio modulator linked at depth 1 to one audio-rate target, with Depth 100 % so the target's
    buffer holds the modulator's output. */
struct AudioModRig
{
    AudioModRig()
    {
        mod->setSources (processorSources());
        // A new modulator starts at Depth 50 %, which would halve each expected output.
        mod->depth.setCurrentValue (100.0f);
        mod->addLink (&target.param, 1.0f);
    }

    /** Runs the block and returns what the target received. */
    std::vector<float> run (juce::AudioBuffer<float>& buffer, double tempo = 120.0)
    {
        // Only the target's share is capped: a 20000-sample buffer is still processed whole, but
        // the returned vector holds the first 8192 contributions.
        const int n = juce::jmin (buffer.getNumSamples(), ParameterValueObject::maxAudioRateSamples);
        target.prepare (n);
        mod->processAudio (buffer, rate, tempo);
        std::vector<float> out ((size_t) n);
        for (int i = 0; i < n; ++i)
            out[(size_t) i] = target.sample (i);
        return out;
    }

    // Members are destroyed in reverse order, so the rig lets go of the modulator first, then the
    // parameter it is linked to, and the shared data last. Keep this order when adding members.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    AudioRateTarget target;
    juce::ReferenceCountedObjectPtr<AudioMod> mod { new AudioMod() };
};

// An empty right side gives a mono buffer. Otherwise right must be at least as long as left,
// because the loop runs over left's length and reads both.
juce::AudioBuffer<float> bufferOf (const std::vector<float>& left, const std::vector<float>& right = {})
{
    juce::AudioBuffer<float> b (right.empty() ? 1 : 2, (int) left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        b.setSample (0, (int) i, left[i]);
        if (! right.empty())
            b.setSample (1, (int) i, right[i]);
    }
    return b;
}

// Covers zero, both signs, values beyond full scale that get clamped (1.5 and -2.0), and 1.0e-5,
// which at -100 dB lies under the floor of the log mapping.
const std::vector<float> probeInput { 0.0f, 0.25f, -0.5f, 1.0f, 1.5f, -2.0f, 0.1f, 1.0e-5f, -0.1f, 0.7f, -0.04f };

/** The per-sample formula for the settings without memory (no follower, no hold). */
float expectedOutput (float x, bool unipolar, bool logScale, float skew)
{
    // Clamping comes first, so 1.5 is treated as 1.0 by the steps that follow.
    x = juce::jlimit (-1.0f, 1.0f, x);
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    // The logarithm works on the magnitude and the sign is put back afterwards: -0.1 is -20 dB,
    // (-20 + 80) / 80 = 0.75, result -0.75. The added 1.0e-10 keeps the logarithm finite at zero,
    // which then lands on the -80 dB floor and gives 0.
    if (logScale)
        x = sign * (juce::jmax (20.0f * std::log10 (std::abs (x) + 1.0e-10f), -80.0f) + 80.0f) / 80.0f;
    if (unipolar)
        x = std::abs (x);
    // Skew 50 gives the exponent 0.5, so 0.25 becomes 0.5. Skew 100 would give 0 and turn all
    // non-zero input into 1, hence the lower limit of 0.15. The power is taken of the magnitude
    // because a negative base with a fractional exponent is not a number.
    if (skew != 0.0f)
        x = (x < 0.0f ? -1.0f : 1.0f) * std::pow (std::abs (x), juce::jlimit (0.15f, 2.0f, 1.0f - skew / 100.0f));
    return x;
}
} // namespace

//==============================================================================
TEST (AudioMod, ParametersKeepTheirIdsAndStartAtTheirInitialValues)
{
    AudioModRig rig;
    // A second modulator is needed because the rig has already moved its own Depth to 100; the rig
    // stays for the shared data it holds.
    juce::ReferenceCountedObjectPtr<AudioMod> fresh (new AudioMod());

    // Starting value and default value are separate columns because they can differ: Log Mode
    // starts at 0 while its default is 1.
    struct Row
    {
        MidiParam* param;
        const char* id;
        const char* name;
        float initial, defaultValue;
    };
    // The parameter shown as "Time" has the id "Speed", and the state test looks for a child of
    // that name, so the id must stay even if the label changes.
    const Row rows[] = {
        { &fresh->depth, "Depth", "Depth", 50.0f, 50.0f }, { &fresh->skew, "Skew", "Skew", 0.0f, 0.0f },
        { &fresh->shape, "Shape", "Shape", 0.0f, 0.0f },   { &fresh->time, "Speed", "Time", 0.0f, 0.0f },
        { &fresh->step, "Step", "Step", 0.0f, 0.0f },      { &fresh->logMode, "LogMode", "Log Mode", 0.0f, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (row.param->getLearnerId(), juce::String (row.id));
        EXPECT_EQ (row.param->getDisplayName(), juce::String (row.name));
        EXPECT_NEAR (row.param->getCurrentValue(), row.initial, 1.0e-5f);
        // The default is kept as a position from 0 to 1 and has to be converted to the parameter's
        // own range before the comparison.
        EXPECT_NEAR (row.param->convertFrom0to1 (row.param->getDefaultValue()), row.defaultValue, 1.0e-4f);
    }

    EXPECT_EQ (fresh->getModType(), AudioMod::typeId);
    EXPECT_EQ (fresh->step.getUnits(), "meas");
    EXPECT_EQ (fresh->step.getMaxRange().end, 0.25f);
    // 2.5 ms sits half way along the "Time" travel.
    EXPECT_NEAR (fresh->time.convertFrom0to1 (0.5f), 2.5f, 1.0e-3f);
}

TEST (AudioMod, WritesThePerSampleFormulaIntoAudioRateTargets)
{
    // Range 1 keeps the sign of the signal (bipolar) and range 0 outputs its magnitude (unipolar).
    struct Row
    {
        float range, logMode, skew;
    };
    const Row rows[] = {
        { 1.0f, 0.0f, 0.0f },  { 0.0f, 0.0f, 0.0f },   { 1.0f, 1.0f, 0.0f },    { 0.0f, 1.0f, 0.0f },
        { 1.0f, 0.0f, 50.0f }, { 1.0f, 0.0f, 100.0f }, { 1.0f, 0.0f, -100.0f }, { 0.0f, 1.0f, -40.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("Range " + juce::String (row.range) + ", Log Mode " + juce::String (row.logMode) + ", Skew "
                      + juce::String (row.skew));
        AudioModRig rig;
        rig.mod->getRangeParam().setCurrentValue (row.range);
        rig.mod->logMode.setCurrentValue (row.logMode);
        rig.mod->skew.setCurrentValue (row.skew);

        auto buffer = bufferOf (probeInput);
        const auto out = rig.run (buffer);

        float peak = 0.0f;
        for (size_t i = 0; i < probeInput.size(); ++i)
        {
            const float expected = expectedOutput (probeInput[i], row.range<0.5f, row.logMode> 0.5f, row.skew);
            EXPECT_NEAR (out[i], expected, 1.0e-5f) << "input " << probeInput[i];
            // The input peak is taken after the clamp and the log mapping but before range and
            // skew, so those two are passed as neutral here. The probe contains 1.0, so the peak
            // is 1 in each row.
            peak = juce::jmax (peak, std::abs (expectedOutput (probeInput[i], false, row.logMode > 0.5f, 0.0f)));
        }

        EXPECT_NEAR (rig.mod->getInputPeak(), peak, 1.0e-5f);
        EXPECT_TRUE (rig.target.param.getValueObject()->dataPresent);
        EXPECT_TRUE (rig.mod->processed.load());

        // The target turns the buffer into per-sample values around its own value (0.5 of 0..1).
        auto* store = rig.target.param.getValueObject();
        // The buffer holds contributions only, so they must be rendered before the final values
        // can be read. With bipolar linear settings, input -0.5 gives 0.5 - 0.5 = 0, and input 1.0
        // gives 1.5, which is limited to 1.
        store->renderAudioRateValues ((int) probeInput.size());
        for (size_t i = 0; i < probeInput.size(); ++i)
            EXPECT_NEAR (store->getAudioRateValues()[i], juce::jlimit (0.0f, 1.0f, 0.5f + out[i]), 1.0e-5f);
    }
}

TEST (AudioMod, LogModeMapsEightyDecibelsOntoZeroToOne)
{
    struct Row
    {
        float input, expected;
    };
    // The third row is -100 dB, below the -80 dB floor, and must read exactly the bottom of the
    // scale instead of a negative number. The last row shows that the sign survives the mapping.
    for (const auto& row : { Row { 1.0f, 1.0f }, Row { 0.1f, 0.75f }, Row { 0.00001f, 0.0f }, Row { -0.1f, -0.75f } })
    {
        SCOPED_TRACE (row.input);
        AudioModRig rig;
        rig.mod->logMode.setCurrentValue (1.0f);
        auto buffer = bufferOf ({ row.input });
        EXPECT_NEAR (rig.run (buffer)[0], row.expected, 1.0e-5f);
    }
}

TEST (AudioMod, DepthAndLinkDepthScaleOnlyTheContribution)
{
    AudioModRig rig;
    AudioRateTarget second;
    // This target should receive Depth x link depth = 0.5 x -0.5 = -0.25 of the signal. The
    // further link at depth 0 to the same parameter must neither add to that nor overwrite it.
    rig.mod->addLink (&second.param, -0.5f);
    rig.mod->addLink (&second.param, 0.0f); // no effect
    rig.mod->depth.setCurrentValue (50.0f);

    auto buffer = bufferOf (probeInput);
    // The rig prepares only its own target, so further targets have to be prepared by hand before
    // run().
    second.prepare ((int) probeInput.size());
    const auto out = rig.run (buffer);

    for (size_t i = 0; i < probeInput.size(); ++i)
    {
        const float x = juce::jlimit (-1.0f, 1.0f, probeInput[i]);
        // Input 1.5 must give 0.5: it is clamped to 1 and then scaled. Scaling first would give
        // 0.75, which the clamp would let through.
        EXPECT_NEAR (out[i], 0.5f * x, 1.0e-6f);
        EXPECT_NEAR (second.sample ((int) i), -0.25f * x, 1.0e-6f);
    }

    // A target that does not accept audio-rate modulation is left alone.
    MidiParam blockRateOnly ("Plain", { 0.0f, 1.0f });
    // Storage is allocated on purpose, so that a zero below comes from the missing capability flag
    // and not from missing arrays. Sample 3 is checked because its input is 1.0.
    blockRateOnly.getValueObject()->allocateAudioRateArrays();
    blockRateOnly.getValueObject()->prepareAudioRateBuffer (16);
    rig.mod->addLink (&blockRateOnly, 1.0f);
    rig.run (buffer);
    EXPECT_EQ (blockRateOnly.getValueObject()->getAudioRateBuffer()[3], 0.0f);
    EXPECT_FALSE (blockRateOnly.getValueObject()->dataPresent);
}

TEST (AudioMod, ShapeSplitsTheFollowerTimeBetweenAttackAndRelease)
{
    AudioModRig rig;
    rig.mod->time.setCurrentValue (10.0f);
    rig.mod->shape.setCurrentValue (100.0f); // attack 20 ms, release 0.001 ms

    // 4800 samples are 100 ms, five attack time constants of 20 ms, so the follower is close to 1
    // when the input drops to zero.
    std::vector<float> step (4800, 1.0f);
    step.insert (step.end(), 100, 0.0f);
    auto buffer = bufferOf (step);
    const auto out = rig.run (buffer);

    const float attackMs = (1.0f + rig.mod->shape.getCurrentValue() / 100.0f) * rig.mod->time.getCurrentValue();
    const auto oneTimeConstant = (size_t) std::lround (attackMs * 0.001 * rate);
    // 20 ms at 48 kHz are 960 samples, so index 959 has had one full time constant and should have
    // reached 1 - 1/e, about 0.632.
    EXPECT_NEAR (out[oneTimeConstant - 1], 1.0f - std::exp (-1.0f), 2.0e-3f);
    EXPECT_LT (out[4801], 1.0e-6f); // the release follows at once
}

TEST (AudioMod, StepHoldsEachCaptureForItsLengthInTempo)
{
    AudioModRig rig;
    rig.mod->step.setCurrentValue (0.0625f);
    // The 1500-sample hold length is valid only for exactly 0.0625, so the test stops here if the
    // parameter settles on another value.
    ASSERT_FLOAT_EQ (rig.mod->step.getCurrentValue(), 0.0625f);

    // The ramp climbs 0.07 in 700 samples, far more than the tolerance, so a value that follows
    // the input cannot pass for a held one.
    std::vector<float> ramp (6000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i / 10000.0f;

    auto buffer = bufferOf (ramp);
    const auto out = rig.run (buffer, 120.0); // 48000 / 2 x 0.0625 = 1500 samples

    // Without a follower time the held value is output as captured and stays until the next capture.
    for (const int capture : { 0, 1500, 3000, 4500 })
    {
        SCOPED_TRACE (capture);
        // Offset 1499 is the last sample before the next capture: index 2999 must still hold
        // ramp[1500] = 0.15. A capture one sample early would fail here.
        EXPECT_NEAR (out[(size_t) capture + 1499], ramp[(size_t) capture], 1.0e-5f);
        EXPECT_NEAR (out[(size_t) capture + 700], ramp[(size_t) capture], 1.0e-5f);
    }
}

TEST (AudioMod, DisplayRangeIsCentredWhenBipolar)
{
    struct Row
    {
        float range;
        std::vector<float> input;
        float expectedMin, expectedMax;
    };
    // The bipolar row spans -0.2 to 0.6, which is 0.8 wide and is reported as half that width
    // either side of zero. The unipolar row reports its real minimum and maximum.
    const Row rows[] = {
        { 1.0f, { -0.2f, 0.6f, 0.1f }, -0.4f, 0.4f },
        { 0.0f, { 0.0f, 0.6f, 0.3f }, 0.0f, 0.6f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.range);
        AudioModRig rig;
        rig.mod->getRangeParam().setCurrentValue (row.range);
        auto buffer = bufferOf (row.input);
        rig.run (buffer);
        EXPECT_NEAR (rig.mod->getOutputMin(), row.expectedMin, 1.0e-6f);
        EXPECT_NEAR (rig.mod->getOutputMax(), row.expectedMax, 1.0e-6f);
    }
}

TEST (AudioMod, ReadsTheChannelOfTheChosenSource)
{
    // Two limits apply in turn. The index is clamped to the source list, so 5 means the sidechain
    // and -3 the input; then the source's channel is clamped to the buffer, so channel 2 reads the
    // right side of a stereo buffer and the only channel of a mono one. An empty list reads
    // channel 0.
    struct Row
    {
        int sourceIndex;
        bool stereo;
        bool emptyList;
        float expected;
    };
    // Left holds 0.25, right 0.75.
    const Row rows[] = {
        { 0, true, false, 0.25f }, { 1, true, false, 0.75f }, { 1, false, false, 0.25f },
        { 5, true, false, 0.75f }, { 1, true, true, 0.25f },  { -3, true, false, 0.25f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("index " + juce::String (row.sourceIndex) + (row.stereo ? " stereo" : " mono")
                      + (row.emptyList ? " no sources" : ""));
        AudioModRig rig;
        if (row.emptyList)
            rig.mod->setSources (juce::Array<AudioMod::Source>());
        rig.mod->setSourceIndex (row.sourceIndex);

        auto buffer = row.stereo ? bufferOf ({ 0.25f, 0.25f }, { 0.75f, 0.75f }) : bufferOf ({ 0.25f, 0.25f });
        EXPECT_NEAR (rig.run (buffer)[1], row.expected, 1.0e-6f);
    }

    AudioModRig rig;
    // Index 1 is valid for two sources; when the list shrinks to one entry, setSources() has to
    // pull the index back to 0.
    rig.mod->setSourceIndex (1);
    juce::Array<AudioMod::Source> onlyInput;
    onlyInput.add (processorSources().getFirst());
    rig.mod->setSources (onlyInput);
    EXPECT_EQ (rig.mod->getSourceIndex(), 0);
}

TEST (AudioMod, BlocksLongerThanItsArraysRunInSlices)
{
    // A 20000-sample block must give what blocks of 4000 give: same follower, meters over the whole block.
    std::vector<float> signal (20000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * std::sin (0.01f * (float) i);
    // This peak lies beyond the 8192 samples the target receives, so it can be found only if
    // metering covers the whole block.
    signal[15000] = 0.95f;

    AudioModRig whole, pieces;
    // A follower time gives the modulator memory, so a restart at a slice boundary would change
    // the output.
    for (auto* rig : { &whole, &pieces })
        rig->mod->time.setCurrentValue (3.0f);

    auto longBuffer = bufferOf (signal);
    const auto longOut = whole.run (longBuffer);
    ASSERT_EQ (longOut.size(), 8192u);

    std::vector<float> pieceOut;
    for (int start = 0; start < 20000; start += 4000)
    {
        auto piece = bufferOf (std::vector<float> (signal.begin() + start, signal.begin() + start + 4000));
        const auto out = pieces.run (piece);
        pieceOut.insert (pieceOut.end(), out.begin(), out.end());
    }

    // The 8192 samples compared cross the block borders at 4000 and 8000. ASSERT stops at the
    // first difference instead of reporting thousands.
    for (size_t i = 0; i < longOut.size(); ++i)
        ASSERT_FLOAT_EQ (longOut[i], pieceOut[i]) << "sample " << i;

    EXPECT_NEAR (whole.mod->getInputPeak(), 0.95f, 1.0e-6f);

    // The follower carried on through the slices: one more short block continues the same curve.
    auto tail = bufferOf ({ 0.1f, 0.1f });
    auto tailCopy = bufferOf ({ 0.1f, 0.1f });
    // Covers the part of the signal past sample 8192, whose output the loop above cannot compare:
    // a differing follower level would show here.
    EXPECT_FLOAT_EQ (whole.run (tail)[1], pieces.run (tailCopy)[1]);
}

TEST (AudioMod, DisabledOrEmptyBlocksWriteNothing)
{
    AudioModRig rig;
    auto buffer = bufferOf (probeInput);
    // Leaves a non-zero peak behind, so the zeros after disabling prove that the meters are reset.
    rig.run (buffer);
    ASSERT_GT (rig.mod->getInputPeak(), 0.0f);

    rig.mod->setEnabled (false);
    // The earlier run set this flag, so it is cleared by hand to show that a disabled block does
    // not set it again.
    rig.mod->processed = false;
    const auto out = rig.run (buffer);
    EXPECT_EQ (out[3], 0.0f);
    EXPECT_EQ (rig.mod->getInputPeak(), 0.0f);
    EXPECT_EQ (rig.mod->getOutputMax(), 0.0f);
    EXPECT_FALSE (rig.mod->processed.load());

    rig.mod->setEnabled (true);
    // The modulator is enabled again and the flag is still false, so this checks the zero-length
    // block by itself.
    juce::AudioBuffer<float> empty (2, 0);
    rig.mod->processAudio (empty, rate, 120.0);
    EXPECT_FALSE (rig.mod->processed.load());
}

TEST (AudioMod, StateRoundTripKeepsEverySetting)
{
    AudioModRig source;
    auto& m = *source.mod;
    // The values differ from those of a new modulator, such as Depth 50 and Skew 0, so a setting
    // that is not restored shows up.
    m.depth.setCurrentValue (80.0f);
    m.getRangeParam().setCurrentValue (0.0f);
    m.getSyncParam().setCurrentValue (1.0f);
    m.skew.setCurrentValue (-35.0f);
    m.shape.setCurrentValue (60.0f);
    m.time.setCurrentValue (4.0f);
    m.step.setCurrentValue (0.125f);
    m.logMode.setCurrentValue (1.0f);
    m.getLoopModeParam().setCurrentValue (0.0f);
    m.setSourceIndex (1);

    juce::ValueTree node ("mod");
    m.saveState (node);
    for (const char* key : { "Depth", "Range", "Sync", "Skew", "Shape", "Speed", "Step", "LogMode", "LoopMode" })
        EXPECT_TRUE (node.getChildWithName (key).isValid()) << key;
    EXPECT_EQ ((int) node.getProperty ("sourceIndex"), 1);

    AudioModRig target;
    auto& r = *target.mod;
    r.loadState (node);
    // The rig made a link at construction; loading drops it and brings none back from the state.
    EXPECT_TRUE (r.getNumLinks() == 0);
    EXPECT_NEAR (r.depth.getCurrentValue(), 80.0f, 1.0e-3f);
    EXPECT_EQ (r.getRangeParam().getCurrentValue(), 0.0f);
    EXPECT_EQ (r.getSyncParam().getCurrentValue(), 1.0f);
    EXPECT_NEAR (r.skew.getCurrentValue(), -35.0f, 1.0e-3f);
    EXPECT_NEAR (r.shape.getCurrentValue(), 60.0f, 1.0e-3f);
    EXPECT_NEAR (r.time.getCurrentValue(), 4.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (r.step.getCurrentValue(), 0.125f);
    EXPECT_EQ (r.logMode.getCurrentValue(), 1.0f);
    EXPECT_EQ (r.getLoopModeParam().getCurrentValue(), 0.0f);
    EXPECT_EQ (r.getSourceIndex(), 1);

    // A state saved without the follower settings loads them as a new modulator has them.
    juce::ValueTree legacy ("mod");
    // A tree node can have only one parent, so copies are appended and the full state stays
    // intact.
    for (const char* key : { "Depth", "Range", "Sync" })
        legacy.appendChild (node.getChildWithName (key).createCopy(), nullptr);

    // Loads over the values restored above, so the zeros below prove that absent settings are
    // reset and not just left alone.
    r.loadState (legacy);
    EXPECT_NEAR (r.depth.getCurrentValue(), 80.0f, 1.0e-3f);
    EXPECT_EQ (r.skew.getCurrentValue(), 0.0f);
    EXPECT_EQ (r.shape.getCurrentValue(), 0.0f);
    EXPECT_EQ (r.time.getCurrentValue(), 0.0f);
    EXPECT_EQ (r.step.getCurrentValue(), 0.0f);
    // Falls back to the starting value 0, not to the parameter's default of 1.
    EXPECT_EQ (r.logMode.getCurrentValue(), 0.0f);
    EXPECT_EQ (r.getLoopModeParam().getCurrentValue(), 1.0f);
    EXPECT_EQ (r.getSourceIndex(), 1); // absent key: the present value

    // An index from a damaged state is clamped to the source list.
    legacy.setProperty ("sourceIndex", 99, nullptr);
    r.loadState (legacy);
    EXPECT_EQ (r.getSourceIndex(), 1);
}
