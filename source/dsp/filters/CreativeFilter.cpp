/*
 * Filters mono or stereo audio through a pair of models, one per channel, and crossfades to a new
 * pair when the model type changes. Setters only store targets in atomics; the start of a block
 * hands over a waiting pair, then picks up mode and targets, and smoothers carry the values to the
 * models while the block runs. The control thread builds pairs and publishes them through an
 * atomic pointer, and the audio thread sends old ones back through a queue to be freed. A separate
 * display model, guarded by controlLock, answers the curve queries, so they never touch the models
 * that are filtering.
 */
#include "dsp/filters/CreativeFilter.h"

#include "dsp/filters/FilterFactory.h"
#include "dsp/FloatLanes.h"

#include <cmath>
#include <utility>

namespace
{
// While a ramp runs, a control is passed on only once it is further than this from the last
// applied value. A resonance ramp from 0 to 1 over 220 samples moves 0.0045 per sample, so on its
// own it reaches the models on every third sample.
constexpr float cutoffThresholdHz = 1.0f;
constexpr float controlThreshold = 0.01f;

/** True when no sample is infinite or NaN: x * 0 is 0 for a finite x and NaN otherwise, and a NaN stays in a sum. */
bool allFinite (const float* samples, int numSamples) noexcept
{
    using floatlanes::Lanes;
    const auto zero = floatlanes::make (0.0f, 0.0f, 0.0f, 0.0f);
    Lanes a = zero, b = zero;
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        a = a + floatlanes::load (samples + i) * zero;
        b = b + floatlanes::load (samples + i + 4) * zero;
    }
    // The last one to seven samples: with 13 samples, eight go through the lanes and five through
    // this loop.
    float rest = 0.0f;
    for (; i < numSamples; ++i)
        rest += samples[i] * 0.0f;
    const auto sum = a + b;
    const float total = sum[0] + sum[1] + sum[2] + sum[3] + rest;
    // NaN is the one value that differs from itself, so a single bad sample makes this false. The
    // test relies on IEEE arithmetic; a fast-math build may fold it to true.
    return total == total;
}
} // namespace

//==============================================================================
bool CreativeFilter::RetiredPairs::push (ModelPair* pair) noexcept
{
    // The FIFO describes free space as two ranges because it can wrap; for a single slot at most
    // one of them is non-empty.
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);

    // When the queue is full nothing is stored and the caller still owns the pair.
    if (size1 + size2 < 1)
        return false;

    slots[(size_t) (size1 > 0 ? start1 : start2)] = pair;
    // This makes the slot visible to the reader, so the pointer has to be in place before it.
    fifo.finishedWrite (1);
    return true;
}

// Deletes models, so it belongs on the control thread. Apart from the destructor its callers hold
// controlLock, which keeps the queue to one reader at a time.
void CreativeFilter::RetiredPairs::freeAll()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        delete std::exchange (slots[(size_t) (start1 + i)], nullptr);

    // Filled only when the waiting entries wrap: in a buffer of eight, three entries from slot 6
    // on are slots 6 and 7 above and slot 0 here.
    for (int i = 0; i < size2; ++i)
        delete std::exchange (slots[(size_t) (start2 + i)], nullptr);

    // The slots are released last, so the writer cannot refill one that is still being emptied.
    fifo.finishedRead (size1 + size2);
}

//==============================================================================
CreativeFilter::CreativeFilter()
{
    // The default pair is ready to filter before the first prepare, at the default rate.
    current = std::make_unique<ModelPair>();
    current->type = defaultType;
    // Both sides are built from the values in applied, so that record matches the models from the
    // start.
    current->left = makeModel (defaultType, modelSpec(), 0.0f, defaultMode, applied);
    current->right = makeModel (defaultType, modelSpec(), 1.0f, defaultMode, applied);
    appliedMode = defaultMode;
    workBuffer.clear();
}

CreativeFilter::~CreativeFilter()
{
    // A pair that was prepared but never taken has no other owner by now.
    delete pendingPair.exchange (nullptr, std::memory_order_acq_rel);
    retired.freeAll();
}

//==============================================================================
std::unique_ptr<FilterTopology> CreativeFilter::createModel (FilterModelType type) const
{
    return createFilterTopology (type);
}

// Returns a model tuned and ready to run. It allocates, so it must stay off the audio thread.
std::unique_ptr<FilterTopology> CreativeFilter::makeModel (FilterModelType type, const juce::dsp::ProcessSpec& spec,
                                                           float side, int mode, Controls values) const
{
    auto model = createModel (type);
    model->prepare (spec);
    model->reset();
    // Side and mode have to be set before setFilter: the layout that forceStageUpdate makes it
    // re-derive depends on both.
    model->channelSide = side;
    model->setFilterMode (mode);
    model->forceStageUpdate();
    model->setFilter (values.cutoff, values.resonance, values.drive, values.order);
    return model;
}

juce::dsp::ProcessSpec CreativeFilter::modelSpec() const noexcept
{
    return { sampleRate.load (std::memory_order_acquire),
             (juce::uint32) maximumBlockSize.load (std::memory_order_acquire), 2 };
}

CreativeFilter::Controls CreativeFilter::loadTargets() const noexcept
{
    // Relaxed loads suffice since each control stands alone; a block may see one new value and one
    // old one, and the next block catches up.
    return { cutoffTarget.load (std::memory_order_relaxed), resonanceTarget.load (std::memory_order_relaxed),
             driveTarget.load (std::memory_order_relaxed), orderTarget.load (std::memory_order_relaxed) };
}

//==============================================================================
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // An invalid rate leaves the earlier one in force. Rate and block size are stored first
    // because modelSpec below reads them back.
    if (spec.sampleRate > 0.0)
        sampleRate.store (spec.sampleRate, std::memory_order_release);

    const int blockSize = juce::jmax (1, (int) spec.maximumBlockSize);
    maximumBlockSize.store (blockSize, std::memory_order_release);

    const auto models = modelSpec();
    current->left->prepare (models);
    current->right->prepare (models);

    // The crossfade works through this buffer in slices, so any block length fits without allocating.
    workBuffer.setSize (2, juce::jmax (512, blockSize), false, false, false);
    workBuffer.clear();

    const double rate = models.sampleRate;
    // The share of the fade that passes per sample, so the position runs from 0 to 1 in
    // crossfadeSeconds; the fallback of 1 avoids a division by zero.
    crossfadeStep = rate > 0.0 ? (float) (1.0 / (crossfadeSeconds * rate)) : 1.0f;

    // Ramp lengths in samples: at 48000 Hz cutoff and resonance take 240, drive and order 2400.
    cutoff.reset ((int) std::floor (rate * 0.005));
    resonance.reset ((int) std::floor (rate * 0.005));
    drive.reset ((int) std::floor (rate * 0.05));
    order.reset ((int) std::floor (rate * 0.05));

    // Snapping also runs setFilter on both models, which renews their coefficients for the new
    // rate.
    takeControlRequests (true);
}

void CreativeFilter::reset()
{
    current->left->reset();
    current->right->reset();
    takeControlRequests (true);
}

//==============================================================================
void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    beginBlock();
    processStarted (context);
}

// Starts the block and tries to add both channels' cascades to the chain. On false the block has
// already been started, so processStarted is what remains to be called; process would take the
// control requests a second time.
bool CreativeFilter::beginChainedBlock (SvfChain& chain) noexcept
{
    beginBlock();

    // A crossfade needs two pairs and a ramp needs setFilter between samples, so both stay on the
    // sample-by-sample path.
    if (isCrossfading() || ! isSettled())
        return false;

    // The chain is given the ceiling because guardOutput does not run on this path.
    float dryLeft = 0.0f, dryRight = 0.0f;
    auto* left = current->left->getSvfCascade (dryLeft);
    auto* right = current->right->getSvfCascade (dryRight);
    return left != nullptr && right != nullptr && chain.add (*left, *right, dryLeft, dryRight, outputCeiling);
}

void CreativeFilter::finishChainedBlock() noexcept
{
    responseDirty.store (true, std::memory_order_release);
}

void CreativeFilter::processStarted (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();

    // An empty block ends here, but beginBlock has already taken its control requests.
    if (block.getNumChannels() == 0 || numSamples <= 0)
        return;

    float* channel0 = block.getChannelPointer (0);
    // Only the first two channels are filtered; a null second pointer means mono from here on.
    float* channel1 = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;

    if (isCrossfading())
    {
        runCrossfade (channel0, channel1, numSamples);
    }
    else
    {
        if (channel1 != nullptr)
            runStereo (channel0, channel1, numSamples);
        else
            runMono (channel0, numSamples);

        // Not needed while fading: the hand-over has already marked the response.
        responseDirty.store (true, std::memory_order_release);
    }

    guardOutput (channel0, channel1, numSamples);
}

void CreativeFilter::processMono (float* samples, int numSamples)
{
    beginBlock();

    if (samples == nullptr || numSamples <= 0)
        return;

    if (isCrossfading())
    {
        // Without a second channel only the left models of both pairs run.
        runCrossfade (samples, nullptr, numSamples);
    }
    else
    {
        runMono (samples, numSamples);
        responseDirty.store (true, std::memory_order_release);
    }

    guardOutput (samples, nullptr, numSamples);
}

//==============================================================================
void CreativeFilter::beginBlock() noexcept
{
    // The hand-over comes first, so the pair fading out keeps sounding as it did before the change.
    if (typeChangePending.exchange (false, std::memory_order_acq_rel))
        handOverPendingPair (filterMode.load (std::memory_order_acquire));

    takeControlRequests (false);
}

void CreativeFilter::takeControlRequests (bool forceSnap) noexcept
{
    const int mode = filterMode.load (std::memory_order_acquire);

    if (mode != appliedMode)
    {
        appliedMode = mode;
        current->left->setFilterMode (mode);
        current->right->setFilterMode (mode);
    }

    // The exchange stands on the left so that it runs even when forceSnap is true. The other way
    // round, short-circuiting would leave the request pending and snap a later block again.
    const bool snap = snapRequested.exchange (false, std::memory_order_acq_rel) || forceSnap;
    const auto targets = loadTargets();

    if (snap)
        snapSmoothers (targets);
    else
    {
        // Setting an unchanged target does not restart its ramp, so this can run on every block.
        cutoff.setTargetValue (targets.cutoff);
        resonance.setTargetValue (targets.resonance);
        drive.setTargetValue (targets.drive);
        order.setTargetValue (targets.order);
    }
}

void CreativeFilter::handOverPendingPair (int mode) noexcept
{
    // Taking the pointer with an exchange makes this thread the only owner. It is null when no
    // pair has been prepared since the last hand-over, and the current pair then carries on.
    std::unique_ptr<ModelPair> incoming (pendingPair.exchange (nullptr, std::memory_order_acq_rel));

    if (incoming == nullptr)
        return;

    // A pair still fading out from an unfinished crossfade goes; the current pair (perhaps itself still
    // fading in) becomes the one that fades out, so the fade restarts from the sound heard right now.
    if (fading != nullptr)
        retire (std::move (fading));

    previousType = current->type;
    fading = std::move (current);
    current = std::move (incoming);
    currentType.store (current->type, std::memory_order_release);

    // The mode may have changed since the pair was built. It has to be set before snapSmoothers,
    // whose forced layout update reads it.
    appliedMode = mode;
    current->left->setFilterMode (mode);
    current->right->setFilterMode (mode);

    // A model change starts from the targets, without a ramp: the new pair was built with them.
    snapSmoothers (loadTargets());

    // At position 0 the first mixed sample is entirely the outgoing pair's, so the switch starts
    // without a step.
    crossfadePosition = 0.0f;
    responseDirty.store (true, std::memory_order_release);
}

bool CreativeFilter::isCrossfading() const noexcept
{
    return fading != nullptr && crossfadePosition < 1.0f;
}

void CreativeFilter::runCrossfade (float* channel0, float* channel1, int numSamples) noexcept
{
    // The smoothers hold still while fading: the new pair keeps the values it was prepared with.
    auto& from = *fading;
    auto& to = *current;
    // Blocks longer than the buffer are cut up: with 512 samples of buffer, a block of 1200 runs
    // as 512, 512 and 176.
    const int sliceLength = workBuffer.getNumSamples();
    auto* old0 = workBuffer.getWritePointer (0);
    auto* old1 = workBuffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = juce::jmin (sliceLength, numSamples - start);
        auto* new0 = channel0 + start;
        auto* new1 = channel1 != nullptr ? channel1 + start : nullptr;

        // The input is filtered in place, so it is copied first: both pairs must hear the same
        // unprocessed samples.
        juce::FloatVectorOperations::copy (old0, new0, n);
        for (int i = 0; i < n; ++i)
        {
            old0[i] = from.left->processSample (old0[i]);
            new0[i] = to.left->processSample (new0[i]);
        }

        if (new1 != nullptr)
        {
            juce::FloatVectorOperations::copy (old1, new1, n);
            for (int i = 0; i < n; ++i)
            {
                old1[i] = from.right->processSample (old1[i]);
                new1[i] = to.right->processSample (new1[i]);
            }
        }

        // Mixing in one loop for both channels advances the position once per sample, which keeps
        // left and right at the same point of the fade.
        for (int i = 0; i < n; ++i)
        {
            // The position can pass 1 in mid-block; the clamp makes the remaining samples purely
            // the new pair's. At 0.25 the mix is 0.75 old plus 0.25 new.
            const float d = juce::jmin (crossfadePosition, 1.0f);
            new0[i] = (1.0f - d) * old0[i] + d * new0[i];
            if (new1 != nullptr)
                new1[i] = (1.0f - d) * old1[i] + d * new1[i];
            crossfadePosition += crossfadeStep;
        }
    }

    // Retiring the old pair empties the fading pointer, so isCrossfading is false from the next
    // block on.
    if (crossfadePosition >= 1.0f)
    {
        crossfadePosition = 1.0f;
        previousType = current->type;
        retire (std::move (fading));
    }
}

void CreativeFilter::runStereo (float* channel0, float* channel1, int numSamples) noexcept
{
    auto& l = *current->left;
    auto& r = *current->right;

    // Settled smoothers would step nothing and pass nothing on: the models run the block on their own.
    if (isSettled())
    {
        l.processStereoBlock (r, channel0, channel1, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // One step serves both channels, so left and right are filtered with the same control
        // values.
        advanceSmoothers();
        channel0[i] = l.processSample (channel0[i]);
        channel1[i] = r.processSample (channel1[i]);
    }
}

void CreativeFilter::runMono (float* samples, int numSamples) noexcept
{
    auto& l = *current->left;

    if (isSettled())
    {
        l.processBlock (samples, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        advanceSmoothers();
        samples[i] = l.processSample (samples[i]);
    }
}

void CreativeFilter::advanceSmoothers() noexcept
{
    // This must be read before the smoothers step: the last step ends the ramp, and only the
    // change from ramping to not ramping reveals it. Comparing below with the applied values, not
    // the previous step, lets small steps add up until they cross a threshold.
    const bool wasRamping = isRamping();
    const Controls next { cutoff.getNextValue(), resonance.getNextValue(), drive.getNextValue(), order.getNextValue() };

    // The models re-derive their cascade layout only on some setFilter calls, and steps below the thresholds are
    // not passed on; the end of a ramp passes the exact targets and re-derives the layout, so the audio models
    // settle where the display shows.
    if (wasRamping && ! isRamping())
        applyToModels (next, true);
    else if (std::abs (next.cutoff - applied.cutoff) > cutoffThresholdHz
             || std::abs (next.resonance - applied.resonance) > controlThreshold
             || std::abs (next.drive - applied.drive) > controlThreshold
             || std::abs (next.order - applied.order) > controlThreshold)
        applyToModels (next, false);
}

void CreativeFilter::snapSmoothers (const Controls& targets) noexcept
{
    cutoff.setCurrentAndTargetValue (targets.cutoff);
    resonance.setCurrentAndTargetValue (targets.resonance);
    drive.setCurrentAndTargetValue (targets.drive);
    order.setCurrentAndTargetValue (targets.order);
    applyToModels (targets, true);
}

bool CreativeFilter::isRamping() const noexcept
{
    return cutoff.isSmoothing() || resonance.isSmoothing() || drive.isSmoothing() || order.isSmoothing();
}

// True when the models already hold the smoothers' values and a whole block can run without
// setFilter. Exact comparison works because applied is copied from the smoothers' own values at a
// snap and at the end of a ramp.
bool CreativeFilter::isSettled() const noexcept
{
    // A smoother set without a ramp (a rate too low for one step) jumps: the next sample passes it on.
    return ! isRamping() && cutoff.getCurrentValue() == applied.cutoff
           && resonance.getCurrentValue() == applied.resonance && drive.getCurrentValue() == applied.drive
           && order.getCurrentValue() == applied.order;
}

CreativeFilter::Controls CreativeFilter::currentValues() const noexcept
{
    return { cutoff.getCurrentValue(), resonance.getCurrentValue(), drive.getCurrentValue(), order.getCurrentValue() };
}

void CreativeFilter::applyToModels (const Controls& values, bool rederiveLayout) noexcept
{
    // Both models follow even when only the left one runs, so a band that goes back to stereo is in tune.
    applied = values;

    // This has to precede setFilter, which checks the layout clock as it runs.
    if (rederiveLayout)
    {
        current->left->forceStageUpdate();
        current->right->forceStageUpdate();
    }

    current->left->setFilter (values.cutoff, values.resonance, values.drive, values.order);
    current->right->setFilter (values.cutoff, values.resonance, values.drive, values.order);
}

void CreativeFilter::guardOutput (float* channel0, float* channel1, int numSamples) noexcept
{
    // One bad sample in either channel fails the test for both, and the whole block is then
    // silenced instead of patched.
    if (allFinite (channel0, numSamples) && (channel1 == nullptr || allFinite (channel1, numSamples)))
    {
        // A designed gain (a resonant peak of +150 dB is a valid setting) stays finite in the models but would
        // reach the following stages at levels no later arithmetic expects; above the ceiling the band clips.
        juce::FloatVectorOperations::clip (channel0, channel0, -outputCeiling, outputCeiling, numSamples);
        if (channel1 != nullptr)
            juce::FloatVectorOperations::clip (channel1, channel1, -outputCeiling, outputCeiling, numSamples);
        return;
    }

    juce::FloatVectorOperations::clear (channel0, numSamples);
    if (channel1 != nullptr)
        juce::FloatVectorOperations::clear (channel1, numSamples);

    // Clear the poisoned state too, or every following block would be silenced as well.
    current->left->reset();
    current->right->reset();
    // Repeats the values last passed on, not the targets, so a ramp in progress continues from
    // where it was.
    applyToModels (applied, true);

    // During a fade the bad value may have come from the outgoing pair, whose state is mixed in as
    // well.
    if (fading != nullptr)
    {
        fading->left->reset();
        fading->right->reset();
    }
}

void CreativeFilter::retire (std::unique_ptr<ModelPair> pair) noexcept
{
    // The queue holds more than the few pairs that can retire between two control-thread drains;
    // freeing here is only a last resort.
    auto* raw = pair.release();
    // A failed push leaves the pointer with this function, so it must be deleted here or it would
    // leak.
    if (! retired.push (raw))
        delete raw;
}

//==============================================================================
void CreativeFilter::setCutoff (float cutoffHz) noexcept
{
    // The finite check comes first because NaN would pass through jlimit; the zero it yields is
    // then raised to 20 Hz.
    cutoffTarget.store (juce::jlimit (20.0f, 20000.0f, finiteOrZero (cutoffHz)), std::memory_order_relaxed);
}

void CreativeFilter::setResonance (float value) noexcept
{
    // A NaN let through here would never compare equal in isSettled, which would hold the filter
    // on the per-sample path. The range is not limited, since it depends on the model and mode.
    resonanceTarget.store (finiteOrZero (value), std::memory_order_relaxed);
}

void CreativeFilter::setDrive (float value) noexcept
{
    driveTarget.store (finiteOrZero (value), std::memory_order_relaxed);
}

void CreativeFilter::setOrder (float slopeDb) noexcept
{
    orderTarget.store (finiteOrZero (slopeDb), std::memory_order_relaxed);
    // A new slope marks the response at once, without waiting for a processed block.
    responseDirty.store (true, std::memory_order_release);
}

void CreativeFilter::setTargetPitch (float frequencyHz) noexcept
{
    // Nothing is forwarded: the comb resonator, for one, takes its pitch from the cutoff in its
    // own setFilter.
    juce::ignoreUnused (frequencyHz);
}

void CreativeFilter::snapToTargets() noexcept
{
    // Set the targets before calling this. The release store pairs with the acquiring exchange in
    // takeControlRequests, so whoever sees the flag also sees the targets stored before it.
    snapRequested.store (true, std::memory_order_release);
}

void CreativeFilter::setType (FilterModelType type) noexcept
{
    // Records the choice only; the sound changes once a pair has been prepared and a block hands
    // it over.
    pendingType.store (type, std::memory_order_release);
}

void CreativeFilter::setType (int type) noexcept
{
    // Numbers past the last type are ignored, while negative ones go on to clampedFilterModelType.
    if (type >= numFilterTypes)
        return;

    setType (clampedFilterModelType (type));
}

void CreativeFilter::setFilterMode (int mode) noexcept
{
    filterMode.store (mode, std::memory_order_release);
}

// Builds the next pair and a matching display model on the control thread. The pair waits in
// pendingPair until a block starts with typeChangePending set.
void CreativeFilter::preparePendingTopologies (FilterModelType type)
{
    const juce::ScopedLock sl (controlLock);
    retired.freeAll();

    pendingType.store (type, std::memory_order_release);

    // Rate, mode and targets are read once, so both channels and the display are built from the
    // same values.
    const auto spec = modelSpec();
    const int mode = filterMode.load (std::memory_order_acquire);
    const auto values = loadTargets();

    auto pair = std::make_unique<ModelPair>();
    pair->type = type;
    pair->left = makeModel (type, spec, 0.0f, mode, values);
    pair->right = makeModel (type, spec, 1.0f, mode, values);

    // Only the last prepared pair is handed over; one the audio thread has not taken yet is ours to free.
    delete pendingPair.exchange (pair.release(), std::memory_order_acq_rel);

    // The display is a model of its own with side 0, so the curve shows the left channel's tuning.
    display = makeModel (type, spec, 0.0f, mode, values);
    displayType = type;
    displayMode = mode;
    displaySampleRate = spec.sampleRate;
    displayValues = values;
}

//==============================================================================
FilterParameterInfo CreativeFilter::getParameterInfo (int index) const
{
    return getParameterInfoForType (index, getEffectiveType(), getFilterMode());
}

juce::String CreativeFilter::getParameterName (int index) const
{
    return getParameterInfo (index).name;
}

FilterParameterInfo CreativeFilter::getParameterInfoForType (int index, FilterModelType type, int mode)
{
    if (index < 0 || index > 3)
        return {};

    // Each type has two parameter rows, 0 for the filter modes and 1 for the shelf modes.
    return FilterTopology::getParameterRow (toInt (type), FilterMode::isShelf (mode) ? 1 : 0, index);
}

float CreativeFilter::getMagnitudeForFrequency (float frequencyHz, float rate)
{
    const juce::ScopedLock sl (controlLock);
    syncDisplay();
    return display != nullptr ? display->getMagnitudeForFrequency (frequencyHz, rate) : 1.0f;
}

bool CreativeFilter::isMorphing()
{
    const juce::ScopedLock sl (controlLock);
    syncDisplay();
    return display != nullptr && display->isMorphing();
}

double CreativeFilter::getDisplaySampleRate() const
{
    const juce::ScopedLock sl (controlLock);
    return displaySampleRate;
}

FilterModelType CreativeFilter::getEffectiveType() const noexcept
{
    // While a hand-over waits, the coming type is reported, so names and ranges already match the
    // model about to be heard.
    return typeChangePending.load (std::memory_order_acquire) ? getPendingType() : getCurrentType();
}

// Brings the display model up to date; the caller must hold controlLock. It runs on each curve
// query, so it recomputes only what has changed.
void CreativeFilter::syncDisplay()
{
    retired.freeAll();

    const auto spec = modelSpec();
    const int mode = filterMode.load (std::memory_order_acquire);
    const auto values = loadTargets();

    // A different rate calls for a newly prepared model; differences up to 0.5 Hz are ignored. The
    // type stays displayType, which only preparePendingTopologies changes.
    if (display == nullptr || std::abs (displaySampleRate - spec.sampleRate) > 0.5)
    {
        display = makeModel (displayType, spec, 0.0f, mode, values);
        displaySampleRate = spec.sampleRate;
        displayMode = mode;
        displayValues = values;
        return;
    }

    bool changed = false;

    if (mode != displayMode)
    {
        displayMode = mode;
        display->setFilterMode (mode);
        // A new mode must pass through setFilter even with unchanged controls, because the layout
        // update there is what carries it into a cascade's stages.
        changed = true;
    }

    if (changed || values.cutoff != displayValues.cutoff || values.resonance != displayValues.resonance
        || values.drive != displayValues.drive || values.order != displayValues.order)
    {
        // The display follows the targets without smoothing; a slope change re-derives its cascade at once.
        displayValues = values;
        display->forceStageUpdate();
        display->setFilter (values.cutoff, values.resonance, values.drive, values.order);
    }
}
