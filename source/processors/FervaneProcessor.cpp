#include "processors/FervaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
/** Units, range, skew, value and default of an own percent parameter, in that order. */
void makePercent (MidiParam& p, float skewCentre)
{
    p.setUnits ("%");
    p.setRange (0.0f, 100.0f);
    if (skewCentre > 0.0f)
        p.setSkewForCentre (skewCentre);
    p.setCurrentValue (0.0f);
    p.setDefaultValue (0.0f, false);
}
} // namespace

FervaneProcessor::FervaneProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    processorTypeId = typeId;
    enabledParam.setNormalisedValue (0.0f, false);
    // Only the master loads presets.
    compressor.loadDefaultPresetOnPrepare = false;
    crossoverEQ.loadDefaultPresetOnPrepare = false;

    params.add (createProxy (enabledParam));
    params.add (createProxy (mixParam));

    in.volume.setParameterID ("PreGain");
    auto* drive = createProxy (in.volume);
    drive->setName ("Drive", true);
    setDriveRange (*drive);
    drive->setCurrentValue (0.0f);
    drive->setDefaultValue (0.0f, false);
    params.add (drive);

    // The host sees proxies of the own parameters, under their own names.
    auto addOwn = [this] (MidiParam& own)
    {
        auto* proxy = createProxy (own);
        proxy->setName (own.getShortName(), true);
        params.add (proxy);
    };
    makePercent (fatten, 25.0f);
    addOwn (fatten);
    for (auto& amount : distAmounts)
    {
        makePercent (amount, 0.0f);
        addOwn (amount);
    }

    // The sub-processors' knobs shown on the main panel, under the sources' IDs.
    auto addShown = [this] (InternalPlugin& owner, int sourceIndex, const juce::String& name)
    {
        auto* proxy = createProxy (*owner.params[sourceIndex]);
        proxy->setName (name, false);
        params.add (proxy);
        // Its value is this processor's: restored with the main node, before the part's own restore
        // (which runs later on the part's thread) starts.
        owner.leaveValueToOwner (sourceIndex);
    };
    addShown (crossoverEQ, 1, "Lo");
    addShown (crossoverEQ, 2, "Mid");
    addShown (crossoverEQ, 3, "Mid-Hi");
    addShown (crossoverEQ, 4, "Hi");
    addShown (compressor, CompressorProcessor::thresholdIndex, "Threshold");
    addShown (compressor, CompressorProcessor::ratioIndex, "Ratio");
    addShown (compressor, CompressorProcessor::attackIndex, "Attack");
    addShown (compressor, CompressorProcessor::releaseIndex, "Release");

    out.volume.setParameterID ("Gain");
    auto* postGain = createProxy (out.volume);
    postGain->setName ("Post Gain", true);
    postGain->setUnits ("dB");
    postGain->setRange (0.0f, 24.0f);
    postGain->setCurrentValue (0.0f);
    postGain->setDefaultValue (0.0f, false);
    params.add (postGain);
    jassert (params.size() == numParams);

    // The compressor's settings inside this product: defaults, and the values a new instance starts
    // from (the compressor's own Attack and Release values move with the skews it sets after them).
    auto setCompressorDefault = [this] (int index, float value, bool isNormalised)
    {
        auto* p = compressor.params[index];
        p->setDefaultValue (value, isNormalised);
        if (isNormalised)
            p->setNormalisedValue (value, false);
        else
            p->setCurrentValue (value);
    };
    setCompressorDefault (CompressorProcessor::autoReleaseIndex, 0.0f, true);
    setCompressorDefault (CompressorProcessor::attackIndex, 15.0f, false);
    setCompressorDefault (CompressorProcessor::releaseIndex, 350.0f, false);
    setCompressorDefault (CompressorProcessor::softClipIndex, 0.0f, true);
    setCompressorDefault (CompressorProcessor::lookaheadIndex, 0.0f, true);
    setCompressorDefault (CompressorProcessor::kneeIndex, 0.5f, true);
    // The lookahead goes in with what the host sees (restoreHostVisibleState), never from the compressor's
    // own restore beside it.
    compressor.leaveValueToOwner (CompressorProcessor::lookaheadIndex);

    registerParameters();

    compressorFreshNode = compressor.writeStateNode();
    crossoverFreshNode = crossoverEQ.writeStateNode();
}

FervaneProcessor::~FervaneProcessor()
{
    // Its state hooks and the threads' calls use this class's members and functions: no restore,
    // reply or rescan may run once they start to go.
    stopBackgroundWork();
}

void FervaneProcessor::setDriveRange (MidiParam& drive)
{
    drive.setUnits ("dB");
    drive.setMaxRange (-100.0f, 24.0f);
    drive.setRange (-100.0f, 24.0f);
    drive.setSkewForCentre (0.0f);
    // 0 dB, as a linear proportion of the range.
    drive.setDefaultValue (100.0f / 124.0f, true);
}

void FervaneProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    crossoverEQ.setPlayHead (newPlayHead);
}

//==============================================================================
void FervaneProcessor::prepare (double sampleRate, int blockSize)
{
    // The frame has set the rate and block details (at the host's rate, with the host's layout).
    const int length = juce::jmax (1, blockSize);

    preparedLength = length;
    for (auto* b : { &mixBuffer, &workBuffer })
        b->setSize (2, length, true, true, true);
    amountBuffer.setSize (numShapers, length, false, false, true);

    compressor.prepareToPlay (sampleRate, length);
    crossoverEQ.prepareToPlay (sampleRate, length);

    dcBlocker.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, dcBlockerHz));

    shapers.prepare (length);

    const int rampSteps = (int) std::floor (sampleRate * rampSeconds);
    for (auto* smoother :
         { &fattenSmoother, &amountSmoothers[0], &amountSmoothers[1], &amountSmoothers[2], &amountSmoothers[3] })
    {
        smoother->reset (rampSteps);
        smoother->setCurrentAndTargetValue (smoother->getTargetValue());
    }
}

void FervaneProcessor::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Switched off, the chain rests once the frame's crossfade no longer lets it be heard.
    if ((params[enabledIndex]->getCurrentValue() == 0.0f && ! isEnabledFadeAudible()) || preparedLength <= 0)
        return;

    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += preparedLength)
        processChunk (buffer, midi, start, juce::jmin (preparedLength, numSamples - start));
}

void FervaneProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start,
                                     int numSamples)
{
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    // A stereo buffer is worked on in place. Otherwise the chain runs on the work buffer, whose channel
    // the host does not give keeps what it held.
    const bool inPlace = numChannels == 2;
    if (! inPlace)
        for (int ch = 0; ch < numChannels; ++ch)
            workBuffer.copyFrom (ch, 0, buffer, ch, start, numSamples);

    std::array<float*, 2> channels { workBuffer.getWritePointer (0), workBuffer.getWritePointer (1) };
    if (inPlace)
        channels = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };

    applyFatten (channels[0], channels[1], numSamples);
    mixShapers (channels[0], channels[1], numSamples);

    dcBlocker.process (channels[0], channels[1], numSamples);

    // The sub-processors run their whole frame (strips, hook, output ramp) on the chain's channels.
    juce::AudioBuffer<float> work (channels.data(), 2, numSamples);
    crossoverEQ.processBlock (work, midi);
    compressor.processBlock (work, midi);

    if (! inPlace)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, start, workBuffer, ch, 0, numSamples);
}

void FervaneProcessor::applyFatten (float* left, float* right, int numSamples)
{
    // The skew centred on 25 % makes the normalised value sqrt (Fatten / 100).
    fattenSmoother.setTargetValue (params[fattenIndex]->getCurrentValueNormalised());
    if (! fattenSmoother.isSmoothing() && fattenSmoother.getTargetValue() <= 0.0f)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // (k + 1) x / (k |x| + 1): the identity at k = 0, through +-1 for every k.
        const float k = 12.0f * fattenSmoother.getNextValue();
        if (left[i] != 0.0f)
            left[i] = (k + 1.0f) * left[i] / (k * std::abs (left[i]) + 1.0f);
        if (right[i] != 0.0f)
            right[i] = (k + 1.0f) * right[i] / (k * std::abs (right[i]) + 1.0f);
    }
}

void FervaneProcessor::mixShapers (float* left, float* right, int numSamples)
{
    std::array<const float*, numShapers> amounts {};
    bool any = false;

    for (int u = 0; u < numShapers; ++u)
    {
        auto& smoother = amountSmoothers[(size_t) u];
        smoother.setTargetValue (params[distBIndex + u]->getCurrentValueNormalised());

        // An amount at 0 that is not ramping costs nothing; its smoother waits.
        if (! smoother.isSmoothing() && smoother.getCurrentValue() <= 0.0f)
            continue;

        auto* perSample = amountBuffer.getWritePointer (u);
        if (smoother.isSmoothing())
            for (int i = 0; i < numSamples; ++i)
                perSample[i] = smoother.getNextValue();
        else
            std::fill (perSample, perSample + numSamples, smoother.getCurrentValue());
        amounts[(size_t) u] = perSample;
        any = true;
    }

    // The shapers all bend the same soft-clipped signal; their weighted sum is added to it.
    if (! any)
        return;
    const float* source[2] = { left, right };
    shapers.process (source, mixBuffer.getArrayOfWritePointers(), 2, numSamples, amounts);
    juce::FloatVectorOperations::add (left, mixBuffer.getReadPointer (0), numSamples);
    juce::FloatVectorOperations::add (right, mixBuffer.getReadPointer (1), numSamples);
}

//==============================================================================
void FervaneProcessor::DcBlocker::setCoefficients (const juce::IIRCoefficients& coefficients) noexcept
{
    // Like juce::IIRFilter::setCoefficients, which keeps the state.
    std::copy (std::begin (coefficients.coefficients), std::end (coefficients.coefficients), std::begin (c));
}

void FervaneProcessor::DcBlocker::process (float* left, float* right, int numSamples) noexcept
{
    const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
    float l1 = v1[0], l2 = v2[0], r1 = v1[1], r2 = v2[1];
    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i], inR = right[i];
        const float outL = c0 * inL + l1;
        const float outR = c0 * inR + r1;
        left[i] = outL;
        right[i] = outR;
        l1 = c1 * inL - c3 * outL + l2;
        r1 = c1 * inR - c3 * outR + r2;
        l2 = c2 * inL - c4 * outL;
        r2 = c2 * inR - c4 * outR;
    }

    for (auto* v : { &l1, &l2, &r1, &r2 })
        JUCE_SNAP_TO_ZERO (*v);
    v1[0] = l1;
    v2[0] = l2;
    v1[1] = r1;
    v2[1] = r2;
}

//==============================================================================
void FervaneProcessor::saveExtraState (juce::ValueTree tree)
{
    compressor.writeHostState (tree);
    crossoverEQ.writeHostState (tree);

    // A part whose own restore is still running reports the node it restores: the knobs shown here
    // hold their values as they are now.
    for (auto* sub : { static_cast<InternalPlugin*> (&compressor), static_cast<InternalPlugin*> (&crossoverEQ) })
    {
        auto subNode = tree.getChildWithName (sub->getStateIdentifier());
        if (subNode.isValid())
            writeShownValues (*sub, subNode);
    }
}

void FervaneProcessor::loadExtraState (juce::ValueTree tree)
{
    restoreSubProcessor (crossoverEQ, crossoverFreshNode, tree);
    restoreSubProcessor (compressor, compressorFreshNode, tree);

    // The sub-processors restore on their own threads, which the message thread starts. A restore
    // running off the message thread waits for them, so the main restore's fade covers them and a
    // caller sees the whole state in place; a stop request ends the wait.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    for (int waited = 0; waited < subRestoreWaitMs; waited += 5)
    {
        if (! compressor.isRestorePending() && ! crossoverEQ.isRestorePending())
            break;
        if (juce::Thread::currentThreadShouldExit())
            break;
        juce::Thread::sleep (5);
    }
}

void FervaneProcessor::restoreHostVisibleState (juce::ValueTree node, bool fromHost)
{
    InternalPlugin::restoreHostVisibleState (node, fromHost);
    // A stored state may carry another range for Drive; the processor's own one holds.
    setDriveRange (*params[driveIndex]);

    // The compressor's lookahead sets the latency: it goes in with what the host sees, so the latency
    // told with the restore is the one the next block has. It is left to this processor: the compressor's own
    // restore, later on its threads, does not set it again (two restores would write it at once).
    auto compressorNode = node.getChildWithName (compressor.getStateIdentifier());
    compressor.params[CompressorProcessor::lookaheadIndex]->loadState (compressorNode.isValid() ? compressorNode
                                                                                                : compressorFreshNode);
}

void FervaneProcessor::writeParameterState (juce::ValueTree& node)
{
    InternalPlugin::writeParameterState (node);

    for (auto* sub : { static_cast<InternalPlugin*> (&compressor), static_cast<InternalPlugin*> (&crossoverEQ) })
    {
        auto subNode = node.getChildWithName (sub->getStateIdentifier());
        if (subNode.isValid())
            writeShownValues (*sub, subNode);
    }
}

void FervaneProcessor::writeShownValues (InternalPlugin& sub, juce::ValueTree& subNode)
{
    for (auto* own : sub.params)
        for (auto* shown : params)
            if (own != nullptr && shown != nullptr && own->getValueObject() == shown->getValueObject())
            {
                own->saveState (subNode);
                break;
            }
}

void FervaneProcessor::restoreSubProcessor (InternalPlugin& sub, const juce::ValueTree& freshNode,
                                            const juce::ValueTree& tree)
{
    auto node = tree.getChildWithName (sub.getStateIdentifier()).createCopy();
    if (! node.isValid())
    {
        // A state saved before this sub-processor was: it starts as new, except for the knobs the
        // main panel shows, whose values the main node has just restored.
        node = freshNode.createCopy();
        writeShownValues (sub, node);
    }

    // Only its own node: the main node's keys are not the sub-processor's metadata.
    juce::ValueTree holder (tree.getType());
    holder.appendChild (node, nullptr);
    sub.loadStateNow (holder);
}

int FervaneProcessor::getEffectLatencyInSamples() const
{
    return compressor.getEffectLatencyInSamples();
}

int FervaneProcessor::getMaxEffectLatencyInSamples() const
{
    return compressor.getMaxEffectLatencyInSamples();
}

double FervaneProcessor::getEnableWarmUpSeconds() const
{
    const double attackMs = compressor.params[CompressorProcessor::attackIndex]->getCurrentValue();
    const double lookaheadMs = compressor.params[CompressorProcessor::lookaheadIndex]->getCurrentValue();
    return juce::jlimit (0.02, 2.0, (20.0 + 4.0 * attackMs + lookaheadMs) / 1000.0);
}
