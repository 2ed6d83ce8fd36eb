/*
 * Turns a block's input level into an attack, decay, sustain and release envelope with one value
 * per sample. On each block, process refreshes the stage lengths through updateTimes, compares the
 * input with the trigger level to open or release the gate, then moves the state on with advance
 * and turns its stage and time into a level through stageLevel. A start by trigger or retrigger
 * goes through startGate, where getLevel runs the curve backwards to find the time to start from.
 * The envelope's position lives in the ModState, while lengths, sustain and threshold are atomics
 * of the modulator itself.
 */
#include "core/modulation/ADSRMod.h"

#include "core/modulation/ModOutputBuffer.h"
#include "core/shared/MySharedData.h"
#include "core/modulation/TempoSync.h"

#include <cmath>

namespace
{
const juce::Identifier triggerLevelId ("triggerLevel");

// Each step halves the time bracket in getLevel, so 12 steps cut it to 1/4096: a 6000 ms attack is
// narrowed to about 1.5 ms before the interpolation.
constexpr int levelSearchSteps = 12;

/** The shared segment curve: a straight line at slope 0.5, bowed either way by the slope 0..1. */
float curve (float p, float slope) noexcept
{
    // At p = 0.5 this is 0.25 + 0.5 * slope: 0.25 for slope 0, 0.5 for slope 0.5 and 0.75 for
    // slope 1. The ends stay at 0 and 1 whatever the slope, so a bend never shifts a stage's end
    // levels.
    return (p - p * p) * 2.0f * slope + p * p;
}

float proportion (float timeMs, float lengthMs) noexcept
{
    // A length of zero or less counts as finished, which also avoids dividing by zero.
    return juce::jlimit (0.0f, 1.0f, lengthMs > 0.0f ? timeMs / lengthMs : 1.0f);
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
{
    type.store (typeId);

    const auto configureTime = [] (MidiParam& p, float start, float end, float defaultProportion)
    {
        p.setUnits ("ms");
        p.setRange (start, end);
        p.setSkew (0.3f);
        p.setDefaultValue (defaultProportion, true);
    };

    configureTime (attack, 0.1f, 6000.0f, 0.05f);
    // The starting value is separate from the default: a new attack sits at 0.3 of its normalised
    // scale, while its default is 0.05.
    attack.setNormalisedValue (0.3f, false);

    configureTime (decay, 0.1f, 5000.0f, 0.1f);
    decay.setNormalisedValue (0.3f, false);

    sustain.setUnits ("%");
    sustain.setRange (0.0f, 100.0f);
    sustain.setDefaultValue (0.5f, true);
    sustain.setCurrentValue (50.0f);

    configureTime (release, 1.0f, 5000.0f, 0.3f);
    release.setCurrentValue (500.0f);

    // The attack default mirrors the other two because stageLevel flips the attack slope: 0.3
    // reaches curve as 0.7, the same bend as decay and release.
    for (auto [slope, defaultProportion] :
         { std::pair<MidiParam*, float> (&attackSlope, 0.3f), std::pair<MidiParam*, float> (&decaySlope, 0.7f),
           std::pair<MidiParam*, float> (&releaseSlope, 0.7f) })
    {
        slope->setUnits ("%");
        slope->setRange (-100.0f, 100.0f);
        slope->setDefaultValue (defaultProportion, true);
        // At a normalised 0.5 curve returns p itself, so a new modulator starts with straight
        // segments.
        slope->setNormalisedValue (0.5f, false);
    }

    // Change listeners may only be added on the message thread; a modulator built by the load/save
    // thread starts listening once the message thread gets to it (and not at all if it is gone by then).
    listenerRegistration.run ([this] { listenToParameters (true); });

    setCurrentState (initialState);
    // Comes last because it reads the units and values set above; until then the lengths hold
    // their 1000 ms initial values.
    updateTimes();
}

ADSRMod::~ADSRMod()
{
    // Comes first, so a registration still waiting for the message thread does not run on an
    // object being destroyed.
    listenerRegistration.disarm();
    masterReference.clear();

    // The parameters die with us; listeners can only be removed on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        listenToParameters (false);
}

std::array<MidiParam*, 7> ADSRMod::ownParameters()
{
    return { &attack, &decay, &sustain, &release, &attackSlope, &decaySlope, &releaseSlope };
}

void ADSRMod::listenToParameters (bool shouldListen)
{
    // Makes repeated calls harmless, and lets the destructor skip the removal when the
    // registration never ran.
    if (listening.load() == shouldListen)
        return;

    for (auto* p : ownParameters())
    {
        if (shouldListen)
            p->addChangeListener (this);
        else
            p->removeChangeListener (this);
    }

    listening = shouldListen;
}

//==============================================================================
void ADSRMod::updateTimes()
{
    const auto clock = TempoSync::readClock (sharedData->playHead);
    const double bpm = clock.bpm;
    const int numerator = clock.numerator;

    const auto lengthFrom = [bpm, numerator] (const MidiParam& p, float previousMs)
    {
        const auto* store = p.getValueObject();
        if (store == nullptr)
            return previousMs;

        float lengthMs = previousMs;
        const float value = store->getValue();

        if (store->getUnits() == "ms")
            lengthMs = value;
        else if (store->getUnits() == "meas")
            lengthMs = (float) (value * numerator * 60.0 / bpm * 1000.0);

        // A tempo of 0 makes the division infinite or NaN; the stage then keeps its last good
        // length.
        return std::isfinite (lengthMs) ? juce::jlimit (minStageMs, maxStageMs, lengthMs) : previousMs;
    };

    attackMs = lengthFrom (attack, attackMs.load());
    decayMs = lengthFrom (decay, decayMs.load());
    releaseMs = lengthFrom (release, releaseMs.load());

    float level = sustain.getCurrentValue();
    // Only a percentage is scaled, 50 becoming 0.5; with other units the value is taken as a level
    // of 0..1 already.
    if (const auto* store = sustain.getValueObject(); store != nullptr && store->getUnits() == "%")
        level /= 100.0f;

    if (std::isfinite (level))
        sustainLevel = juce::jlimit (0.0f, 1.0f, level);
}

ADSRMod::Shape ADSRMod::readShape() const
{
    // The slopes are read in normalised form because curve expects 0..1, not the -100..100 of the
    // parameters.
    return { attackMs.load(),
             decayMs.load(),
             releaseMs.load(),
             sustainLevel.load(),
             attackSlope.getCurrentValueNormalised(),
             decaySlope.getCurrentValueNormalised(),
             releaseSlope.getCurrentValueNormalised() };
}

float ADSRMod::stageLevel (int stage, float timeMs, float releaseStart, const Shape& shape)
{
    switch (stage)
    {
        case attackStage: return curve (proportion (timeMs, shape.attackMs), 1.0f - shape.attackSlope);
        case decayStage:
            return shape.sustain
                   + (1.0f - shape.sustain) * (1.0f - curve (proportion (timeMs, shape.decayMs), shape.decaySlope));
        case sustainStage: return shape.sustain;
        case releaseStage:
            return releaseStart * (1.0f - curve (proportion (timeMs, shape.releaseMs), shape.releaseSlope));
        default: return 0.0f;
    }
}

float ADSRMod::segmentLevel (const ModState& state, const Shape& shape)
{
    return stageLevel (state.stage, state.stageTimeMs, state.releaseStartLevel, shape);
}

float ADSRMod::shapeSegment (const ModState& state) const
{
    return segmentLevel (state, readShape());
}

// Changes stage at most once per call. Sustain has no case of its own, since it ends only when
// process or startGate moves the state on.
void ADSRMod::advance (ModState& state, const Shape& shape, float stepMs)
{
    state.stageTimeMs += stepMs;

    switch (state.stage)
    {
        case attackStage:
            if (state.stageTimeMs >= shape.attackMs)
            {
                // The overshoot is carried into decay, so stage changes do not add up to a timing
                // error: 10.01 ms into a 10 ms attack becomes 0.01 ms of decay.
                state.stageTimeMs -= shape.attackMs;
                state.stage = decayStage;
            }
            break;
        case decayStage:
            if (state.stageTimeMs >= shape.decayMs)
            {
                state.stageTimeMs -= shape.decayMs;
                state.stage = sustainStage;
            }
            break;
        case releaseStage:
            if (state.stageTimeMs >= shape.releaseMs)
            {
                state.stage = idleStage;
                // The gate stays open during release and closes only here, which is what makes
                // process write zeros for the rest of the block.
                state.gate = false;
            }
            break;
        case idleStage: state.gate = false; break;
        default: break;
    }
}

void ADSRMod::setLastOutput (ModState& state, float value)
{
    // setUnchecked does no bounds check, so an empty buffer has to be given its first entry
    // instead.
    if (state.outputBuffer.isEmpty())
        state.outputBuffer.add (value);
    else
        state.outputBuffer.setUnchecked (state.outputBuffer.size() - 1, value);
}

//==============================================================================
void ADSRMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getModType() == blankType)
        return;

    updateTimes();
    auto& s = *state;
    const float x = s.inputLevel;
    lastInputLevel = x;
    const float threshold = triggerLevel.load();

    // Gate decisions; a level exactly at the threshold changes nothing.
    if ((! s.gate || s.stage == idleStage || s.stage == releaseStage) && x > threshold)
    {
        // The input restarts the envelope from 0 even in mid-release, unlike a soft startGate,
        // which goes on from the present level.
        s.stage = attackStage;
        s.gate = true;
        setLastOutput (s, 0.0f);
        s.stageTimeMs = 0.0f;
    }
    else if (s.gate && s.stage >= attackStage && s.stage <= sustainStage && x < threshold)
    {
        s.stage = releaseStage;
        // Must be read before this block's samples are written, as it is the previous output from
        // which the release curve is scaled.
        s.releaseStartLevel = ModOutputBuffer::lastValue (s);
        s.stageTimeMs = 0.0f;
    }

    const int numSamples = juce::jmax (0, s.numSamples);
    const int stored = ModOutputBuffer::storedLength (numSamples);
    float* out = ModOutputBuffer::prepareBlock (s, stored);

    if (! s.gate)
    {
        // Idle: this block's value is 0, whatever an earlier block left in the buffer.
        s.stage = idleStage;
        std::fill (out, out + stored, 0.0f);
        publish (state);
        return;
    }

    float rate = sharedData->getSampleRate();
    // Written as a negated comparison so that a NaN rate takes the fallback too.
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        rate = fallbackSampleRate;

    const float stepMs = 1000.0f / rate;
    // Read once for the whole block, so a parameter moved meanwhile cannot bend the curve halfway
    // through it.
    const Shape shape = readShape();

    // A block longer than the buffer runs its head unstored, so the buffer ends on the block's last sample.
    for (int i = 0; i < numSamples - stored; ++i)
        advance (s, shape, stepMs);

    for (int i = 0; i < stored; ++i)
    {
        advance (s, shape, stepMs);
        // The gate is tested for each sample because advance can end the release within the block.
        out[i] = s.gate ? segmentLevel (s, shape) : 0.0f;
    }

    if (! s.gate)
        s.stage = idleStage;

    publish (state);
}

void ADSRMod::trigger (ModState* state, bool hard)
{
    if (state == nullptr)
        return;

    // The state becomes the current one when its block is published.
    if (isEnabled() && getModType() != blankType)
    {
        startGate (hard, state);
    }
    else
    {
        state->gate = false;
        state->stageTimeMs = 0.0f;
    }
}

void ADSRMod::retrigger (bool hard)
{
    if (isEnabled() && getModType() != blankType)
        startGate (hard, nullptr);
}

// Soft starts depend on the order here: the stage must be attack before getLevel is called,
// because getLevel inverts the curve of the stage it finds in the state.
void ADSRMod::startGate (bool hard, ModState* state)
{
    const ModState::Ptr target (state != nullptr ? ModState::Ptr (state) : getCurrentState());
    if (target == nullptr)
        return;

    target->stage = attackStage;
    target->gate = true;

    if (hard)
    {
        target->workWord1 = 0;
        target->sampleCounter = 0;
        target->stageTimeMs = 0.0f;
        setLastOutput (*target, 0.0f);
    }
    else
    {
        // With a straight 100 ms attack and a last output of 0.6 the time becomes 60 ms, so the
        // level climbs on from 0.6 without a jump.
        target->stageTimeMs = getLevel (*target);
    }
}

float ADSRMod::getLevel (const ModState& state) const
{
    const Shape shape = readShape();
    const float c = ModOutputBuffer::lastValue (state);

    float lengthMs = 0.0f;
    bool rising = true;

    if (state.stage == attackStage)
    {
        lengthMs = shape.attackMs;
        if (c <= 0.001f)
            return 0.0f;
        if (c >= 0.999f)
            return lengthMs;
    }
    else if (state.stage == releaseStage)
    {
        lengthMs = shape.releaseMs;
        rising = false;
        // Compared with the release's own start level, since its curve begins there and not at 1.
        // A start level of 0 also ends here, before the search meets a flat curve.
        if (c >= 0.999f * state.releaseStartLevel)
            return 0.0f;
        if (c <= 0.001f)
            return lengthMs;
    }
    else
    {
        return 0.0f;
    }

    const auto levelAt = [&] (float t) { return stageLevel (state.stage, t, state.releaseStartLevel, shape); };

    // Both curves are monotonic: keep the half whose level range holds c, then interpolate by level.
    float lo = 0.0f, hi = lengthMs;
    for (int i = 0; i < levelSearchSteps; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        // Attack rises and release falls, so the comparison is reversed to keep c inside the
        // bracket in both cases.
        const bool beforeMid = rising ? c <= levelAt (mid) : c >= levelAt (mid);
        (beforeMid ? hi : lo) = mid;
    }

    const float levelLo = levelAt (lo), levelHi = levelAt (hi);
    // A flat bracket would make the interpolation divide by zero.
    if (levelHi == levelLo)
        return lo;

    return lo + (hi - lo) * juce::jlimit (0.0f, 1.0f, (c - levelLo) / (levelHi - levelLo));
}

float ADSRMod::getLastOutput() const
{
    const auto state = getCurrentState();
    return state != nullptr ? juce::jlimit (0.0f, 1.0f, state->lastOutput.load()) : 0.0f;
}

void ADSRMod::setTriggerLevel (float level) noexcept
{
    // NaN and infinity leave the old threshold in place; negative values become 0.
    if (std::isfinite (level))
        triggerLevel = juce::jmax (0.0f, level);
}

//==============================================================================
void ADSRMod::saveState (juce::ValueTree node)
{
    for (auto* p : ownParameters())
        p->saveState (node);

    rangeParam.saveState (node);
    syncParam.saveState (node);
    node.setProperty (triggerLevelId, (double) triggerLevel.load(), nullptr);
}

void ADSRMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : ownParameters())
        p->loadState (node);

    rangeParam.loadState (node);
    syncParam.loadState (node);

    // Set again after loading, whatever the node held, so that updateTimes divides by 100 and gets
    // a level of 0..1.
    sustain.setUnits ("%");
    sustain.setMaxRange (0.0f, 100.0f);
    sustain.setRange (0.0f, 100.0f);

    // A node without the property leaves the present threshold unchanged.
    if (node.hasProperty (triggerLevelId))
        setTriggerLevel ((float) (double) node.getProperty (triggerLevelId));

    updateTimes();
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Recomputed before the message goes out, so that listeners read the new lengths.
    updateTimes();
    sendChangeMessage();
}
