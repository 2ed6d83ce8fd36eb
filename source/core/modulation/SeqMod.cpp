/*
 * Plays a step curve as a modulation signal and can write a bound parameter's movements back into
 * it. Changes to the shaping parameters and state loads rebuild the points from the values
 * getShape gathers. On the audio thread, process turns the song clock or the state's sample
 * counter into a loop position, reads the curve there, publishes the state and then passes the
 * position on for recording. It only tries the curve and destination locks, so during an edit it
 * holds its value or skips recording instead of waiting. A message thread timer returns the bound
 * parameter to its base value between gestures.
 */
#include "core/modulation/SeqMod.h"

#include <cmath>

#include "core/shared/MySharedData.h"

namespace
{
constexpr int keeperIntervalMs = 30;
} // namespace

SeqMod::SeqMod()
{
    type.store (sequencerType);

    stepsParam.getValueObject()->setInteger (true);
    // Puts 16 at the middle of the 4..64 range, so half the travel covers 4..16 and the other half
    // 16..64.
    stepsParam.setSkewForCentre (16.0f);
    stepsParam.setDefaultValue (16.0f, false);
    stepsParam.setCurrentValue (16.0f, false);

    shapeParam.getValueObject()->setInteger (true);
    shapeParam.choices = { "linear", "bezier", "quad", "exp" };
    shapeParam.setDefaultValue (0.0f, true);
    shapeParam.setNormalisedValue (1.0f, false);

    skewParam.setUnits ("%");
    skewParam.setDefaultValue (0.0f, false);
    skewParam.setCurrentValue (0.0f, false);

    destParam.getValueObject()->setInteger (true);
    destParam.choices = { "next", "prev", "max", "min", "zero" };
    destParam.setNormalisedValue (1.0f, false);

    amtParam.setUnits ("%");
    amtParam.setDefaultValue (100.0f, false);
    amtParam.setCurrentValue (100.0f, false);

    TempoSync::setUpLoopLength (lengthParam);

    // Broadcasters take listeners on the message thread only.
    listenerRegistration.run ([this] { registerListeners(); });

    setCurrentState (new ModState());
}

SeqMod::~SeqMod()
{
    // A registration still waiting for the message thread would otherwise call into a destroyed
    // object.
    listenerRegistration.disarm();
    keeper.stopTimer();
    // Weak references must turn null before the members go, hence the clear here and not in a base
    // destructor.
    masterReference.clear();
}

void SeqMod::registerListeners()
{
    // Length, Range and Sync are left out because they don't shape the points; process reads them
    // in each block.
    for (auto* p : { &stepsParam, &skewParam, &shapeParam, &amtParam, &destParam })
        p->addChangeListener (this);
}

void SeqMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildSteps();
}

//==============================================================================
StepCurve::Shape SeqMod::getShape() const noexcept
{
    StepCurve::Shape s;
    s.steps = juce::roundToInt (stepsParam.getCurrentValue());
    s.shape = (int) shapeParam.getCurrentValue();
    s.skewPercent = skewParam.getCurrentValue();
    // Skew is passed in both forms: 0 percent is 0.5 normalised.
    s.skewNormalised = skewParam.getValue();
    s.dest = (int) destParam.getCurrentValue();
    s.amountPercent = amtParam.getCurrentValue();
    return s;
}

int SeqMod::getStepIndex (float position) const
{
    return StepCurve::getStepIndex (position, getShape().steps, steps.size());
}

void SeqMod::rebuildSteps()
{
    steps.rebuild (getShape());
}

void SeqMod::setAllSteps (float value)
{
    steps.setAll (value);
}

float SeqMod::getStepValueAt (float position) const
{
    return steps.getValueAt (position);
}

void SeqMod::recordStep (float position, float value)
{
    steps.record (position, value, getShape());
}

void SeqMod::setRecording (bool shouldRecord)
{
    steps.setRecording (shouldRecord);
}

float SeqMod::getSampleRate() const noexcept
{
    return sharedData != nullptr ? sharedData->getSampleRate() : 0.0f;
}

double SeqMod::getPosition (const ModState* state) const noexcept
{
    return state != nullptr ? positionAt (state->sampleCounter) : 0.0;
}

double SeqMod::positionAt (juce::int64 sampleCounter) const noexcept
{
    if (sharedData == nullptr)
        return 0.0;

    const auto clock = TempoSync::readClock (sharedData->playHead);
    const double length = lengthParam.getCurrentValue();
    // With sync on the sample counter plays no part, so all states share one position.
    if (syncParam.getValue() != 0.0f)
        return TempoSync::syncedLoopPosition (clock.ppq, length);

    return TempoSync::freeLoopPosition (sampleCounter, TempoSync::samplesPerLoop (getSampleRate(), clock, length));
}

double SeqMod::getCurrentPosition() const
{
    // The published counter: the state's own fields belong to the audio thread.
    const auto state = getCurrentState();
    return state != nullptr ? positionAt (state->getDisplayValues().sampleCounter) : 0.0;
}

//==============================================================================
void SeqMod::process (ModState* state)
{
    if (state == nullptr || ! isEnabled() || getModType() == blankType || sharedData == nullptr)
        return;

    // A block of zero samples still runs the publishing and recording steps below.
    const int n = juce::jlimit (0, maxBlockSamples, state->numSamples);
    auto* out = state->prepareOutput (n);

    // The clock and the loop length are read once per block; with sync on the position is constant
    // within the block.
    const auto clock = TempoSync::readClock (sharedData->playHead);
    const double length = lengthParam.getCurrentValue();
    const bool synced = syncParam.getValue() != 0.0f;
    const double samplesPerLoop = TempoSync::samplesPerLoop (getSampleRate(), clock, length);
    const double syncedPosition = TempoSync::syncedLoopPosition (clock.ppq, length);
    const bool bipolar = rangeParam.getValue() != 0.0f;

    {
        // An editor holding the curve only makes this block hold the last value.
        const juce::ScopedTryLock curveLock (steps.getLock());
        const float held = state->lastOutput.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
        {
            const double position = synced ? syncedPosition
                                           : TempoSync::freeLoopPosition (state->sampleCounter, samplesPerLoop);
            if (curveLock.isLocked())
            {
                const float value = steps.getValueAtLocked ((float) position);
                // Unipolar output maps -1 to 0, 0 to 0.5 and 1 to 1; the limit catches points
                // outside that range.
                out[i] = bipolar ? value : juce::jlimit (0.0f, 1.0f, (value + 1.0f) * 0.5f);
            }
            else
            {
                out[i] = held;
            }

            // The counter advances even while the curve is locked, so the loop stays in time once
            // the lock is free.
            if (! synced)
                ++state->sampleCounter;
        }
    }

    const double position = synced ? syncedPosition
                                   : TempoSync::freeLoopPosition (state->sampleCounter, samplesPerLoop);
    // Despite its name, the field gets the loop position 0..1 here, taken after the block's last
    // sample.
    state->stageTimeMs = (float) position;
    publish (state);

    if (destinationBound.load())
        recordFromDestination ((float) position, n);
}

void SeqMod::recordFromDestination (float position, int numSamples) noexcept
{
    // If setDestination is swapping the store right now, this block records nothing.
    const juce::SpinLock::ScopedTryLockType bound (destinationLock);
    auto* store = bound.isLocked() ? destinationStore.get() : nullptr;
    if (store == nullptr || ! store->isInGesture())
        return;

    // The offset is taken in the store's own normalised space, the space modulation is applied in.
    const float offset = store->getNormalisedHostValue() - baseStoreValue.load();
    const auto shape = getShape();
    steps.tryRecord (position, offset, shape);
    store->recording = true;
    // An empty block also fills the next step: with 16 steps, position 0.25 is followed by 0.3125.
    // The lower limit of 1 prevents a division by zero.
    if (numSamples == 0)
        steps.tryRecord (position + 1.0f / (float) juce::jmax (1, shape.steps), offset, shape);
}

//==============================================================================
void SeqMod::setDestination (MidiParam* parameter)
{
    ParameterValueObject::Ptr newStore = parameter != nullptr ? parameter->getValueObject() : nullptr;
    ParameterValueObject::Ptr oldStore;

    if (parameter != nullptr)
    {
        // Both bases are set before the store is swapped in, so a block that picks up the new
        // store finds its base ready.
        baseValue = parameter->getValue();
        baseStoreValue = newStore != nullptr ? newStore->getNormalisedHostValue() : 0.0f;
        // Offsets can be negative, which needs the bipolar range.
        rangeParam.setNormalisedValue (1.0f, true);
    }

    {
        const juce::SpinLock::ScopedLockType sl (destinationLock);
        // Keeping the old store here means its reference is dropped after the spin lock is
        // released, on this thread.
        oldStore = destinationStore;
        destinationStore = newStore;
    }

    destination = parameter;
    destinationBound = parameter != nullptr;

    // The keeper no longer reaches the old store, so its mark is cleared here; rebinding the same
    // store leaves it alone.
    if (oldStore != nullptr && oldStore != newStore)
        oldStore->recording = false;

    if (parameter != nullptr)
    {
        keeper.startTimer (keeperIntervalMs);
    }
    else
    {
        keeper.stopTimer();
        steps.forgetLastRecorded();
    }
}

void SeqMod::keepDestination()
{
    auto* parameter = destination.get();
    // The parameter was deleted while bound: unbinding stops the timer and drops the store.
    if (parameter == nullptr)
    {
        setDestination (nullptr);
        return;
    }

    if (parameter->isInGesture())
        return;

    if (auto* store = parameter->getValueObject())
        store->recording = false;

    const float base = baseValue.load();
    // The comparison avoids sending a change on every timer tick while the parameter already rests
    // at its base.
    if (parameter->getValue() != base)
        parameter->setNormalisedValue (base, true);
}

//==============================================================================
void SeqMod::loadState (juce::ValueTree node)
{
    AutoMod::loadState (node);
    // A loading thread told to stop leaves with just the base class's part restored.
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* p : { &stepsParam, &shapeParam, &skewParam, &destParam, &amtParam, &rangeParam, &syncParam })
        p->loadState (node);

    // Older states call the loop length "Len".
    if (! node.getChildWithName ("Length").isValid())
    {
        const auto older = node.getChildWithName ("Len");
        if (older.isValid())
        {
            juce::ValueTree length ("Length");
            length.copyPropertiesAndChildrenFrom (older, nullptr);
            // ValueTree handles share their data, so the caller's tree gains this child too.
            node.appendChild (length, nullptr);
        }
    }
    lengthParam.loadState (node);

    // Missing or unreadable points become a flat curve at zero.
    if (! steps.loadFrom (node.getProperty ("autoData")))
        steps.setAll (0.0f);

    // Comes last because it needs both the loaded points and the loaded shaping parameters.
    rebuildSteps();
}

void SeqMod::saveState (juce::ValueTree node)
{
    for (auto* p :
         { &stepsParam, &shapeParam, &skewParam, &destParam, &amtParam, &lengthParam, &rangeParam, &syncParam })
        p->saveState (node);

    node.setProperty ("autoData", steps.toText(), nullptr);
}
