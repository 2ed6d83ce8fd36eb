/*
 * Checks the compressor processor from construction through preparation and processing to saving
 * and loading its state. The tests reach into its fields directly to set routing and to look at
 * the lookahead ring, the latency and the detector EQ. Most build a new processor for each case,
 * because prepareToPlay and process leave audio and settings behind that the next check would see.
 * The allocation test counts in two ways, with a probe and with the sanitizer's hook where there
 * is one.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "support/CompressorTestSupport.h"
#include "support/AllocationProbe.h"
#include "support/TestSupport.h"

// The address sanitizer reports every allocation of the process (malloc and operator new alike)
// to a hook; counting on the calling thread shows what the audio path allocates.
extern "C" __attribute__ ((weak)) int
__sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                           void (*freeHook) (const volatile void*));

namespace
{
// One counter per thread, so it needs no lock and allocations on other threads leave it alone.
thread_local int heapAllocations = 0;
// Runs inside the allocation itself, so it must not allocate: that would call the hook again. It
// counts calls, not bytes.
void countMalloc (const volatile void*, size_t)
{
    ++heapAllocations;
}
// The hooks are installed as a pair; releasing memory is not counted here.
void ignoreFree (const volatile void*) {}

using P = CompressorProcessor;

// The index constants, the params list and the list given to the host must agree. The loop
// compares the last two by pointer, so they must hold the same objects and not just equal ones.
TEST (CompressorProcessor, FreshProcessorHasItsParametersInPanelOrder)
{
    CompressorProcessor c;
    EXPECT_EQ (c.getName(), "Compressor");
    EXPECT_EQ (c.processorTypeId, 40);

    const char* ids[] = { "intPlugEnabled", "Mix",       "PreGain",     "Threshold",      "Ratio",
                          "Attack",         "Release",   "Knee",        "Lookahead",      "PostGain",
                          "AutoMakeup",     "Sidechain", "MidSideMode", "StereoLink",     "AutoRelease",
                          "UsePeak",        "SoftClip",  "Saturation",  "TanHSaturation", "EnableEQ" };
    // Fatal on a mismatch, because the loop below indexes both lists up to numParams.
    ASSERT_EQ (c.params.size(), P::numParams);
    ASSERT_EQ (c.getParameters().size(), P::numParams);
    for (int i = 0; i < P::numParams; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (c.params[i]->getLearnerId(), ids[i]);
        EXPECT_EQ (c.getParameters()[i], c.params[i]);
    }

    EXPECT_EQ (c.params[P::enableEQIndex]->getDisplayName(), "Enable EQ");
    EXPECT_EQ (c.params[P::enableEQIndex]->getCurrentValue(), 0.0f);
    EXPECT_EQ (c.detectorEQ.enabledParam.getCurrentValue(), 0.0f);
    EXPECT_FALSE (c.detectorEQ.loadDefaultPresetOnPrepare);
    EXPECT_FLOAT_EQ (c.params[P::mixIndex]->getCurrentValue(), 100.0f);
    EXPECT_NEAR (getParam (c, P::thresholdIndex), -15.0f, 1e-4f);
    // The default is stored normalised, from 0 to 1, so it goes through the range to be compared
    // in decibels.
    const auto& thresholdRange = c.params[P::thresholdIndex]->getNormalisableRange();
    EXPECT_NEAR (thresholdRange.convertFrom0to1 (c.params[P::thresholdIndex]->getDefaultValue()), -15.0f, 1e-4f);
    EXPECT_NEAR (getParam (c, P::ratioIndex), 0.5f, 1e-5f);
    EXPECT_NEAR (c.params[P::kneeIndex]->getValue(), 0.5f, 1e-6f);

    // Short names, toggles and the side-chain button's look reach the parameters the panels hold.
    EXPECT_EQ (c.params[P::preGainIndex]->getName (10), "Pre");
    // The argument is the longest name the caller can take, in characters.
    EXPECT_EQ (c.params[P::postGainIndex]->getName (10), "Post");
    EXPECT_EQ (c.params[P::usePeakIndex]->getName (10), "Peak");
    EXPECT_EQ (c.params[P::sidechainIndex]->midiMode, (int) MidiParam::toggleMode);
    EXPECT_TRUE (c.params[P::sidechainIndex]->highlightWhenOff);
    EXPECT_FALSE (c.params[P::sidechainIndex]->getValueObject()->onIcon.path.isEmpty());
    EXPECT_EQ (c.params[P::autoMakeupIndex]->getValueObject()->getColour(), juce::Colour (0xff800080));
    EXPECT_FALSE (c.params[P::softClipIndex]->isEnabled());

    // Buses: "In", "Out" and a stereo "Sidechain" input.
    ASSERT_EQ (c.getBusCount (true), 2);
    EXPECT_EQ (c.getBus (true, 1)->getName(), "Sidechain");
    // Two channels from the main input and two from the side-chain.
    EXPECT_EQ (c.getTotalNumInputChannels(), 4);
}

// The type checks happen at compile time: changing one of these fields to a plain type breaks the
// build before a test can run. Atomics let one thread read a field while another writes it.
TEST (CompressorProcessor, RoutingFieldsAreAtomics)
{
    static_assert (std::is_same_v<decltype (P::compressorMode), std::atomic<CompressorMode>>);
    static_assert (std::is_same_v<decltype (P::useMidSideMode), std::atomic<bool>>);
    static_assert (std::is_same_v<decltype (P::midCompBy), std::atomic<int>>);
    static_assert (std::is_same_v<decltype (P::sideCompBy), std::atomic<int>>);
    static_assert (std::is_same_v<decltype (P::audition), std::atomic<bool>>);
    static_assert (std::is_same_v<decltype (P::historyRate), std::atomic<float>>);
    CompressorProcessor c;
    EXPECT_EQ (c.sideCompBy.load(), 2);
    EXPECT_EQ (c.historyRate.load(), 100.0f);
}

// The ring holds half a second, cut down to whole samples. Preparing again clears it when that
// length changes; when the length is equal the audio stays, even if the rate differs a little, as
// with 44100 and 44101, where 22050.5 is cut to 22050.
TEST (CompressorProcessor, RingKeepsItsAudioUnlessTheWholeSampleLengthChanges)
{
    struct Row
    {
        double firstRate, secondRate;
        int expectedLength;
        bool kept;
    };
    const Row rows[] = {
        { 48000.0, 48000.0, 24000, true },
        { 48000.0, 44100.0, 22050, false },
        { 44100.5, 44100.5, 22050, true }, // sr x 0.5 = 22050.25: same whole length
        { 44100.0, 44101.0, 22050, true }, // also the same whole length
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.firstRate) + " -> " + juce::String (row.secondRate));
        CompressorProcessor c;
        c.prepareToPlay (row.firstRate, 256);
        auto sine = makeSine (2, 256, row.firstRate, 1000.0, 0.5f);
        juce::MidiBuffer midi;
        c.process (sine, midi);
        // Makes sure there is audio to lose; with an empty ring the row that expects clearing
        // would pass without showing anything.
        ASSERT_GT (c.lookaheadRing.getMagnitude (0, 0, c.lookaheadRing.getNumSamples()), 0.0f);

        c.prepareToPlay (row.secondRate, 256);
        EXPECT_EQ (c.lookaheadRing.getNumSamples(), row.expectedLength);
        EXPECT_EQ (c.lookaheadRing.getNumChannels(), 2);
        const float left = c.lookaheadRing.getMagnitude (0, 0, c.lookaheadRing.getNumSamples());
        EXPECT_EQ (left > 0.0f, row.kept);
    }
}

TEST (CompressorProcessor, LatencyFollowsLookaheadAndIsReassertedOnAnyChange)
{
    CompressorProcessor c;
    setParam (c, P::lookaheadIndex, 5.0f);
    EXPECT_EQ (c.getLatencySamples(), 0); // not prepared: the listener does nothing

    c.prepareToPlay (48000.0, 512);
    // 5 ms at 48 kHz is 240 samples.
    EXPECT_EQ (c.getLatencySamples(), 240);
    EXPECT_EQ (c.getLookaheadSamples(), 240);

    // Plants a wrong latency, then changes a parameter that has no bearing on it. Getting 240 back
    // shows that the listener sets the latency again on a change to another parameter, not just to
    // the lookahead.
    c.setLatencySamples (7);
    setParam (c, P::ratioIndex, 0.8f);
    EXPECT_EQ (c.getLatencySamples(), 240);

    setParam (c, P::lookaheadIndex, 1.0f);
    EXPECT_EQ (c.getLatencySamples(), 48);
}

TEST (CompressorProcessor, MeasuresToMilliseconds)
{
    struct Row
    {
        double measures, bpm, beats, expectedMs;
    };
    // The result is measures x beats x 60000 / bpm: half a measure of 7 beats at 140 bpm is 3.5 x
    // 428.57 = 1500 ms. A tempo and beat count of 0 give the same 500 ms as 120 bpm and 4 beats,
    // so missing values do not divide by 0.
    const Row rows[] = {
        { 0.25, 120.0, 4.0, 500.0 }, { 0.25, 0.0, 0.0, 500.0 }, { 1.0, 60.0, 3.0, 3000.0 },
        { 0.5, 140.0, 7.0, 1500.0 }, { 0.0, 120.0, 4.0, 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.measures) + " meas, " + juce::String (row.bpm) + " bpm, "
                      + juce::String (row.beats) + " beats");
        EXPECT_NEAR (calcMsFromMeasures (row.measures, row.bpm, row.beats), row.expectedMs, 1e-9);
    }
}

TEST (CompressorProcessor, ExtraStateRoundTripsRoutingAndTheDetectorEQ)
{
    CompressorProcessor source;
    source.setCompressorMode (3);
    source.useMidSideMode = true;
    source.midCompBy = 1;
    // A new processor has 2 here, so finding 0 after the load shows that the value came from the
    // state.
    source.sideCompBy = 0;
    auto* eqPostGain = source.detectorEQ.params[1];
    eqPostGain->setCurrentValue (6.0f);
    source.detectorEQ.setFilterMode (0, 1); // band 1: low-pass
    source.detectorEQ.getBandParameter (0, 0)->setCurrentValue (3000.0f);
    source.detectorEQ.getBandParameter (0, 1)->setCurrentValue (4.0f);

    juce::ValueTree node ("Compressor");
    source.saveExtraState (node);
    EXPECT_EQ ((int) node.getProperty ("compressorMode"), 3);
    EXPECT_TRUE ((bool) node.getProperty ("useMidSideMode"));
    EXPECT_TRUE (node.getChildWithName ("DetectorEQ").isValid());

    // A second processor does the loading, so values left in the source cannot make the checks
    // pass.
    CompressorProcessor restored;
    restored.loadExtraState (node);
    EXPECT_EQ (toInt (restored.compressorMode.load()), 3);
    EXPECT_TRUE (restored.useMidSideMode.load());
    EXPECT_EQ (restored.midCompBy.load(), 1);
    EXPECT_EQ (restored.sideCompBy.load(), 0);
    EXPECT_NEAR (restored.detectorEQ.params[1]->getCurrentValue(), 6.0f, 1e-4f);
    EXPECT_EQ (restored.detectorEQ.bands[0]->getFilterMode(), 1);
    EXPECT_NEAR (restored.detectorEQ.getBandParameter (0, 0)->getCurrentValue(), 3000.0f, 1.0f);
    EXPECT_NEAR (restored.detectorEQ.getBandParameter (0, 1)->getCurrentValue(), 4.0f, 1e-3f);

    // Saving twice keeps one detector EQ node.
    source.saveExtraState (node);
    EXPECT_EQ (node.getNumChildren(), 1);

    // A state without the keys: 0 / false for all four, and the detector EQ as a new processor has it.
    CompressorProcessor fromEmpty;
    // Moves the EQ away from its defaults first; otherwise a load that left it alone would pass as
    // well.
    fromEmpty.detectorEQ.params[1]->setCurrentValue (-9.0f);
    fromEmpty.detectorEQ.getBandParameter (0, 0)->setCurrentValue (3000.0f);
    fromEmpty.loadExtraState (juce::ValueTree ("Compressor"));
    EXPECT_EQ (toInt (fromEmpty.compressorMode.load()), 0);

    // A mode number no mode has is kept as it is and saved back unchanged.
    juce::ValueTree unknownMode ("Compressor");
    unknownMode.setProperty ("compressorMode", 7, nullptr);
    CompressorProcessor unknown;
    unknown.loadExtraState (unknownMode);
    juce::ValueTree savedAgain ("Compressor");
    unknown.saveExtraState (savedAgain);
    EXPECT_EQ ((int) savedAgain.getProperty ("compressorMode"), 7);
    // Back to the processor loaded from the state without keys; the unknown mode above used its
    // own objects.
    EXPECT_FALSE (fromEmpty.useMidSideMode.load());
    EXPECT_EQ (fromEmpty.midCompBy.load(), 0);
    // A missing key gives 0, not the 2 a new processor starts with, so loading an empty state
    // differs from a fresh start.
    EXPECT_EQ (fromEmpty.sideCompBy.load(), 0);
    CompressorProcessor fresh;
    for (int i = 0; i < TovarelEQAP::numParameters; ++i)
    {
        SCOPED_TRACE ("detector EQ parameter " + juce::String (i));
        // Normalised values, so one tolerance fits parameters with very different ranges.
        EXPECT_NEAR (fromEmpty.detectorEQ.params[i]->getValue(), fresh.detectorEQ.params[i]->getValue(), 1e-5f);
    }
}

TEST (CompressorProcessor, SwitchedOffBlocksAreUntouchedAndReEnablingPlaysNoStaleLookahead)
{
    auto c = makeCompressor (48000.0, 480);
    setParam (*c, P::lookaheadIndex, 5.0f);
    setParam (*c, P::thresholdIndex, 0.0f);

    juce::AudioBuffer<float> loud (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 0.5f, loud.getNumSamples());
    // Ten blocks at a constant 0.5 leave the 240 samples of lookahead full of loud audio.
    processInBlocks (*c, loud, 480);

    c->enabledParam.setNormalisedValue (0.0f, false);
    auto off = makeSine (2, 480, 48000.0, 440.0, 0.25f);
    // process works in place, so the input must be copied beforehand.
    const auto offCopy = off;
    juce::MidiBuffer midi;
    c->process (off, midi);
    // Compared exactly: a switched-off block gets neither gain nor the lookahead delay.
    for (int i = 0; i < 480; ++i)
        ASSERT_EQ (off.getSample (0, i), offCopy.getSample (0, i));

    c->enabledParam.setNormalisedValue (1.0f, false);
    juce::AudioBuffer<float> silence (2, 480);
    silence.clear();
    // With 240 samples of delay, the first half of this block would play the old 0.5 if the ring
    // still held it. Silent input must therefore give exactly 0.
    c->process (silence, midi);
    EXPECT_EQ (peakOf (silence, 0), 0.0f);
    EXPECT_EQ (peakOf (silence, 1), 0.0f);
}

TEST (CompressorProcessor, AudioPathDoesNotAllocate)
{
    auto c = makeCompressor (48000.0, 512);
    // Turns on the EQ, lookahead, automatic release and linking, so that their code is measured
    // too.
    c->detectorEQ.enabledParam.setNormalisedValue (1.0f, false);
    setParam (*c, P::lookaheadIndex, 3.0f);
    setParam (*c, P::autoReleaseIndex, 1.0f);
    setParam (*c, P::stereoLinkIndex, 50.0f);

    // Three shapes: plain stereo, stereo with side-chain channels, and a block of 3000 samples,
    // far longer than the 512 prepared for.
    juce::AudioBuffer<float> stereo (2, 512), withSidechain (4, 512), longBlock (2, 3000);
    juce::MidiBuffer midi;
    // Sends each buffer through both entry points. The buffers are filled again on each call
    // because processing overwrites them; the filling itself does not allocate, so it can stay
    // inside the measured stretch.
    auto run = [&]
    {
        for (auto* b : { &stereo, &withSidechain, &longBlock })
        {
            for (int ch = 0; ch < b->getNumChannels(); ++ch)
                for (int i = 0; i < b->getNumSamples(); ++i)
                    b->setSample (ch, i, 0.8f * std::sin (0.05f * (float) i + (float) ch));
            c->processBlock (*b, midi);
            c->process (*b, midi);
        }
    };

    // A round of each kind first: the frame's own working buffers settle on their sizes.
    run();

    // The hook function is declared weak, so its address is null when no sanitizer is linked in
    // and must be tested before the call. A result of 0 means the hooks were not installed.
    const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr
                        && __sanitizer_install_malloc_and_free_hooks (countMalloc, ignoreFree) != 0;
    if (hooked)
    {
        // The hook sees buffer storage, which does not go through operator new.
        // Kept observable: an optimised build leaves out an allocation nobody reads.
        heapAllocations = 0;
        // Proves that the hook counts at all; without this, a hook that stayed silent would make
        // the final check pass.
        juce::AudioBuffer<float> sized (2, 1000);
        AllocationProbe::keep (sized.getReadPointer (0));
        const int seen = heapAllocations; // read once: reporting a failure allocates on this thread too
        ASSERT_GT (seen, 0);
    }

    int probed = 0, hookedCount = 0;
    for (int round = 0; round < 4; ++round)
    {
        // The rounds mix the switches: playing in 0 and 2, side-chain in 1 and 3, mid-side and
        // automatic make-up in 2 and 3, audition in 3.
        setTransportPlaying (*c, round % 2 == 0);
        c->useMidSideMode = round >= 2;
        c->audition = round == 3;
        setParam (*c, P::sidechainIndex, (float) (round % 2));
        setParam (*c, P::autoMakeupIndex, (float) (round / 2));

        // Reset after the settings are made, so what setParam and the transport change may
        // allocate is left out.
        heapAllocations = 0;
        AllocationProbe probe;
        run();
        // Read before the probe goes out of scope at the end of the round.
        probed += probe.count();
        hookedCount += heapAllocations;
    }
    // The sums cover the four rounds, so a failure says that something allocated but not in which
    // round.
    EXPECT_EQ (probed, 0);
    if (hooked)
        EXPECT_EQ (hookedCount, 0);
    else
        GTEST_LOG_ (INFO) << "no allocator hook in this build: only operator new was counted";
}
} // namespace
