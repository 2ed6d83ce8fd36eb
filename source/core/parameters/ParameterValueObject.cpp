/*
 * Keeps one parameter's value with three range sets (plain, beat and pitch), one of them active,
 * and tells listeners when the value changes. The quantisation setters choose the set and the
 * shown units, then pull the value into the new range. Range edits end in publishRanges, which
 * copies the numbers into atomics that AudioRanges reads while a block runs. For audio-rate
 * modulation, prepareAudioRateBuffer clears the offsets at the start of a block, and once they are
 * filled in, renderAudioRateValues turns them into one value per sample.
 */
#include "core/parameters/ParameterValueObject.h"

#include <cmath>
#include <cstring>

#include "core/shared/MessageThreadCheck.h"

namespace
{
const juce::String beatUnits ("meas");
const juce::String pitchUnits ("semis");

bool isKnownBeatMode (int mode) noexcept
{
    // Accepts 0 to 6 and 9; setBeatQuantisation treats other numbers as 0.
    return juce::isPositiveAndBelow (mode, 7) || mode == 9;
}

// A host may read a parameter's range on its own thread at any time; bounds that stay as they are
// are not written again, so re-applying a setting never races with those reads.
void setRangeBounds (juce::NormalisableRange<float>& range, float start, float end) noexcept
{
    if (range.start != start)
        range.start = start;
    if (range.end != end)
        range.end = end;
}
/** Whether a range converts through functions of its own: its mapping differs from the one its numbers
    give. Ranges are made on the message thread (the functions are only called here, not copied). */
bool hasConversionFunctions (const juce::NormalisableRange<float>& range) noexcept
{
    // A range without width, or with NaN bounds, counts as having no functions, which also spares
    // the conversions below a division by zero.
    if (! (range.end > range.start))
        return false;

    // Fields set one by one: the constructor's checks would stop at a range that is a single value.
    juce::NormalisableRange<float> numbers;
    numbers.start = range.start;
    numbers.end = range.end;
    numbers.interval = range.interval;
    numbers.skew = range.skew;
    numbers.symmetricSkew = range.symmetricSkew;

    // The two ranges are compared at five positions, in both directions and when snapping. Exact
    // comparison works because equal numbers go through the same arithmetic; a custom mapping that
    // agrees at all five positions would go unnoticed.
    for (const float p : { 0.1f, 0.35f, 0.5f, 0.65f, 0.9f })
    {
        const float v = range.start + p * (range.end - range.start);
        if (range.convertFrom0to1 (p) != numbers.convertFrom0to1 (p)
            || range.convertTo0to1 (v) != numbers.convertTo0to1 (v)
            || range.snapToLegalValue (v) != numbers.snapToLegalValue (v))
            return true;
    }
    return false;
}
} // namespace

ParameterValueObject::ParameterValueObject()
{
    mainIcon.fill = juce::FillType (juce::Colour (0x00000000));
    mainIcon.strokeFill = juce::FillType (juce::Colours::white);
    onIcon.fill = juce::FillType (juce::Colour (0x00000000));
    onIcon.strokeFill = juce::FillType (juce::Colours::white);

    auto& plain = rangeSets[plainSet];
    plain.maxRange = plain.currentRange = juce::NormalisableRange<float> (0.0f, 1.0f);

    auto& beat = rangeSets[beatSet];
    beat.units = beatUnits;
    beat.maxRange = beat.currentRange = juce::NormalisableRange<float> (0.015625f, 4.0f);

    auto& pitch = rangeSets[pitchSet];
    pitch.units = pitchUnits;
    pitch.maxRange = pitch.currentRange = juce::NormalisableRange<float> (-24.0f, 24.0f);
    // The atomics need a first fill, or AudioRanges would not see the bounds set above.
    publishRanges();
}

ParameterValueObject::~ParameterValueObject()
{
    listenersDue.stop();
    // A queued handleAsyncUpdate must not run once the object is gone.
    cancelPendingUpdate();
    masterReference.clear();
}

//==============================================================================
void ParameterValueObject::setValue (float v, bool notify)
{
    // Returning on an equal value ends the loop in which a listener writes the same value back.
    // NaN equals nothing, so it goes on to sanitiseValue.
    if (v == getValue())
        return;

    effectiveValue.store (sanitiseValue (v), std::memory_order_relaxed);

    if (notify)
        notifyListeners();
}

// GCC 12 misreads the framework's listener-list iterator, which unregisters itself before the call
// returns, as a dangling pointer once the call is inlined here.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void ParameterValueObject::notifyListeners()
{
    // A change made on another thread (a restore, the audio thread) is heard on the message thread:
    // two threads walking the list at once corrupt it.
    if (! isMessageThread())
    {
        listenersDue.trigger();
        return;
    }

    // The list calls the most recently added listener first.
    listeners.call ([this] (Listener& l) { l.valueObjectChanged (*this); });
}
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

void ParameterValueObject::handleAsyncUpdate()
{
    // Gesture changes made off the message thread reach the juce::Value (and its listeners) here.
    const bool inGesture = isInGesture();
    // The juce::Value is brought up to date before the listeners run, so a listener that reads it
    // finds the current gesture state.
    if (static_cast<bool> (gestureFlag.getValue()) != inGesture)
        gestureFlag = inGesture;

    notifyListeners();
}

void ParameterValueObject::addListener (Listener* l)
{
    if (l != nullptr)
        listeners.add (l);
}

void ParameterValueObject::removeListener (Listener* l)
{
    listeners.remove (l);
}

void ParameterValueObject::setGestureFlag (bool on)
{
    // The atomic is written first, on whichever thread calls. The juce::Value is left to the
    // message thread because its listeners are called from there.
    gestureActive.store (on, std::memory_order_release);

    if (isMessageThread())
        gestureFlag = on;
    else
        notifyListenersLater();
}

void ParameterValueObject::setEnabledFlag (bool on)
{
    enabledState.store (on, std::memory_order_release);

    if (isMessageThread())
    {
        if ((bool) enabledFlag.getValue() != on)
            enabledFlag = on;
        return;
    }

    // The Value's listeners are widgets; it takes whatever the flag holds when the call runs.
    juce::MessageManager::callAsync (
        [store = Ptr (this)]
        {
            // The captured Ptr keeps the object alive until this runs. The flag is read now and
            // not captured, so after several quick changes the first call applies the latest state
            // and the later ones find nothing to do.
            const bool now = store->isEnabledFlagSet();
            if ((bool) store->enabledFlag.getValue() != now)
                store->enabledFlag = now;
        });
}

//==============================================================================
void ParameterValueObject::PublishedRange::store (const juce::NormalisableRange<float>& range) noexcept
{
    // Both bounds travel in one 64-bit word, so a reader gets a start and an end that belong
    // together. Stored apart, a change from 0..1 to 5..10 could be read as 5..1. The remaining
    // fields are separate atomics and may briefly come from a neighbouring publish.
    const float pair[2] = { range.start, range.end };
    std::uint64_t word = 0;
    std::memcpy (&word, pair, sizeof (word));
    bounds.store (word, std::memory_order_relaxed);
    interval.store (range.interval, std::memory_order_relaxed);
    skew.store (range.skew, std::memory_order_relaxed);
    symmetricSkew.store (range.symmetricSkew, std::memory_order_relaxed);
    // This is worked out here, on the publishing side, so a reader has a single flag to test and
    // no trial conversions to run.
    hasFunctions.store (hasConversionFunctions (range), std::memory_order_relaxed);
}

const juce::NormalisableRange<float>*
ParameterValueObject::PublishedRange::load (const juce::NormalisableRange<float>& installed,
                                            juce::NormalisableRange<float>& copy) const noexcept
{
    // Conversion functions cannot pass through atomics, so a range that has them is used where it
    // is installed. Otherwise the result points to the caller's copy and is valid for as long as
    // that copy lives.
    if (hasFunctions.load (std::memory_order_relaxed))
        return &installed;

    const auto word = bounds.load (std::memory_order_relaxed);
    float pair[2];
    std::memcpy (pair, &word, sizeof (word));
    copy.start = pair[0];
    copy.end = pair[1];
    copy.interval = interval.load (std::memory_order_relaxed);
    copy.skew = skew.load (std::memory_order_relaxed);
    copy.symmetricSkew = symmetricSkew.load (std::memory_order_relaxed);
    return &copy;
}

ParameterValueObject::AudioRanges::AudioRanges (const ParameterValueObject& store) noexcept
{
    // The active set is read once so that both ranges come from the same set even if it is
    // switched meanwhile. The pointers may lead into this object's own copies, so references taken
    // from it must not outlive it.
    const int set = store.getActiveSet();
    maxRange = store.publishedMax[set].load (store.rangeSets[set].maxRange, maxCopy);
    currentRange = store.publishedCurrent[set].load (store.rangeSets[set].currentRange, currentCopy);
}

void ParameterValueObject::publishRanges() noexcept
{
    // Readers may switch to another set at any moment, so the inactive sets are published too.
    // Code that changes a range in rangeSets has to call this afterwards, or AudioRanges goes on
    // using the old numbers.
    for (int i = 0; i < 3; ++i)
    {
        publishedMax[i].store (rangeSets[i].maxRange);
        publishedCurrent[i].store (rangeSets[i].currentRange);
    }
}

void ParameterValueObject::setMaxRange (float start, float end)
{
    // Requires a real width and finite bounds; anything else leaves the ranges as they were.
    if (! (std::isfinite (start) && std::isfinite (end) && end > start))
        return;

    auto& set = rangeSets[getActiveSet()];
    setRangeBounds (set.maxRange, start, end);
    // The current range is opened to the new limits, dropping an earlier narrowing. The value
    // itself is not moved into the new bounds here.
    setRangeBounds (set.currentRange, start, end);
    publishRanges();
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    // Unlike setMaxRange this accepts equal bounds, which pin the parameter to one value. The
    // bounds are not checked against the maximum range.
    if (! (std::isfinite (start) && std::isfinite (end) && end >= start))
        return;

    setRangeBounds (rangeSets[getActiveSet()].currentRange, start, end);
    publishRanges();
}

void ParameterValueObject::setSkew (float skew)
{
    // The skew goes to the maximum range; the current range keeps its own until resetCurrentRange
    // copies it over.
    if (std::isfinite (skew) && skew > 0.0f)
        rangeSets[getActiveSet()].maxRange.skew = skew;
    publishRanges();
}

void ParameterValueObject::setSkewForCentre (float centre)
{
    auto& range = rangeSets[getActiveSet()].maxRange;
    // The centre must lie strictly inside, because the skew is derived from the logarithm of its
    // share of the range. In 0 to 1 a centre of 0.25 gives skew 0.5, so the halfway position maps
    // to 0.25.
    if (! (centre > range.start && centre < range.end))
        return;

    // Only the fields that change are written: a restore sets the same centre again while blocks convert
    // values through the range.
    auto wanted = range;
    wanted.setSkewForCentre (centre);
    if (range.symmetricSkew != wanted.symmetricSkew)
        range.symmetricSkew = wanted.symmetricSkew;
    if (range.skew != wanted.skew)
        range.skew = wanted.skew;
    publishRanges();
}

void ParameterValueObject::resetCurrentRange()
{
    auto& set = rangeSets[getActiveSet()];
    // Copies the whole range, so interval, skew and conversion functions come along with the
    // bounds.
    set.currentRange = set.maxRange;
    publishRanges();
}

void ParameterValueObject::setRangeSet (int set, juce::NormalisableRange<float> range, int baseKey, bool keySelectable)
{
    if (! juce::isPositiveAndBelow (set, 3))
        return;

    // Fills the set without activating it; the value, modes and shown units stay as they are until
    // a quantisation setter or setActiveSet switches.
    auto& target = rangeSets[set];
    target.maxRange = range;
    target.currentRange = range;
    publishRanges();

    if (set == beatSet)
    {
        target.used = true;
        target.units = beatUnits;
    }
    else if (set == pitchSet)
    {
        target.used = true;
        target.units = pitchUnits;
        target.baseKey = juce::jlimit (0, 11, baseKey);
        target.keySelectable = keySelectable;
    }
}

void ParameterValueObject::copyRangesFrom (const ParameterValueObject& other)
{
    if (&other == this)
        return;

    // Takes each set whole, including its units, default and base key. The value, the active set
    // and the quantisation modes remain this object's own.
    for (int i = 0; i < 3; ++i)
        rangeSets[i] = other.rangeSets[i];
    publishRanges();
}

void ParameterValueObject::setActiveSet (int set) noexcept
{
    // Moves the index alone. The modes, the shown units and the clamping of the value are left to
    // the caller, whereas the quantisation setters handle them together.
    if (juce::isPositiveAndBelow (set, 3))
        activeSet.store (set, std::memory_order_relaxed);
}

float ParameterValueObject::getDefaultValue() const noexcept
{
    // The set is chosen by the modes and not by the active index, with beat ahead of pitch, in the
    // same order as setDefaultValue. The result is a normalised position, not a value in units.
    if (getBeatMode() != 0)
        return rangeSets[beatSet].defaultValue;

    if (getPitchMode() == pitchModeOff)
        return rangeSets[plainSet].defaultValue;

    return rangeSets[pitchSet].defaultValue;
}

void ParameterValueObject::setDefaultValue (float v, bool isNormalised)
{
    if (! isNormalised)
    {
        const auto& range = getMaxRange();
        const float span = range.end - range.start;
        // A linear share of the range that ignores the skew: a default of 0 in -24 to 24 is stored
        // as 0.5. A range without width gives 0.
        v = span != 0.0f ? (v - range.start) / span : 0.0f;
    }

    const int target = getBeatMode() != 0 ? beatSet : (getPitchMode() == pitchModeOff ? plainSet : pitchSet);
    rangeSets[target].defaultValue = v;
}

//==============================================================================
void ParameterValueObject::setUnits (const juce::String& text)
{
    if (text == units)
        return;

    units = text;
    rangeSets[plainSet].units = text;
}

void ParameterValueObject::setUnitsOnly (const juce::String& text)
{
    // Quantisation changes what is shown, never the plain set's own units: those must come back when
    // quantisation is switched off.
    units = text;
}

void ParameterValueObject::setColour (juce::Colour c, bool sameShade)
{
    colour = c;
    onIcon.strokeFill = juce::FillType (c);
    // Unless the same shade is asked for, the main icon is drawn at a third of the colour's
    // opacity, while the on icon keeps it in full.
    mainIcon.strokeFill = juce::FillType (sameShade ? c : c.withMultipliedAlpha (0.33f));
}

//==============================================================================
void ParameterValueObject::setBeatQuantisation (int mode)
{
    if (! isKnownBeatMode (mode))
        mode = 0;

    if (mode == 6 || mode == 9)
    {
        // These two modes are handed to setInteger and return before any of the beat state below
        // is touched.
        setInteger (true);
        return;
    }

    beatMode.store (mode, std::memory_order_relaxed);

    if (mode != 0)
    {
        auto& beat = rangeSets[beatSet];
        beat.used = true;
        beat.units = beatUnits;
        activeSet.store (beatSet, std::memory_order_relaxed);
        // Beat and pitch quantisation exclude each other: switching one on switches the other off,
        // here and in setPitchQuantisation.
        pitchMode.store (pitchModeOff, std::memory_order_relaxed);
        setUnitsOnly (beatUnits);
    }
    else
    {
        activeSet.store (plainSet, std::memory_order_relaxed);
        setUnitsOnly (rangeSets[plainSet].units);
    }

    // The new set may not contain the old value: with the default beat range, a plain 10 is
    // brought down to 4 and the listeners are told.
    reclamp();
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    // Outside input: keep the 12 pitch-class bits; no class at all means off.
    mask = mask <= 0 ? 0 : (mask & 0xfff);
    // An empty mask is stored as pitchModeOff, the value that getDefaultValue and quantise compare
    // with.
    if (mask == 0)
        mask = pitchModeOff;

    pitchMode.store (mask, std::memory_order_relaxed);

    if (mask == pitchModeOff)
    {
        activeSet.store (plainSet, std::memory_order_relaxed);
        setUnitsOnly (rangeSets[plainSet].units);
    }
    else
    {
        auto& pitch = rangeSets[pitchSet];
        pitch.used = true;
        pitch.units = pitchUnits;
        // Switching pitch quantisation on reopens the current range to the full pitch bounds, so
        // an earlier narrowing does not survive. Just the bounds are copied, not the skew.
        setRangeBounds (pitch.currentRange, pitch.maxRange.start, pitch.maxRange.end);
        publishRanges();
        activeSet.store (pitchSet, std::memory_order_relaxed);
        setUnitsOnly (pitchUnits);
        beatMode.store (0, std::memory_order_relaxed);
    }

    reclamp();
}

void ParameterValueObject::setBaseKey (int key)
{
    // The key takes effect at the next quantise call; the stored value is not quantised again.
    rangeSets[pitchSet].baseKey = juce::jlimit (0, 11, key);
}

void ParameterValueObject::reclamp()
{
    const auto& current = getCurrentRange();
    const float v = getValue();
    const float lo = current.start;
    // An inverted range is treated as the single value at its start, which keeps the upper limit
    // from falling below the lower one.
    const float hi = juce::jmax (current.start, current.end);
    const float clamped = v < lo ? lo : juce::jmin (hi, v);

    if (clamped != v)
        setValue (clamped, true);
}

float ParameterValueObject::quantise (float v) const noexcept
{
    // Beat quantisation comes first; the pitch mask is consulted when no beat mode is set.
    if (const int mode = getBeatMode(); mode != 0)
        return (float) quantiseBeatValue (v, mode);

    const int mask = getPitchMode();
    if (mask <= pitchModeOff)
        return v;

    return quantisePitchValue (v, mask, rangeSets[pitchSet].baseKey);
}

double ParameterValueObject::quantiseBeatValue (double v, int mode) noexcept
{
    if (! std::isfinite (v))
        return v;

    const double sign = v < 0.0 ? -1.0 : 1.0;
    double a = std::abs (v);
    // Anything smaller than 1/256 becomes zero, and the next line keeps that zero away from the
    // logarithm.
    if (a < 1.0 / 256.0)
        a = 0.0;

    // The nearest power of two on a logarithmic scale: 0.3 has a log2 of about -1.74, which rounds
    // to -2 and gives 0.25.
    double p = a == 0.0 ? 0.0 : std::pow (2.0, std::round (std::log2 (a)));
    double result = a;

    switch (mode)
    {
        case 2: // dotted
            // Moves p up when the value lies clearly above it, so that the fraction below lands
            // near the value: 0.3 exceeds 0.275, p becomes 0.5 and the result is 0.375.
            if (a > 1.1 * p)
                p *= 2.0;
            result = 0.75 * p;
            break;

        case 3: // straight
            result = p;
            break;

        case 4: // triplets
            // The same step as for dotted values: 0.3 moves p to 0.5 and ends at 0.3333.
            if (a > 1.1 * p)
                p *= 2.0;
            result = 2.0 * p / 3.0;
            break;

        case 5: // common: the nearest of triplet, dotted and straight
        {
            // After this step a / p lies between about 0.55 and 1.1, the span that the limits
            // below divide up.
            if (a >= 1.1 * p)
                p *= 2.0;

            // A zero value leaves p at zero, and the division below would give NaN.
            if (p == 0.0)
            {
                result = 0.0;
                break;
            }

            const double r = a / p;
            // The limits sit between the ratios 2/3, 3/4 and 1. For 0.38 p is 0.5 and the ratio
            // 0.76, so the dotted 0.375 is chosen; for 0.3 the ratio 0.6 gives the triplet 0.3333.
            result = r <= 0.68 ? 2.0 * p / 3.0 : (r <= 0.8 ? 0.75 * p : p);
            break;
        }

        // Modes without a case keep the value, apart from the cut to zero below 1/256.
        default: break;
    }

    return sign * result;
}

float ParameterValueObject::quantisePitchValue (float value, int mask, int baseKey) noexcept
{
    mask &= 0xfff;
    if (mask <= pitchModeOff || ! std::isfinite (value))
        return value;

    const double v = value;

    // The octave origin: the base key, moved down in whole octaves until it is not above v.
    double origin = juce::jlimit (0, 11, baseKey);
    // With base key 2 and the value -5 the gap is 7, so one octave is taken off and the origin
    // becomes -10.
    if (origin > v)
        origin -= 12.0 * std::ceil ((origin - v) / 12.0);

    // The fraction is dropped here, so the result is a whole semitone.
    const double whole = std::trunc (v);
    double e = std::fmod (whole - origin, 12.0);
    if (e < 0.0)
        e += 12.0;
    const int pitchClass = juce::jlimit (0, 11, (int) e);

    int allowed = -1;
    // Looks upwards for the first permitted class, counted from the base key. With key 0 and
    // classes 0, 2 and 4 allowed, 61 has class 1 and moves up to 62.
    for (int k = pitchClass; k < 12 && allowed < 0; ++k)
        if ((mask >> k) & 1)
            allowed = k;

    // Nothing is left in this octave, so the search restarts at the base key one octave higher:
    // with classes 0 and 4 allowed, 71 has class 11 and becomes 71 - 11 + 12 = 72. The result is
    // not clamped to the range.
    if (allowed < 0)
        for (int k = 0; k < 12 && allowed < 0; ++k)
            if ((mask >> k) & 1)
                allowed = k + 12;

    return (float) (whole - pitchClass + allowed);
}

//==============================================================================
void ParameterValueObject::allocateAudioRateArrays()
{
    // Allocating both arrays ahead of time means that prepareAudioRateBuffer and
    // renderAudioRateValues need not do so in the middle of a block.
    if (audioRateBuffer == nullptr)
        audioRateBuffer.reset (new float[maxAudioRateSamples]());

    if (audioRateValues == nullptr)
        audioRateValues.reset (new float[maxAudioRateSamples]());
}

void ParameterValueObject::prepareAudioRateBuffer (int numSamples)
{
    // Longer blocks are processed in slices by the caller; never touch more than the capacity.
    numSamples = juce::jlimit (0, maxAudioRateSamples, numSamples);

    // A new array starts zeroed, so the fill is needed just for an existing one.
    if (audioRateBuffer == nullptr)
        audioRateBuffer.reset (new float[maxAudioRateSamples]());
    else
        std::fill (audioRateBuffer.get(), audioRateBuffer.get() + numSamples, 0.0f);

    // Clearing this lets renderAudioRateValues work again; without it the previous block's values
    // would stay in place.
    rendered = false;
    dataPresent = false;
}

void ParameterValueObject::renderAudioRateValues (int numSamples)
{
    // Once a block has been rendered, further calls return here, so several readers of the same
    // block can each ask for it.
    if (! audioRateCapable || audioRateBuffer == nullptr || rendered)
        return;

    numSamples = juce::jlimit (0, maxAudioRateSamples, numSamples);

    if (audioRateValues == nullptr)
        audioRateValues.reset (new float[maxAudioRateSamples]());

    const float* buffer = audioRateBuffer.get();
    // Thins the block out for the display ring: 512 samples give a step of 64 and eight points,
    // 100 samples give a step of 12 and nine points. The minimum of 1 keeps the remainder below
    // from dividing by zero.
    const int step = juce::jmax (numSamples / 8, 1);
    // Starting from zero means that the high mark is never negative and the low mark never
    // positive.
    float highest = 0.0f, lowest = 0.0f;
    int ringIndex = modDisplayWriteIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        // A NaN or infinite offset counts as no modulation, here and in the second loop, so it
        // cannot spread into the values.
        const float e = std::isfinite (buffer[i]) ? buffer[i] : 0.0f;

        if (i % step == 0)
        {
            modDisplayRing[ringIndex % modDisplayRingSize] = e;
            ringIndex = (ringIndex + 1) % modDisplayRingSize;
        }

        highest = juce::jmax (highest, e);
        lowest = juce::jmin (lowest, e);
    }

    modDisplayWriteIndex.store (ringIndex, std::memory_order_relaxed);

    const AudioRanges ranges (*this);
    const auto& range = ranges.getMaxRange();
    // Offsets are added on the normalised scale: in a linear 0 to 10 range the value 4 is 0.4, and
    // an offset of 0.25 makes it 0.65, or 6.5. The base is read once, so it stays constant for the
    // block. The maximum range is used, so modulation may go beyond a narrowed current range.
    const float base = range.convertTo0to1 (getValue());
    float* values = audioRateValues.get();

    for (int i = 0; i < numSamples; ++i)
    {
        const float e = std::isfinite (buffer[i]) ? buffer[i] : 0.0f;
        values[i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, base + e));
    }

    blockModHigh.store (highest);
    blockModLow.store (lowest);
    // Set last, when the values and the extremes are complete.
    rendered = true;
}

void ParameterValueObject::resetModulation()
{
    dataPresent = false;
    modDisplayWriteIndex.store (0);
    std::fill (std::begin (modDisplayRing), std::end (modDisplayRing), 0.0f);
    blockModHigh.exchange (0.0f);
    blockModLow.exchange (0.0f);

    // The whole capacity is cleared, not just the last block's length, so a longer block later
    // finds no old offsets.
    if (audioRateBuffer != nullptr)
        std::fill (audioRateBuffer.get(), audioRateBuffer.get() + maxAudioRateSamples, 0.0f);

    if (audioRateValues != nullptr)
        std::fill (audioRateValues.get(), audioRateValues.get() + maxAudioRateSamples, 0.0f);

    rendered = false;
}

void ParameterValueObject::requestModulationReset() noexcept
{
    // Unlike resetModulation this writes nothing to the arrays or the display ring, which a
    // running block may be using; it raises a request instead. The request comes last with release
    // order, so a thread that acquires it also sees the cleared values above.
    rendered.store (false, std::memory_order_release);
    dataPresent.store (false);
    blockModHigh.store (0.0f);
    blockModLow.store (0.0f);
    modulationResetRequested.store (true, std::memory_order_release);
}

void ParameterValueObject::clearModulationBuffer()
{
    // The offset itself stays, so the next publishModulation brings the amount back if the offset
    // is not zero.
    publishedAmount.exchange (0.0f);
}

void ParameterValueObject::publishModulation()
{
    const float offset = modulationOffset.load (std::memory_order_relaxed);

    // An unchanged amount is not written again, which spares the shared atomic a write on each
    // call.
    if (publishedAmount.load (std::memory_order_relaxed) != offset)
        publishedAmount.exchange (offset);
}
