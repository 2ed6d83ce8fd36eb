/*
 * Runs a stereo block through up to ten filter bands in series, then an output gain and a limiter,
 * and builds the response curves a view draws. Parameters hold the values: the audio path pushes
 * them to the bands at each block, and the curve code pushes the same values when it recomputes a
 * band. Changing a band's mode or model rewrites the names, ranges and defaults of its four
 * parameters before the values go back to the filter. The flag responseDirty links the two sides:
 * a glide or a model change sets it, and the next curve refresh recomputes the band if it is
 * shown.
 */
#include "processors/TovarelEQAP.h"

#include <cmath>
#include <iterator>

#include "dsp/analysis/SpectrumRange.h"
#include "dsp/filters/FilterFactory.h"

namespace
{
/** Normalised "Freq" values of a fresh EQ: bands 1-4 spread over the range, the others at 800 Hz. */
constexpr float initialFrequencyPositions[] { 0.2f, 0.4f, 0.6f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
// A band without its own entry would start at frequency 0.
static_assert (std::size (initialFrequencyPositions) == TovarelEQAP::numBands, "one starting frequency per band");

// Zero, negative and NaN input give -100, which keeps the logarithm defined. This is no floor for
// small positive values: 0.000001 gives -120 dB.
double magnitudeToDb (double magnitude) noexcept
{
    return magnitude > 0.0 ? 20.0 * std::log10 (magnitude) : -100.0;
}

// Property name of a band's saved state. The number counts from 0, so the first band is stored
// under "enabled0" although its parameter is called "Freq 1"; changing either part makes existing
// states unreadable.
juce::String bandKey (const char* word, int band)
{
    return juce::String (word) + juce::String (band);
}
} // namespace

//==============================================================================
int TovarelEQAP::clampFilterMode (int mode) noexcept
{
    // The replacement comes after the clamp, so the result is never 8, whether that number was
    // passed in or produced by the limit.
    mode = juce::jlimit (FilterMode::LP, FilterMode::LSPeakHS, mode);
    return mode == 8 ? FilterMode::Peak : mode;
}

// Builds the fixed set of ten bands with four parameters each. The bands are never added or
// removed later; inUse and enabled decide which of them run, so band indices stay valid for the
// life of the object.
TovarelEQAP::TovarelEQAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    loadDefaultPresetOnPrepare = false;
    enabledParam.setNormalisedValue (1.0f, false);
    processorTypeId = typeId;

    auto* mix = createProxy (mixParam);
    mix->setDefaultValue (1.0f, true);
    mix->setNormalisedValue (1.0f, false);
    params.add (mix);

    // The normalised setter takes a position from 0 to 1, so 0 dB is first converted through the
    // parameter's maximum range.
    postGain.setDefaultValue (0.0f, false);
    postGain.setNormalisedValue (postGain.getMaxRange().convertTo0to1 (0.0f), false);
    params.add (&postGain);

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = bands.add (new CreativeFilter());
        // Bands 1 to 4 start active. The other six exist with complete parameters, but process
        // skips them until selectBand or a loaded state takes them into use.
        band->inUse = i < 4;
        band->enabled = i < 4;

        const auto n = juce::String (i + 1);
        auto* freq = bandParameterSources.add (new MidiParam ("Freq " + n, SpectrumFrequencyRange()));
        freq->setUnits ("Hz");
        freq->setNormalisedValue (initialFrequencyPositions[(size_t) i], false);

        auto* res = bandParameterSources.add (new MidiParam ("Res " + n, juce::NormalisableRange<float> (0.0f, 1.0f)));
        res->setRange (0.1f, 10.0f);
        res->setDefaultValue (0.70710677f, false);
        // The starting value is 2, not the default of about 0.707 set just before, so returning to
        // the default does not restore the fresh state.
        res->setCurrentValue (2.0f);

        auto* drive = bandParameterSources.add (
            new MidiParam ("Drive " + n, juce::NormalisableRange<float> (0.0f, 1.0f)));
        drive->setDefaultValue (0.5f, false);
        drive->setCurrentValue (0.5f);

        auto* slope = bandParameterSources.add (
            new MidiParam ("Slope " + n, juce::NormalisableRange<float> (0.0f, 1.0f)));
        slope->setRange (12.0f, 96.0f);
        slope->setUnits ("dB/Oct");
        slope->setDefaultValue (12.0f, false);
        slope->setCurrentValue (12.0f);

        // Freq, Res, Drive, Slope is also the order in which the code below numbers a band's
        // parameters 0 to 3, and 0 to 3 map to cutoff, resonance, drive and order.
        for (auto* p : { freq, res, drive, slope })
            params.add (p);

        // Spreads the hues evenly from red in steps of a tenth of a turn; i = 5 is half a turn
        // away and gives cyan.
        band->colour = juce::Colour (0xffff0000).withRotatedHue ((float) i / 10.0f);
        band->setFilterMode (FilterMode::Peak);
        band->setType (CreativeFilter::defaultType);

        band->setCutoff (freq->getCurrentValue());
        band->setResonance (res->getCurrentValue());
        band->setDrive (drive->getCurrentValue());
        band->setOrder (slope->getCurrentValue());
    }

    // Comes last because the list is complete only now: mix, output gain and forty band
    // parameters.
    registerParameters();
}

TovarelEQAP::~TovarelEQAP()
{
    // Its state hooks and the threads' calls use this class's members and functions: no restore,
    // reply or rescan may run once they start to go.
    stopBackgroundWork();
}

void TovarelEQAP::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    inputAnalyser.setPlayHead (newPlayHead);
    outputAnalyser.setPlayHead (newPlayHead);
    differenceAnalyser.setPlayHead (newPlayHead);
}

//==============================================================================
void TovarelEQAP::prepare (double sampleRate, int blockSize)
{
    // A block size of 0 or less becomes 1, so the buffers below are never empty. The sample rate
    // kept here is also the one refreshResponseCurve computes with.
    processSpec = { sampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };

    inputAnalyser.prepareToPlay (sampleRate, blockSize);
    outputAnalyser.prepareToPlay (sampleRate, blockSize);
    differenceAnalyser.prepareToPlay (sampleRate, blockSize);

    for (auto* band : bands)
        band->prepare (processSpec);

    // Sized here so the audio thread only copies; storage grows only for a longer block.
    dryBuffer.setSize (2, (int) processSpec.maximumBlockSize, false, false, true);
    // Its length is also the limit for chaining: process never resizes this buffer, and a block
    // longer than it is filtered band by band instead.
    chainInput.setSize (2, (int) processSpec.maximumBlockSize, false, false, true);
}

void TovarelEQAP::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    inputAnalyser.processBlock (buffer, midi);

    // The dry copy must match the block exactly, as it serves both as the chain's first input and
    // as the reference for the difference analyser.
    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != numSamples)
        dryBuffer.setSize (numChannels, numSamples, false, false, true);
    // A buffer flagged as cleared holds only zeros, so clearing the copy replaces copying, and
    // during lasting silence even that is skipped.
    if (buffer.hasBeenCleared())
    {
        if (! dryBuffer.hasBeenCleared())
            dryBuffer.clear();
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
            dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    }

    // Settled stereo bands in a row run together (SvfChain), each sample through all of them at once; a band that
    // cannot (moving, crossfading, one channel, another model) runs on its own after the ones before it.
    std::array<CreativeFilter*, numBands> chained {};
    // Counts the bands waiting in chained. runChain sets it back to 0, so the array can serve
    // several runs in one block, and as a band is added at most once per block it cannot overflow.
    int numChained = 0;
    chain.clear();
    // Until a band has run on the buffer, the dry copy holds the chain's input.
    bufferIsDry = true;

    for (int i = 0; i < numBands; ++i)
    {
        auto& band = *bands.getUnchecked (i);
        if (! (band.inUse.load() && band.enabled.load()))
            continue;

        band.setCutoff (getBandParameter (i, 0)->getCurrentValue());
        band.setResonance (getBandParameter (i, 1)->getCurrentValue());
        band.setDrive (getBandParameter (i, 2)->getCurrentValue());
        band.setOrder (getBandParameter (i, 3)->getCurrentValue());

        // During a glide the response moves although the parameter already stands at its final
        // value, so the curve is marked stale at each such block. The test follows the setters so
        // that a glide they start counts at once.
        if (band.getCutoffSmoother().isSmoothing() || band.getResonanceSmoother().isSmoothing()
            || band.getDriveSmoother().isSmoothing() || band.getOrderSmoother().isSmoothing())
            band.responseDirty = true;

        // Writing through the buffer's pointers marks it as no longer silent.
        const bool left = band.useLeft.load(), right = band.useRight.load();
        if (left && right)
        {
            // The order of the tests matters: beginChainedBlock starts the band's block even if it
            // then refuses the chain, so it may be called only when the channel count and length
            // fit.
            if (numChannels == 2 && numSamples <= chainInput.getNumSamples() && band.beginChainedBlock (chain))
            {
                chained[(size_t) numChained++] = &band;
                continue;
            }
            // The block has started (or, with another channel count, process starts it).
            runChain (buffer, chained, numChained);
            juce::dsp::AudioBlock<float> block (buffer);
            // Repeats the test from above to learn whether beginChainedBlock was called. If it
            // was, the band's block has begun and must not be started a second time.
            if (numChannels == 2 && numSamples <= chainInput.getNumSamples())
                band.processStarted (juce::dsp::ProcessContextReplacing<float> (block));
            else
                band.process (juce::dsp::ProcessContextReplacing<float> (block));
        }
        else
        {
            // The waiting bands come earlier in the series, so they must run before this one reads
            // the buffer. A band with both sides off changes no samples but still ends the chain.
            runChain (buffer, chained, numChained);
            if (left && numChannels > 0)
                band.processMono (buffer.getWritePointer (0), numSamples);
            if (right && numChannels > 1)
                band.processMono (buffer.getWritePointer (1), numSamples);
        }
    }
    // Runs the bands still waiting after the loop; without it a chain that reaches the last band
    // would never be heard.
    runChain (buffer, chained, numChained);

    // Both analysers get the block before the output gain and the limiter, so the difference
    // against the dry copy reflects the bands alone.
    outputAnalyser.processBlock (buffer, midi);
    differenceAnalyser.pushInputAndOutput (dryBuffer, buffer);

    const float postGainDb = postGain.getCurrentValue();
    // Equals 10^(dB / 20), since doubling the amplitude adds 6.0206 dB: 0 dB gives 1, -6.0206 dB
    // gives 0.5, and -100 dB or less gives exact silence.
    const float gain = postGainDb <= -100.0f ? 0.0f : std::pow (2.0f, postGainDb / 6.0206f);
    // Ramps from the previous block's gain so that a change makes no step; going from 0 to 6.0206
    // dB runs from 1 to 2 over the block. Silent blocks skip the ramp but still update
    // lastPostGain, so sound that returns starts at the current gain.
    if (! buffer.hasBeenCleared())
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.applyGainRamp (ch, 0, numSamples, lastPostGain, gain);
    lastPostGain = gain;

    limiter.process (buffer);
}

// Runs the waiting bands over the block and leaves the chain empty for the next group. Bands are
// queued only for two-channel blocks that fit chainInput, which is why the loops here can assume
// both.
void TovarelEQAP::runChain (juce::AudioBuffer<float>& buffer, std::array<CreativeFilter*, numBands>& chained,
                            int& numChained)
{
    if (numChained == 0)
    {
        // A band runs on the buffer itself next.
        bufferIsDry = false;
        return;
    }

    const int numSamples = buffer.getNumSamples();
    // The chain's input is kept for a second run: the dry copy already is it when the chain starts the block.
    const auto& input = bufferIsDry ? dryBuffer : chainInput;
    // With bands 1 and 2 chained, band 3 on one side only and band 4 chained, the first run reads
    // the dry copy. Band 3 then changes the buffer, so the run for band 4 must first save it here.
    if (! bufferIsDry)
        for (int ch = 0; ch < 2; ++ch)
            chainInput.copyFrom (ch, 0, buffer, ch, 0, numSamples);
    bufferIsDry = false;

    if (chain.process (input.getReadPointer (0), input.getReadPointer (1), buffer.getWritePointer (0),
                       buffer.getWritePointer (1), numSamples))
    {
        // Each queued band has an open block that must be closed exactly once: here after a
        // successful run, or by processStarted in the other branch.
        for (int k = 0; k < numChained; ++k)
            chained[(size_t) k]->finishChainedBlock();
    }
    else
    {
        // The bands' own runs handle a non-finite sample: the block again from the start, one band at a time.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, 0, numSamples);
        juce::dsp::AudioBlock<float> block (buffer);
        for (int k = 0; k < numChained; ++k)
            chained[(size_t) k]->processStarted (juce::dsp::ProcessContextReplacing<float> (block));
    }

    numChained = 0;
    chain.clear();
}

//==============================================================================
void TovarelEQAP::saveExtraState (juce::ValueTree tree)
{
    // Stores what is not held in a parameter: the bands' switches, mode, model and sides, and the
    // limiter's state.
    for (int i = 0; i < numBands; ++i)
    {
        const auto& band = *bands.getUnchecked (i);
        tree.setProperty (bandKey ("enabled", i), band.enabled.load(), nullptr);
        tree.setProperty (bandKey ("set", i), band.inUse.load(), nullptr);
        tree.setProperty (bandKey ("filterType", i), band.getFilterMode(), nullptr);
        tree.setProperty (bandKey ("topology", i), toInt (band.getEffectiveType()), nullptr);
        tree.setProperty (bandKey ("use_L", i), band.useLeft.load(), nullptr);
        tree.setProperty (bandKey ("use_R", i), band.useRight.load(), nullptr);
    }

    limiter.saveState (tree);
}

void TovarelEQAP::loadExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = *bands.getUnchecked (i);
        // A missing property leaves the band off and unused, yet with both sides on, so a tree
        // without band data gives an EQ with no active bands.
        band.enabled = (bool) tree.getProperty (bandKey ("enabled", i), false);
        band.inUse = (bool) tree.getProperty (bandKey ("set", i), false);
        band.useLeft = (bool) tree.getProperty (bandKey ("use_L", i), true);
        band.useRight = (bool) tree.getProperty (bandKey ("use_R", i), true);

        // Presets and host states are outside input: only known modes and models reach the band.
        setFilterMode (i, clampFilterMode ((int) tree.getProperty (bandKey ("filterType", i), FilterMode::Peak)));
        // The mode has to be set first, because setBandTopology asks for the parameter details of
        // the band's current mode. Passing false keeps values from being reset to the new model's
        // defaults.
        setBandTopology (
            i, clampModelType ((int) tree.getProperty (bandKey ("topology", i), toInt (CreativeFilter::defaultType))),
            false);
    }

    limiter.loadState (tree);
}

//==============================================================================
void TovarelEQAP::selectBand (int n)
{
    // -1 means no selection. Selecting the same band again, or an index out of range, changes
    // nothing and sends no message.
    if (n == selectedBand || n < -1 || n >= numBands)
        return;

    if (n != -1 && ! bands[n]->inUse.load())
    {
        bands[n]->setCutoff (1000.0f);
        bands[n]->enabled = true;
        // inUse is raised last: process skips the band until then, so it cannot start before the
        // other settings are made.
        bands[n]->inUse = true;
    }

    selectedBand = n;
    sendChangeMessage();
}

void TovarelEQAP::setFilterMode (int band, int mode)
{
    if (! juce::isPositiveAndBelow (band, numBands))
        return;

    // The mode must reach the band before the refresh, since names, ranges and defaults depend on
    // mode as well as model.
    bands[band]->setFilterMode (clampFilterMode (mode));
    refreshBandParameters (band);
}

void TovarelEQAP::applyParameterInfo (MidiParam& param, const FilterParameterInfo& info)
{
    param.setName (info.name, false);
    param.setUnits (info.unit);
    // An empty or reversed range is taken as no range given, and the parameter keeps the one it
    // has.
    if (info.max > info.min)
    {
        param.setMaxRange (info.min, info.max);
        param.setRange (info.min, info.max);
    }
    // A negative centre stands for a linear scale. The skew is then set to 1 explicitly, or the
    // curve of the previous mode or model would remain. The range comes first because the centre
    // is a point within it.
    if (info.skewCentre >= 0.0f)
        param.setSkewForCentre (info.skewCentre);
    else
        param.setSkew (1.0f);
    param.setDefaultValue (info.defaultValue, false);
}

// Sets the four targets, then jumps to them. Gliding would sweep from values that belonged to the
// previous mode or model.
void TovarelEQAP::pushValuesAndSnap (int band)
{
    auto& b = *bands[band];
    b.setCutoff (getBandParameter (band, 0)->getCurrentValue());
    b.setResonance (getBandParameter (band, 1)->getCurrentValue());
    b.setDrive (getBandParameter (band, 2)->getCurrentValue());
    b.setOrder (getBandParameter (band, 3)->getCurrentValue());
    b.snapToTargets();
}

void TovarelEQAP::refreshBandParameters (int band)
{
    if (! juce::isPositiveAndBelow (band, numBands))
        return;

    for (int k = 0; k < 4; ++k)
    {
        // An empty name means no details for this slot; the parameter then keeps its former name
        // and range.
        const auto info = bands[band]->getParameterInfo (k);
        if (info.name.isNotEmpty())
            applyParameterInfo (*getBandParameter (band, k), info);
    }

    pushValuesAndSnap (band);
    sendChangeMessage();
}

// Switches a band's model in a fixed order: parameters first, then the filter. The details are
// looked up by the new type, as the band still has the old one at that point. It sends no change
// message itself.
void TovarelEQAP::setBandTopology (int band, FilterModelType type, bool resetValues)
{
    if (! juce::isPositiveAndBelow (band, numBands))
        return;

    auto& b = *bands[band];

    for (int k = 0; k < 4; ++k)
    {
        const auto info = CreativeFilter::getParameterInfoForType (k, type, b.getFilterMode());
        if (info.name.isEmpty())
            continue;

        auto& param = *getBandParameter (band, k);
        // Has to be read before applyParameterInfo overwrites it. The comparison below then shows
        // whether the slot has changed its meaning: with resetValues a renamed parameter goes to
        // its new default, while one with the same name keeps its value.
        const auto shortName = param.getName (1024);
        applyParameterInfo (param, info);
        if (resetValues && info.name != shortName)
            param.setNormalisedValue (param.getMaxRange().convertTo0to1 (info.defaultValue), false);
    }

    pushValuesAndSnap (band);

    b.setType (type);
    b.preparePendingTopologies (type);
    // Raised after the type is set and the pending models are prepared. The release order lets a
    // thread that acquires the flag see that work as done.
    b.typeChangePending.store (true, std::memory_order_release);
    b.responseDirty = true;
}

//==============================================================================
void TovarelEQAP::refreshResponseCurve (int requestedPoints)
{
    const int points = requestedPoints < minResponsePoints ? minResponsePoints
                                                           : juce::jmin (requestedPoints, maxResponsePoints);

    bool listChanged = false;
    if (responseFrequencies.size() != points)
    {
        responseFrequencies.clearQuick();
        for (int k = 0; k < points; ++k)
        {
            // Positions run from 1 / points up to exactly 1: with 200 points, from 0.005 to 1.
            const float position = juce::jlimit (0.0f, 1.0f, (float) (k + 1) / (float) points);
            responseFrequencies.add (convertSpectrumFullRange_Mel (20.0f, 20000.0f, position));
        }
        listChanged = true;
    }

    const auto sampleRate = (float) processSpec.sampleRate;
    bool bandChanged = false;

    for (int i = 0; i < numBands; ++i)
    {
        auto* band = bands.getUnchecked (i);
        const bool shown = band->inUse.load() && band->enabled.load();
        auto& magnitudes = band->responseMagnitudes;

        // The curve shows the parameters' values even while no block runs (the audio thread pushes the same
        // values at its next block).
        auto& drawn = drawnControls[(size_t) i];
        // Compares with the values last used for drawing, so an unchanged band costs four
        // comparisons and no filter evaluation.
        for (int k = 0; k < 4; ++k)
        {
            const float value = getBandParameter (i, k)->getCurrentValue();
            if (value == drawn[(size_t) k])
                continue;
            drawn[(size_t) k] = value;
            if (shown)
                band->responseDirty = true;
        }
        if (band->responseDirty.load())
        {
            band->setCutoff (drawn[0]);
            band->setResonance (drawn[1]);
            band->setDrive (drawn[2]);
            band->setOrder (drawn[3]);
        }

        // Fills with 1.0, which is 0 dB, so that a hidden band's array also has one entry per
        // point.
        if (magnitudes.size() != points)
        {
            magnitudes.clearQuick();
            magnitudes.insertMultiple (0, 1.0, points);
            if (shown)
                band->responseDirty = true;
        }

        // A hidden band keeps its dirty flag, so a pending change is computed once the band is
        // shown.
        if (! (shown && band->responseDirty.load()))
            continue;

        for (int k = 0; k < points; ++k)
            magnitudes.set (k, (double) band->getMagnitudeForFrequency ((float) responseFrequencies[k], sampleRate));

        // Where neighbouring points are more than 3 dB apart a narrow peak or notch may hide between them:
        // sample ten frequencies of the segment and keep its extremes.
        auto& extrema = band->responseExtrema;
        extrema.clearQuick();
        for (int j = 1; j < points; ++j)
        {
            // Magnitudes 1.0 and 0.5 are 6 dB apart and get sampled; 1.0 and 0.75 are 2.5 dB apart
            // and do not.
            if (std::abs (magnitudeToDb (magnitudes[j]) - magnitudeToDb (magnitudes[j - 1])) <= 3.0)
                continue;

            const double f0 = responseFrequencies[j - 1], f1 = responseFrequencies[j];
            CreativeFilter::ResponseExtreme extreme;
            extreme.pointIndex = j;
            extreme.minMagnitude = 1.0f;
            extreme.maxMagnitude = 0.0f;
            extreme.minFrequencyHz = extreme.maxFrequencyHz = (float) f0;

            for (int m = 0; m < 10; ++m)
            {
                // Starts at f0 and stops a tenth short of f1, which is itself a curve point: from
                // 1000 to 1100 Hz it tries 1000, 1010 and so on to 1090.
                const auto f = (float) (f0 + m * (f1 - f0) / 10.0);
                const float magnitude = band->getMagnitudeForFrequency (f, sampleRate);
                if (magnitude < extreme.minMagnitude)
                {
                    extreme.minMagnitude = magnitude;
                    extreme.minFrequencyHz = f;
                }
                if (magnitude > extreme.maxMagnitude)
                {
                    extreme.maxMagnitude = magnitude;
                    extreme.maxFrequencyHz = f;
                }
            }
            extrema.add (extreme);
        }

        band->responseDirty = false;
        bandChanged = true;
    }

    // A new point count forces a rebuild even if no band is shown, because the paths have one x
    // step per point.
    if (listChanged || bandChanged)
        rebuildPaths (points);
}

void TovarelEQAP::rebuildPaths (int points)
{
    summedMagnitudes.clearQuick();
    summedMagnitudes.insertMultiple (0, 1.0, points);

    for (auto* band : bands)
    {
        band->responsePath.clear();
        if (! (band->inUse.load() && band->enabled.load()))
            continue;

        const auto& magnitudes = band->responseMagnitudes;
        // Multiplying magnitudes adds their decibels: 2.0 times 0.5 is 1.0, or 0 dB. A band on one
        // side only is left out of the sum but still gets its own path.
        if (band->useLeft.load() && band->useRight.load())
            for (int k = 0; k < points; ++k)
                summedMagnitudes.getReference (k) *= magnitudes[k];

        const int mode = band->getFilterMode();
        const float base = (mode == FilterMode::LS || mode == FilterMode::HS || mode == FilterMode::Peak) ? -24.0f
                                                                                                          : 0.0f;
        const auto& extrema = band->responseExtrema;
        int nextExtreme = 0;

        auto& path = band->responsePath;
        // Path coordinates are the point index across and decibels upwards, so drawing needs a
        // transform to the view. The outline starts and ends on the base level.
        path.startNewSubPath (0.0f, base);
        for (int k = 0; k < points; ++k)
        {
            path.lineTo ((float) k, (float) magnitudeToDb (magnitudes[k]));

            // Extremes were added with rising pointIndex, so one cursor moving forward finds them
            // without a search.
            while (nextExtreme < extrema.size() && extrema.getReference (nextExtreme).pointIndex < k)
                ++nextExtreme;
            if (nextExtreme < extrema.size() && extrema.getReference (nextExtreme).pointIndex == k)
            {
                const auto& e = extrema.getReference (nextExtreme);
                const auto xOf = [points] (float hz)
                { return (float) points * convertSpectrumNormalized_Mel (20.0f, 20000.0f, hz); };
                path.lineTo (xOf (e.minFrequencyHz), (float) magnitudeToDb (e.minMagnitude));
                path.lineTo (xOf (e.maxFrequencyHz), (float) magnitudeToDb (e.maxMagnitude));
                ++nextExtreme;
            }
        }
        path.lineTo ((float) (points - 1), base);
    }

    summedPath.clear();
    summedPath.startNewSubPath (0.0f, (float) magnitudeToDb (summedMagnitudes[0]));
    for (int k = 1; k < points; ++k)
        summedPath.lineTo ((float) k, (float) magnitudeToDb (summedMagnitudes[k]));
}

// Index -1 gives the summed curve, and an index outside the bands gives an empty path. The result
// is a copy, which a later rebuild does not change.
juce::Path TovarelEQAP::getBandPath (int index) const
{
    if (index == -1)
        return summedPath;
    if (juce::isPositiveAndBelow (index, numBands))
        return bands[index]->responsePath;
    return {};
}
