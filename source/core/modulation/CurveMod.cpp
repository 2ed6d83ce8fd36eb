/*
 * Turns a curve into a modulation signal, either looping or played once. For each block, process
 * takes a snapshot of the parameters and song clock, tries once to lock the curve, fills the
 * state's output and publishes it. Playback progress lives in the ModState passed in:
 * sampleCounter drives the free loop, while stage, gate and stageTimeMs drive the one-shot.
 * trigger and a rising input both begin a run through start.
 */
#include "core/modulation/CurveMod.h"

#include <cmath>

#include "core/shared/MySharedData.h"
#include "core/shared/LookAccess.h"

namespace
{
// A dot followed by a right-pointing arrow, whose two head strokes meet at (19, 8).
juce::Path makeOneShotIcon()
{
    juce::Path p;
    p.addEllipse (0.0f, 4.0f, 8.0f, 8.0f);
    p.addLineSegment ({ 11.0f, 8.0f, 18.0f, 8.0f }, 1.0f);
    p.addLineSegment ({ 14.0f, 4.0f, 19.0f, 8.0f }, 1.0f);
    p.addLineSegment ({ 14.0f, 12.0f, 19.0f, 8.0f }, 1.0f);
    return p;
}

} // namespace

// Settings read once per block, so that a parameter moved in the middle of a block cannot mix two
// lengths or modes within it.
struct CurveMod::BlockSettings
{
    TempoSync::Clock clock;
    double length = 1.0;
    double samplesPerLoop = 0.0;
    double totalMs = 0.0;
    bool synced = false;
    bool loop = true;
    bool bipolar = false;
};

CurveMod::CurveMod()
{
    type.store (curveType);

    TempoSync::setUpLoopLength (lengthParam);

    if (auto* store = loopModeParam.getValueObject())
    {
        store->setOffIcon (makeOneShotIcon());
        // The shared cycle icon is looked up on the message thread only; a modulator constructed
        // elsewhere sets just the off icon and the colour.
        if (juce::MessageManager::existsAndIsCurrentThread())
            if (auto* cycleIcon = LookAccess::findIcon (LookAccess::Icon::cycleLime))
                store->setOnIcon (*cycleIcon);
        store->setColour (juce::Colour (154, 205, 50), true);
    }

    // Broadcasters take listeners on the message thread only.
    listenerRegistration.run ([this] { registerListeners(); });

    setCurrentState (new ModState());
}

CurveMod::~CurveMod()
{
    // Disarmed first, so that a registration still waiting for the message thread does not call
    // into an object being destroyed. Clearing the master reference then makes JUCE weak
    // references to this object read as null.
    listenerRegistration.disarm();
    masterReference.clear();
}

void CurveMod::registerListeners()
{
    for (auto* p : { &lengthParam, &loopModeParam, &syncParam, &rangeParam })
        p->addChangeListener (this);
    curve.addChangeListener (this);
}

void CurveMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

void CurveMod::setTriggerLevel (float level) noexcept
{
    // A NaN or infinite level becomes 0.5, because comparing the input with NaN would be false
    // every time.
    triggerLevel = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.5f;
}

float CurveMod::getSampleRate() const noexcept
{
    return sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
}

//==============================================================================
CurveMod::BlockSettings CurveMod::getBlockSettings() const noexcept
{
    BlockSettings s;
    // Without shared data the clock keeps its default-constructed values.
    if (sharedData != nullptr)
        s.clock = TempoSync::readClock (sharedData->playHead);
    s.length = lengthParam.getCurrentValue();
    s.samplesPerLoop = TempoSync::samplesPerLoop (getSampleRate(), s.clock, s.length);
    s.totalMs = TempoSync::oneShotMs (s.length, s.clock);
    s.synced = syncParam.getValue() != 0.0f;
    s.loop = loopModeParam.getValue() > 0.5f;
    s.bipolar = rangeParam.getValue() > 0.5f;
    return s;
}

double CurveMod::positionFor (const ModState& state, const BlockSettings& s) const noexcept
{
    return positionFor (state.sampleCounter, state.stageTimeMs, s);
}

double CurveMod::positionFor (juce::int64 sampleCounter, float stageTimeMs, const BlockSettings& s) const noexcept
{
    // Sync is tested first, so the song position takes precedence over both the sample counter and
    // the run time.
    if (s.synced)
        return TempoSync::syncedLoopPosition (s.clock.ppq, s.length);
    if (s.loop)
        return TempoSync::freeLoopPosition (sampleCounter, s.samplesPerLoop);
    if (! (s.totalMs > 0.0))
        return 0.0;
    // A run of 2000 ms that has played for 500 ms is at 0.25.
    return juce::jlimit (0.0, 1.0, (double) stageTimeMs / s.totalMs);
}

double CurveMod::getPosition (const ModState* state) const noexcept
{
    return state != nullptr ? positionFor (*state, getBlockSettings()) : 0.0;
}

double CurveMod::getCurrentPosition() const
{
    // The published values: the state's own fields belong to the audio thread.
    const auto state = getCurrentState();
    if (state == nullptr)
        return 0.0;
    const auto shown = state->getDisplayValues();
    return positionFor (shown.sampleCounter, shown.stageTimeMs, getBlockSettings());
}

//==============================================================================
void CurveMod::start (ModState& state) noexcept
{
    // sampleCounter is left alone, since only the free loop uses it.
    state.stageTimeMs = 0.0f;
    state.gate = true;
    state.stage = 1;
}

void CurveMod::trigger (ModState* state, bool hard)
{
    if (state == nullptr)
        return;

    // Only a one-shot restarts; a loop keeps its phase through a trigger.
    if (! (loopModeParam.getValue() > 0.5f))
        start (*state);

    // The base makes the state current and then calls retrigger, which must not come back here.
    const juce::ScopedValueSetter<bool> guard (insideTrigger, true);
    AutoMod::trigger (state, hard);
}

void CurveMod::retrigger (bool hard)
{
    if (insideTrigger)
        return;

    // When another thread holds the state lock, the retrigger is dropped rather than making the
    // caller wait.
    const juce::ScopedTryLock sl (stateLock);
    if (sl.isLocked() && currentState != nullptr)
        trigger (currentState.get(), hard);
}

void CurveMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getModType() == blankType)
        return;

    const auto s = getBlockSettings();
    const float input = state->inputLevel;
    const float level = triggerLevel.load();
    float sampleRate = getSampleRate();
    // Also catches the 0 that getSampleRate returns without shared data, which would otherwise
    // divide by zero below.
    if (! (sampleRate > 0.0f))
        sampleRate = fallbackSampleRate;
    const float msPerSample = 1000.0f / sampleRate;
    const auto totalMs = (float) s.totalMs;

    const int n = juce::jlimit (0, maxBlockSamples, state->numSamples);
    auto* out = state->prepareOutput (n);

    // While an editor holds the curve, the last value read stands in for the whole block.
    const juce::ScopedTryLock curveLock (curve.getLock());
    const float lastOutput = state->lastOutput.load (std::memory_order_relaxed);
    // Undoes the bipolar mapping that valueAt applies, so a busy curve repeats lastOutput
    // unchanged: -0.5 is stored as 0.25, and 2 x 0.25 - 1 gives -0.5 again.
    float lastCurveValue = s.bipolar ? (lastOutput + 1.0f) * 0.5f : lastOutput;
    auto valueAt = [&] (double x)
    {
        if (curveLock.isLocked())
            lastCurveValue = curve.getValueLocked ((float) x);
        return s.bipolar ? 2.0f * lastCurveValue - 1.0f : lastCurveValue;
    };
    auto fill = [&] (float value)
    {
        for (int i = 0; i < n; ++i)
            out[i] = value;
    };

    if (s.loop)
    {
        for (int i = 0; i < n; ++i)
        {
            // The clock is read once per block, so with Sync on every sample here has the same
            // position. The free loop advances its counter per sample instead.
            out[i] = valueAt (positionFor (*state, s));
            if (! s.synced)
                ++state->sampleCounter;
        }
        // In loop mode this field carries the position 0..1, not milliseconds.
        state->stageTimeMs = (float) positionFor (*state, s);
        publish (state);
        return;
    }

    // A state taken over from another type may carry a stage this one does not know.
    if (state->stage < 0 || state->stage > 2)
    {
        state->stage = 0;
        state->gate = false;
    }

    if (state->stage == 0)
    {
        // Starting falls through to the running stage below, so the curve's first value is written
        // in the same block that crossed the level.
        if (input > level)
        {
            start (*state);
        }
        else
        {
            // Idle: hold where the last run left off (its end, or the start before any run).
            fill (valueAt (totalMs > 0.0f ? juce::jlimit (0.0f, 1.0f, state->stageTimeMs / totalMs) : 0.0f));
            publish (state);
            return;
        }
    }

    if (state->stage == 1)
    {
        for (int i = 0; i < n; ++i)
        {
            // A length of 0 or less counts as finished, so the first sample already gives the end
            // value.
            float t = totalMs > 0.0f ? state->stageTimeMs / totalMs : 1.0f;
            if (t >= 1.0f)
            {
                t = 1.0f;
                // Closing the gate stops the clock, so t stays at or above 1 and the rest of the
                // block repeats the end value.
                state->gate = false;
                state->stage = 2;
            }
            out[i] = valueAt (t);
            // Time advances after the write, so a new run begins exactly at position 0.
            if (state->gate)
                state->stageTimeMs += msPerSample;
        }
        // Removes the overshoot of the last step, keeping the published time within the run.
        state->stageTimeMs = juce::jmin (state->stageTimeMs, totalMs);
    }
    else if (state->stage == 2)
    {
        // Re-arms only once the input is back at or below the level, so an input that stays high
        // plays the curve once. With level 0.5, an input of 0.5 re-arms and 0.51 in a later block
        // starts again. This block still outputs the end value.
        if (input <= level)
        {
            state->stage = 0;
            state->gate = false;
        }
        fill (valueAt (1.0));
        // Set again each block, because the total time may have changed with the length or tempo;
        // the idle stage divides by it to hold the end.
        state->stageTimeMs = totalMs;
    }

    publish (state);
}

//==============================================================================
void CurveMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);

    for (auto* p : { &lengthParam, &loopModeParam, &syncParam, &rangeParam })
        p->loadState (node);

    const auto level = (double) node.getProperty ("triggerLevel", (double) triggerLevel.load());
    // Checked here because setTriggerLevel would turn a non-finite level into 0.5, whereas a load
    // should keep the current one.
    setTriggerLevel (std::isfinite (level) ? (float) level : triggerLevel.load());

    const auto curveNode = node.getChildWithName ("curve");
    // A node without a curve child leaves the present curve as it is.
    if (curveNode.isValid())
        curve.loadState (curveNode);
}

void CurveMod::saveState (juce::ValueTree node)
{
    for (auto* p : { &lengthParam, &loopModeParam, &syncParam, &rangeParam })
        p->saveState (node);

    node.setProperty ("triggerLevel", (double) triggerLevel.load(), nullptr);

    // One "curve" child: saving twice into one node must not leave a stale first copy to be read back.
    node.removeChild (node.getChildWithName ("curve"), nullptr);
    juce::ValueTree curveNode ("curve");
    curve.saveState (curveNode);
    node.appendChild (curveNode, nullptr);
}
