#include "processors/CompressorProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/analysis/RingBufferWriter.h"
#include "dsp/dynamics/RingBufferReader.h"
#include "dsp/dynamics/GainCurve.h"

namespace
{
const juce::Colour purple { 0xff800080 };
const juce::Colour whitesmoke { 0xfff5f5f5 };
const juce::Colour yellow { 0xffffff00 };

const juce::Identifier compressorModeId { "compressorMode" };
const juce::Identifier midCompById { "midCompBy" };
const juce::Identifier sideCompById { "sideCompBy" };
const juce::Identifier useMidSideModeId { "useMidSideMode" };
const juce::Identifier detectorEQId { "DetectorEQ" };

constexpr int chunkLength = 16;

/** A coefficient's powers c^1..c^chunkLength. */
struct PowerTable
{
    double coefficient = -1.0; // no coefficient: they lie in 0..1
    double powers[chunkLength] {};

    void fill (double c) noexcept
    {
        coefficient = c;
        double power = c;
        for (auto& p : powers)
        {
            p = power;
            power *= c;
        }
    }
};
constexpr float maxLookaheadMs = 10.0f;

/** The gain history's steps history = min (g, history keep + g scale) over count gains (keep > 0).

    A long run is cut into stretches that step side by side, each from an unknown start h: within a
    stretch the history is min (M, keep^k h + S), M and S being what the stretch's own gains give (a
    product by keep > 0 and a sum pass through a min), so the stretches' chains do not wait for each
    other, and the ends join in order at the close. A display value: the last bits may differ from
    stepping one gain at a time. */
float followHistory (float start, const float* g, int count, float keep, float scale) noexcept
{
    // In double: the stretches join through a power of keep, and the float steps' roundings would add up
    // differently from a step at a time.
    constexpr int stretches = 8;
    const int length = count / stretches;
    const double a = keep, b = scale;
    double history = start;
    int done = 0;
    if (length >= 4)
    {
        double lowest[stretches], sum[stretches];
        for (int k = 0; k < stretches; ++k)
        {
            lowest[k] = std::numeric_limits<double>::max();
            sum[k] = 0.0;
        }
        for (int j = 0; j < length; ++j)
            for (int k = 0; k < stretches; ++k)
            {
                const double x = g[k * length + j];
                const double share = x * b;
                lowest[k] = std::min (x, lowest[k] * a + share);
                sum[k] = sum[k] * a + share;
            }

        const double decay = std::pow (a, (double) length);
        for (int k = 0; k < stretches; ++k)
            history = std::min (lowest[k], history * decay + sum[k]);
        done = stretches * length;
    }

    for (int i = done; i < count; ++i)
        history = std::min ((double) g[i], history * a + (double) g[i] * b);
    return (float) history;
}

/** Linear gain of a level in dB; silence at -100 dB and below. */
float gainForDb (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

/** The feeds' dB scale: 20 log10(v) floored at -100, -60 for silence, then clamped to lo..hi. */
float feedDb (float v, float lo, float hi) noexcept
{
    const float db = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -60.0f;
    return juce::jlimit (lo, hi, db);
}

void pushIfRoom (LockFreeQueue& queue, float value) noexcept
{
    queue.writeSample (value);
}

double channelRms (const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0.0;
    const float* x = buffer.getReadPointer (channel);
    // Four partial sums, so the adds do not wait for each other.
    double sums[4] = {};
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            sums[lane] += (double) x[i + lane] * (double) x[i + lane];
    for (; i < numSamples; ++i)
        sums[0] += (double) x[i] * (double) x[i];
    return std::sqrt (((sums[0] + sums[1]) + (sums[2] + sums[3])) / numSamples);
}

/** Sets the short name (what the host sees) and keeps the display name. */
void setShortName (MidiParam& p, const juce::String& shortName)
{
    const auto displayName = p.getDisplayName();
    p.setName (shortName, true);
    p.setName (displayName, false);
}

/** The path of the "Sidechain" icons: bounds fixed to 20 x 20, the main signal arrow down the middle. */
juce::Path makeSidechainIcon (bool withSideInput)
{
    juce::Path path;
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (20.0f, 20.0f);
    path.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);
    if (withSideInput)
    {
        path.addLineSegment ({ 22.0f, 0.0f, 22.0f, 6.0f }, 1.0f);
        path.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }
    return path;
}
} // namespace

//==============================================================================
double calcMsFromMeasures (double measures, double bpm, double beatsPerMeasure)
{
    if (! (bpm > 0.0))
        bpm = 120.0;
    if (beatsPerMeasure == 0.0)
        beatsPerMeasure = 4.0;
    return measures / (bpm / (beatsPerMeasure * 60.0)) * 1000.0;
}

//==============================================================================
CompressorProcessor::CompressorProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    processorTypeId = typeId;
    detectorEQ.loadDefaultPresetOnPrepare = false;

    gainHistoryQueue = new LockFreeQueue();
    inputLevelDbQueue = new LockFreeQueue();
    outputLevelDbQueue = new LockFreeQueue();
    inputLevelQueue = new LockFreeQueue();
    outputLevelQueue = new LockFreeQueue();

    setUpParameters();
    registerParameters();

    threshold.setCurrentValue (-15.0f);

    // Its value reads as a ratio ("2.0:1") on every knob and label that shows it.
    getParam (ratioIndex)->prefixText = ":1";

    for (auto* p : detectorEQ.params)
        p->saveState (detectorEQFreshState);
}

CompressorProcessor::~CompressorProcessor()
{
    // Its state hooks and the threads' calls use this class's members and functions: no restore,
    // reply or rescan may run once they start to go.
    stopBackgroundWork();

    // Nor may a value change reach the latency listener below.
    for (auto* p : getParameters())
        p->removeListener (this);
}

void CompressorProcessor::setUpParameters()
{
    params.add (createProxy (enabledParam));
    params.add (createProxy (mixParam));
    mixParam.setNormalisedValue (1.0f, true);

    setShortName (preGain, "Pre");
    preGain.setRange (0.0f, 20.0f);
    preGain.setUnits ("dB");
    params.add (&preGain);

    threshold.setMaxRange (-60.0f, 0.0f);
    threshold.setRange (-60.0f, 0.0f);
    // A host's reset lands where a new instance starts (set at the end of construction).
    threshold.setDefaultValue (-15.0f, false);
    threshold.setUnits ("dB");
    params.add (&threshold);

    ratio.setMaxRange (0.1f, 1.0f);
    ratio.setCurrentValue (0.5f);
    ratio.setDefaultValue (0.5f, false);
    params.add (&ratio);

    attack.setUnits ("ms");
    attack.setRange (0.01f, 400.0f);
    attack.setCurrentValue (1.0f);
    attack.setSkew (0.1f);
    attack.setDefaultValue (5.0f, false);
    params.add (&attack);

    release.setUnits ("ms");
    release.setMaxRange (0.1f, 5000.0f);
    release.setRange (0.1f, 5000.0f);
    release.setCurrentValue (50.0f);
    release.setSkewForCentre (500.0f);
    release.setDefaultValue (100.0f, false);
    params.add (&release);

    knee.setNormalisedValue (0.5f, true);
    knee.setDefaultValue (0.5f, true);
    params.add (&knee);

    lookahead.setUnits ("ms");
    lookahead.setRange (0.0f, maxLookaheadMs);
    lookahead.setCurrentValue (0.0f);
    params.add (&lookahead);

    setShortName (postGain, "Post");
    postGain.setUnits ("dB");
    postGain.setRange (-80.0f, 24.0f);
    postGain.setSkewForCentre (0.0f);
    postGain.setDefaultValue (0.0f, false);
    postGain.setCurrentValue (0.0f);
    params.add (&postGain);

    autoMakeup.setRange (0.0f, 1.0f);
    makeToggleParam (autoMakeup, false);
    autoMakeup.setDefaultValue (0.0f, true);
    setShortName (autoMakeup, "Auto");
    autoMakeup.getValueObject()->setColour (purple);
    params.add (&autoMakeup);

    sidechain.setRange (0.0f, 1.0f);
    sidechain.setCurrentValue (0.0f);
    sidechain.setDefaultValue (0.0f, true);
    makeToggleParam (sidechain, false);
    sidechain.getValueObject()->setOffIcon (makeSidechainIcon (false));
    sidechain.getValueObject()->setOnIcon (makeSidechainIcon (true));
    sidechain.highlightWhenOff = true;
    params.add (&sidechain);

    midSideMode.setRange (0.0f, 4.0f);
    midSideMode.getValueObject()->setInteger (true);
    midSideMode.setDefaultValue (0.0f, true);
    params.add (&midSideMode);

    stereoLink.setRange (0.0f, 100.0f);
    stereoLink.setUnits ("%");
    stereoLink.setDefaultValue (0.0f, true);
    params.add (&stereoLink);

    autoRelease.setRange (0.0f, 1.0f);
    makeToggleParam (autoRelease, false);
    autoRelease.setDefaultValue (0.0f, true);
    setShortName (autoRelease, "Auto");
    autoRelease.getValueObject()->setColour (purple);
    params.add (&autoRelease);

    usePeak.setRange (0.0f, 1.0f);
    makeToggleParam (usePeak, false);
    usePeak.setDefaultValue (0.0f, true);
    setShortName (usePeak, "Peak");
    usePeak.getValueObject()->setColour (whitesmoke);
    params.add (&usePeak);

    // Kept in the list and the saved state; they do not change the sound.
    softClip.setRange (0.0f, 100.0f);
    softClip.setUnits ("%");
    softClip.getValueObject()->setColour (yellow);
    softClip.setDefaultValue (0.0f, true);
    softClip.setEnabled (false);
    params.add (&softClip);

    for (auto* p : { &saturation, &tanhSaturation })
    {
        p->setRange (0.0f, 100.0f);
        p->setUnits ("%");
        p->setDefaultValue (0.0f, true);
        p->setEnabled (false);
        params.add (p);
    }

    auto* enableEQ = createProxy (detectorEQ.enabledParam, "Enable EQ");
    enableEQ->setName ("Enable EQ", false);
    params.add (enableEQ);
    detectorEQ.enabledParam.setNormalisedValue (0.0f, false);
    detectorEQ.enabledParam.setDefaultValue (0.0f, true);
}

//==============================================================================
void CompressorProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    detectorEQ.setPlayHead (newPlayHead);
}

int CompressorProcessor::getLookaheadSamples() const noexcept
{
    const double rate = preparedSampleRate.load();
    return juce::jmax (0, (int) (float) (lookahead.getCurrentValue() * rate / 1000.0));
}

void CompressorProcessor::updateLatency()
{
    setLatencySamples (getLookaheadSamples());
}

void CompressorProcessor::prepare (double sampleRate, int blockSize)
{
    preparedSampleRate = sampleRate;

    // Compared as whole samples: re-preparing at the same rate keeps the delayed audio.
    const int ringLength = juce::jmax (1, (int) (sampleRate * 0.5));
    if (lookaheadRing.getNumSamples() != ringLength || lookaheadRing.getNumChannels() != 2)
    {
        lookaheadRing.setSize (2, ringLength);
        lookaheadRing.clear();
    }
    if (lookaheadWritePos >= ringLength)
        lookaheadWritePos = 0;

    detectorEQ.prepareToPlay (sampleRate, blockSize);

    // A slice plus the longest delay must fit the ring, so a read never overtakes the write.
    const int maxDelay = (int) std::ceil (maxLookaheadMs * sampleRate / 1000.0) + 1;
    maxBlock = juce::jlimit (1, juce::jmax (1, ringLength - maxDelay), juce::jmax (1, blockSize));
    for (auto* storage : { &detectorStorage, &delayedStorage, &midSideStorage })
        if (storage->getNumChannels() != 2 || storage->getNumSamples() != maxBlock)
            storage->setSize (2, maxBlock);
    for (auto& gains : channelGains)
        gains.resize ((size_t) maxBlock, 0.0f);
    followedEnvelope.resize ((size_t) maxBlock, 0.0);

    // Window rings big enough for the 1 ms windows, so the audio thread never grows them.
    const int windowLength = juce::jmax (1, (int) (sampleRate / 1000.0));
    for (auto& window : detectorWindows)
    {
        window.reserve (windowLength);
        window.setWindowLength (windowLength);
    }
    inputMeterWindow.reserve (windowLength);
    outputMeterWindow.reserve (windowLength);

    preGainSmoother.reset (0);
    makeupSmoother.reset ((int) std::floor (sampleRate * 0.2));

    updateLatency();
}

void CompressorProcessor::parameterValueChanged (int, float)
{
    if (preparedSampleRate.load() <= 0.0)
        return;
    updateLatency();
    sendChangeMessage();
}

//==============================================================================
void CompressorProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (enabledParam.getValue() == 0.0f)
    {
        bypassedSinceLastBlock = true;
        return;
    }

    // What the ring holds dates from before the switch-off: it must not be heard now.
    if (bypassedSinceLastBlock)
    {
        lookaheadRing.clear();
        bypassedSinceLastBlock = false;
    }

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    if (maxBlock <= 0 || numSamples <= 0 || numChannels <= 0)
        return;

    if (numSamples <= maxBlock)
    {
        processSlice (buffer, midi);
        return;
    }

    juce::AudioBuffer<float> slice;
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int length = juce::jmin (maxBlock, numSamples - start);
        slice.setDataToReferTo (buffer.getArrayOfWritePointers(), numChannels, start, length);
        processSlice (slice, midi);
    }
}

void CompressorProcessor::processSlice (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int n = block.getNumSamples();
    const int numChannels = block.getNumChannels();
    const bool playing = sharedData->playHead.getPositionInfo().getIsPlaying();
    const bool midSide = useMidSideMode.load();

    detectorBuffer.setDataToReferTo (detectorStorage.getArrayOfWritePointers(), 2, 0, n);
    delayedInput.setDataToReferTo (delayedStorage.getArrayOfWritePointers(), 2, 0, n);
    midSideBuffer.setDataToReferTo (midSideStorage.getArrayOfWritePointers(), 2, 0, n);

    // Detector source: the side-chain pair when it is on and present (a mono side-chain or a mono
    // block reads its one channel twice).
    const int first = (numChannels >= 3 && sidechain.getCurrentValue() != 0.0f) ? 2 : 0;
    const int sourceA = first;
    const int sourceB = juce::jmin (first + 1, numChannels - 1);
    // The automatic make-up is what reads the sources' level: worked out only while it is on.
    const bool autoMakeupOn = autoMakeup.getValue() == 1.0f;
    if (autoMakeupOn)
    {
        sourceRms[0] = (float) channelRms (block, sourceA, n);
        sourceRms[1] = (float) channelRms (block, sourceB, n);
    }

    preGainSmoother.setTargetValue (gainForDb (preGain.getCurrentValue()));
    const float pre = preGainSmoother.getCurrentValue();
    if (pre != 1.0f)
        block.applyGain (pre);

    // A mono block fills both ring channels: the delayed input pair reads both.
    appendToRingBuffer (lookaheadRing, lookaheadWritePos, block, 1.0f, 1.0f, true);

    buildDetectorSignal (block, sourceA, sourceB, midSide);

    if (detectorEQ.enabledParam.getCurrentValue() != 0.0f)
        detectorEQ.processBlock (detectorBuffer, midi);

    computeGains (detectorBuffer);

    // Lookahead: the block becomes the pre-gained input d samples ago.
    const int ringLength = lookaheadRing.getNumSamples();
    const int delay = juce::jmin (getLookaheadSamples(), ringLength - n);
    const int readPos = (ringLength - delay + lookaheadWritePos) % ringLength;
    readFromRingBuffer (block, lookaheadRing, readPos, 1.0f, 1.0f);
    readFromRingBuffer (delayedInput, lookaheadRing, readPos, 1.0f, 1.0f);
    lookaheadWritePos = (lookaheadWritePos + n) % ringLength;

    if (midSide)
    {
        const float* left = delayedInput.getReadPointer (0);
        const float* right = delayedInput.getReadPointer (1);
        float* mid = midSideBuffer.getWritePointer (0);
        float* side = midSideBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (right[i] + left[i]) * 0.5f;
            side[i] = (right[i] - left[i]) * 0.5f;
        }
    }

    applyGains (block, midSide);
    feedMeters (block, playing);
    applyMakeup (block, sourceA, autoMakeupOn);

    if (audition.load())
        for (int ch = 0; ch < juce::jmin (2, numChannels); ++ch)
            block.copyFrom (ch, 0, detectorBuffer, ch, 0, n);
}

void CompressorProcessor::buildDetectorSignal (const juce::AudioBuffer<float>& block, int sourceA, int sourceB,
                                               bool midSide)
{
    const int n = block.getNumSamples();
    const float* a = block.getReadPointer (sourceA);
    const float* b = block.getReadPointer (sourceB);
    float* d0 = detectorBuffer.getWritePointer (0);
    float* d1 = detectorBuffer.getWritePointer (1);
    const float k = 1.0f - stereoLink.getCurrentValueNormalised();

    for (int i = 0; i < n; ++i)
    {
        const float mid = (a[i] + b[i]) * 0.5f;
        const float side = (b[i] - a[i]) * 0.5f;
        if (midSide)
        {
            d0[i] = mid;
            d1[i] = side;
        }
        else
        {
            d0[i] = mid - k * side;
            d1[i] = mid + k * side;
        }
    }
}

void CompressorProcessor::applyGains (juce::AudioBuffer<float>& block, bool midSide)
{
    const int n = block.getNumSamples();
    const int numChannels = block.getNumChannels();

    if (! midSide)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (block.getWritePointer (ch), channelGains[(size_t) (ch % 2)].data(),
                                                   n);
        return;
    }

    float* mid = midSideBuffer.getWritePointer (0);
    float* side = midSideBuffer.getWritePointer (1);
    const int midBy = midCompBy.load();
    const int sideBy = sideCompBy.load();
    if (midBy == 0 || midBy == 1)
        juce::FloatVectorOperations::multiply (mid, channelGains[(size_t) midBy].data(), n);
    if (sideBy == 0 || sideBy == 1)
        juce::FloatVectorOperations::multiply (side, channelGains[(size_t) sideBy].data(), n);

    float* left = block.getWritePointer (0);
    float* right = numChannels > 1 ? block.getWritePointer (1) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        left[i] = mid[i] - side[i];
        if (right != nullptr)
            right[i] = side[i] + mid[i];
    }
}

void CompressorProcessor::feedMeters (const juce::AudioBuffer<float>& block, bool playing)
{
    const double rate = preparedSampleRate.load();
    const float pointsPerSecond = historyRate.load();
    const int pointLength = juce::jmax (1, (int) (rate / (pointsPerSecond > 0.0f ? pointsPerSecond : 100.0f)));

    if (playing)
    {
        const int windowLength = juce::jmax (1, (int) (rate / 1000.0));
        inputMeterWindow.setWindowLengthWithoutAllocating (windowLength);
        outputMeterWindow.setWindowLengthWithoutAllocating (windowLength);
    }

    const bool peaks = usePeak.getCurrentValue() != 0.0f;
    const int n = block.getNumSamples();
    const float* in0 = delayedInput.getReadPointer (0);
    const float* in1 = delayedInput.getReadPointer (1);
    const float* out0 = block.getReadPointer (0);
    const float* out1 = block.getReadPointer (juce::jmin (1, block.getNumChannels() - 1));

    // The windows are read only on the tick samples (meterTick 0), so they take the samples in runs that
    // end on a tick and work out their levels (by a scan of the window) only at the end of such a run. A count left above a shortened point length steps once
    // before it wraps.
    constexpr int runLength = 64;
    float inLevels[runLength], outLevels[runLength];
    for (int i = 0; i < n;)
    {
        const bool inRange = meterTick < pointLength;
        const int toTick = inRange ? (pointLength - meterTick) % pointLength : -1;
        const int length = inRange ? juce::jmin (runLength, n - i, toTick + 1) : 1;
        for (int k = 0; k < length; ++k)
        {
            inLevels[k] = 0.5f * std::abs (in1[i + k]) + 0.5f * std::abs (in0[i + k]);
            outLevels[k] = 0.5f * std::abs (out1[i + k]) + 0.5f * std::abs (out0[i + k]);
        }
        const bool tick = inRange && length == toTick + 1;
        if (! tick)
        {
            inputMeterWindow.storeBlock (inLevels, length);
            outputMeterWindow.storeBlock (outLevels, length);
        }
        else
        {
            inputMeterWindow.pushBlockAndScanWindow (inLevels, length);
            outputMeterWindow.pushBlockAndScanWindow (outLevels, length);

            if (playing)
            {
                pushIfRoom (*inputLevelDbQueue, feedDb (inputMeterWindow.getRMS(), -60.0f, 20.0f));
                pushIfRoom (*outputLevelDbQueue, feedDb (outputMeterWindow.getRMS(), -60.0f, 20.0f));
            }
            pushIfRoom (*inputLevelQueue, peaks ? inputMeterWindow.getPeak() : inputMeterWindow.getRMS());
            pushIfRoom (*outputLevelQueue, peaks ? outputMeterWindow.getPeak() : outputMeterWindow.getRMS());
        }
        i += length;
        meterTick = (meterTick + length) % pointLength;
    }
}

void CompressorProcessor::applyMakeup (juce::AudioBuffer<float>& block, int sourceChannel, bool autoMakeupOn)
{
    const int n = block.getNumSamples();

    if (autoMakeupOn)
    {
        if (n >= 1 && sourceChannel < block.getNumChannels())
        {
            const double out = channelRms (block, sourceChannel, n);
            if (out != 0.0)
                makeupSmoother.setTargetValue ((float) std::sqrt (sourceRms[0] / out));
        }
    }
    else
    {
        makeupSmoother.setTargetValue (gainForDb (postGain.getCurrentValue()));
    }

    const float before = makeupSmoother.getCurrentValue();
    const float after = makeupSmoother.skip (n);
    if (before == 1.0f && after == 1.0f)
        return;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        block.applyGainRamp (ch, 0, n, before, after);
}

//==============================================================================
float CompressorProcessor::gainComputer (float xDb, float tDb, float r, float wDb, float aDb, float bDb) const noexcept
{
    return GainCurve::gainDb (compressorMode.load(), xDb, tDb, r, wDb, aDb, bDb);
}

float CompressorProcessor::getLevelForInput (float linearLevel) const noexcept
{
    const float xDb = linearLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (linearLevel)) : -100.0f;
    return GainCurve::make (compressorMode.load(), threshold.getCurrentValue(), ratio.getCurrentValue(),
                            knee.getCurrentValue())
        .gainDb (xDb);
}

void CompressorProcessor::computeGains (const juce::AudioBuffer<float>& detector)
{
    const double rate = preparedSampleRate.load();
    if (rate <= 0.0)
        return;

    const int windowLength = juce::jmax (1, (int) (rate / 1000.0));
    const auto position = sharedData->playHead.getPositionInfo();
    const bool playing = position.getIsPlaying();
    const bool peaks = usePeak.getCurrentValue() != 0.0f;
    const bool autoReleaseOn = autoRelease.getCurrentValue() != 0.0f;
    // Only peak detection and the automatic release read the windows' peak: otherwise no scan for it.
    const bool peakRead = peaks || autoReleaseOn;
    const float t = threshold.getCurrentValue();
    const float r = ratio.getCurrentValue();
    const float link = stereoLink.getCurrentValueNormalised();
    const auto mode = compressorMode.load();
    const bool midSide = useMidSideMode.load();

    // Beat-synced times arrive in measures.
    const double bpm = position.getBpm().orFallback (120.0);
    const double beats = position.getTimeSignature() ? (double) position.getTimeSignature()->numerator : 4.0;
    auto timeMs = [&] (const MidiParam& p)
    {
        const float v = p.getCurrentValue();
        return p.getUnits() == "meas" ? (float) calcMsFromMeasures (v, bpm, beats) : v;
    };
    const double attackCoeff = std::exp ((-1.0 / rate) * (double) (1000.0f / timeMs (attack)));
    double releaseCoeff = std::exp ((-1.0 / rate) * (double) (1000.0f / timeMs (release)));

    const auto curve = GainCurve::make (mode, t, r, knee.getCurrentValue());

    // Below the knee a downward compressor (or upward expander) leaves the gain at exactly 1, so an
    // envelope clearly below that level needs no logarithm: the bound sits a hair under the knee's start.
    const bool quietIsUnity = mode == CompressorMode::compressDown || mode == CompressorMode::expandUp;
    const float quietDb = curve.kneeWidth > 0.1f ? t - (curve.kneeWidth - 0.1f) : t;
    const double quietLevel = quietIsUnity ? 0.999 * std::pow (10.0, (double) quietDb / 20.0) : -1.0;

    const float rate100 = historyRate.load();
    const float pointSamples = juce::jmax (1.0f, (float) rate / (rate100 > 0.0f ? rate100 : 100.0f));

    const int n = detector.getNumSamples();
    const int numChannels = juce::jmin (2, detector.getNumChannels());
    const bool linked = link > 0.0f && detector.getNumChannels() >= 2 && ! midSide;

    // The envelope's coefficient raised to the powers 1..chunkLength, for the two coefficients last used.
    PowerTable powerTables[2];
    int nextTable = 0;
    auto powersOf = [&] (double c) -> const double*
    {
        for (auto& table : powerTables)
            if (table.coefficient == c)
                return table.powers;
        auto& table = powerTables[nextTable];
        nextTable ^= 1;
        table.fill (c);
        return table.powers;
    };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& window = detectorWindows[(size_t) ch];
        if (window.getWindowLength() != windowLength)
            window.setWindowLengthWithoutAllocating (windowLength);

        auto& gains = channelGains[(size_t) ch];
        if ((int) gains.size() < n)
            gains.resize ((size_t) n, 0.0f); // only for callers outside process, which slices to the prepared size
        if ((int) followedEnvelope.size() < n)
            followedEnvelope.resize ((size_t) n, 0.0);

        const float* x = detector.getReadPointer (ch);
        const float* d0 = detector.getReadPointer (0);
        const float* d1 = linked ? detector.getReadPointer (1) : d0;
        float* g = gains.data();
        double* followed = followedEnvelope.data();

        // The runs whose envelope reaches the quiet level, as a span of samples [loudStart, loudEnd).
        int loudStart = n, loudEnd = 0;

        for (int start = 0; start < n; start += chunkLength)
        {
            const int end = juce::jmin (n, start + chunkLength);

            for (int i = start; i < end; ++i)
                g[i] = linked ? link * juce::jmax (std::abs (d0[i]), std::abs (d1[i])) + (1.0f - link) * x[i] : x[i];

            if (peakRead)
                window.pushBlockAndScanPeak (g + start, end - start);
            else
                window.pushBlockForRms (g + start, end - start);
            const float rms = window.getRMS();
            const float peak = window.getPeak();
            const float level = peaks ? peak : rms;

            if (autoReleaseOn && rms > 0.0f)
            {
                const float releaseMs = juce::jlimit (0.005f, 5000.0f, 20.0f * peak / rms);
                releaseCoeff = (double) std::exp ((-1.0f / (float) rate) * (1000.0f / releaseMs));
            }

            // The envelope follows sample by sample, e = level + c (e - level). Within a run the level is
            // fixed, so the envelope only moves towards it and the attack/release choice made at the run's
            // start holds for the whole run (a value that lands on the level stays there with either
            // coefficient); the k-th step is then level + c^k (e - level), worked out for every sample at
            // once. The steps move monotonically, so the run's first and last values bound it.
            const double e0 = envelope[(size_t) ch];
            double c = 0.0;
            if (mode == CompressorMode::compressDown || mode == CompressorMode::expandUp)
                c = level > e0 ? attackCoeff : releaseCoeff;
            else if (mode == CompressorMode::compressUp || mode == CompressorMode::expandDown)
                c = level < e0 ? attackCoeff : releaseCoeff;

            const double* powers = powersOf (c);
            const double target = level, distance = e0 - target;
            const int length = end - start;
            double* run = followed + start;
            for (int k = 0; k < length; ++k)
                run[k] = target + powers[k] * distance;

            // A run wholly under the quiet level keeps unity gains without any level maths.
            const double highest = std::max ({ 0.0, run[0], run[length - 1] });
            if (! (highest < quietLevel))
            {
                loudStart = std::min (loudStart, start);
                loudEnd = end;
            }
            envelope[(size_t) ch] = (float) run[length - 1];
        }

        // The level maths over the loud span in one pass (values under the quiet level give exactly 1
        // there too), unity outside it.
        if (loudStart < loudEnd)
        {
            juce::FloatVectorOperations::fill (g, 1.0f, loudStart);
            curve.linearGains (followed + loudStart, g + loudStart, loudEnd - loudStart, quietLevel);
            juce::FloatVectorOperations::fill (g + loudEnd, 1.0f, n - loudEnd);
        }
        else
        {
            juce::FloatVectorOperations::fill (g, 1.0f, n);
        }

        if (ch == 0)
        {
            // The graph's history: the smallest gain of a point, or a mean over about one point (by the
            // reciprocal: a display value). The mean of a history at or under the gain stays at or under
            // it, and one above it lands above it, so the smaller of the gain and the mean is the value.
            const int ticks = juce::jmax (1, (int) pointSamples);
            // The mean's step (history (P - 1) + g) / P as history a + g / P, a = (P - 1) / P: one product
            // fewer between a sample and the next (a display value: the last bits may differ).
            const float scale = 1.0f / pointSamples, keep = (pointSamples - 1.0f) * scale;
            float history = gainHistory;
            for (int i = 0; i < n;)
            {
                // Up to the next tick (the count at 0), where a point may be published; a count left above
                // a shortened point length steps once before it wraps.
                int length = 1, tick = 0;
                if (historyTick >= ticks)
                {
                    tick = (historyTick + 1) % ticks;
                }
                else
                {
                    length = std::min (n - i, ticks - historyTick);
                    tick = historyTick + length == ticks ? 0 : historyTick + length;
                }
                history = followHistory (history, g + i, length, keep, scale);
                historyTick = tick;
                i += length;
                if (historyTick == 0 && playing)
                    pushIfRoom (*gainHistoryQueue, feedDb (history, -60.0f, 60.0f));
            }
            gainHistory = history;
        }
    }
}

//==============================================================================
void CompressorProcessor::saveExtraState (juce::ValueTree tree)
{
    tree.setProperty (compressorModeId, toInt (compressorMode.load()), nullptr);
    tree.setProperty (midCompById, midCompBy.load(), nullptr);
    tree.setProperty (sideCompById, sideCompBy.load(), nullptr);
    tree.setProperty (useMidSideModeId, useMidSideMode.load(), nullptr);

    detectorEQ.saveExtraState (tree);

    // The detector EQ's knobs are not in this processor's parameter array, so they travel here.
    auto node = tree.getOrCreateChildWithName (detectorEQId, nullptr);
    node.removeAllChildren (nullptr);
    for (auto* p : detectorEQ.params)
        p->saveState (node);
    // "Enable EQ" is the detector EQ's own power switch, which the parameter loops of a processor
    // node leave to the settings: it travels here as well, or a reload would lose it.
    detectorEQ.enabledParam.saveState (node);
}

void CompressorProcessor::loadExtraState (juce::ValueTree tree)
{
    compressorMode.store (compressorModeFromInt ((int) tree.getProperty (compressorModeId, 0)));
    midCompBy.store ((int) tree.getProperty (midCompById, 0));
    sideCompBy.store ((int) tree.getProperty (sideCompById, 0));
    useMidSideMode.store ((bool) tree.getProperty (useMidSideModeId, false));

    detectorEQ.loadExtraState (tree);

    // Older states have no detector EQ node: its knobs go back to how a new processor has them.
    const auto saved = tree.getChildWithName (detectorEQId);
    const auto source = saved.isValid() ? saved.createCopy() : detectorEQFreshState.createCopy();
    for (auto* p : detectorEQ.params)
        p->loadState (source);

    // States without the switch had it off, as a new processor has.
    if (source.getChildWithName (detectorEQ.enabledParam.getLearnerId()).hasProperty ("value"))
        detectorEQ.enabledParam.loadState (source);
    else
        detectorEQ.enabledParam.setNormalisedValue (0.0f, false);
}
